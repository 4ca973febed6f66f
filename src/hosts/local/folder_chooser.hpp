#pragma once
// Asks the user for a folder with the desktop's own chooser: the XDG desktop
// portal's FileChooser over the session bus (GDBus), else zenity when it is
// installed. The dialog can stay up for as long as the user likes, so it runs
// on a thread of the chooser's own; the answer comes back on the UI thread.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "hosts/local/programs.hpp"
#include "platform/log.hpp"
#include "runtime/ui_queue.hpp"

namespace hosts::local {

struct ChosenFolder {
    enum class Outcome { Chosen, Cancelled, NoChooser } outcome = Outcome::NoChooser;
    std::filesystem::path folder;  // when chosen
    std::string by;                // "the desktop portal", "zenity": for the log
};

// One portal request, on the bus at `bus_address` (empty: the session bus of
// the environment): the folder chosen, a cancel, or NoChooser when no portal
// answers. `stop`, once set, ends the wait as a cancel. Blocks.
ChosenFolder ask_portal_for_folder(const std::string& bus_address, const std::string& title,
                                   const std::atomic<bool>& stop);

class FolderChooser {
public:
    // `bus_address` as above. zenity is started through `programs`.
    FolderChooser(Programs& programs, runtime::UiQueue& queue, platform::Log& log, std::string bus_address = {});
    // Closes a dialog still up (as a cancel) and waits for the thread.
    ~FolderChooser();
    FolderChooser(const FolderChooser&) = delete;
    FolderChooser& operator=(const FolderChooser&) = delete;

    // Opens the dialog unless one is up already (false then); `done` runs
    // on the UI thread with the answer, unless the chooser is gone by then.
    bool choose(const std::string& title, std::function<void(const ChosenFolder&)> done);

private:
    ChosenFolder ask(const std::string& title);

    Programs& programs_;
    runtime::UiQueue& queue_;
    platform::Log& log_;
    std::string bus_address_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::atomic<bool> stop_{false};
    std::atomic<bool> busy_{false};
    std::thread thread_;
};

}  // namespace hosts::local
