#pragma once
// Hands a package to Minecraft. When this machine has an application
// registered for the file's own type, xdg-open opens the file with it (and
// the report names that program); otherwise the built-in importer plays
// Minecraft's part in Minecraft's folder and reports "Import started", then
// "Successfully imported “<name>”" or "Import failed: <reason>" in the log,
// and in the user's language as a notice of the host. Where no Minecraft was
// found, nothing is unpacked anywhere: the file waits, the report says
// NotFound, and once the user shows where Minecraft is
// (use_minecraft_folder) every waiting file is imported there.
//
// Everything that can take time (asking xdg-mime, starting xdg-open,
// importing) runs on the opener's own thread, one file after the other; the
// outcome of each comes back on the UI thread through reports().

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hosts/local/host_ui.hpp"
#include "hosts/local/local_system.hpp"
#include "hosts/local/pack_importer.hpp"
#include "hosts/local/programs.hpp"
#include "platform/content_opener.hpp"
#include "platform/log.hpp"
#include "runtime/ui_queue.hpp"

namespace hosts::local {

class LocalContentOpener final : public platform::ContentOpener {
public:
    // How long an import runs before the user is told it has started.
    static constexpr std::chrono::milliseconds started_notice_after{500};
    // Tidies what earlier runs' imports left (PackImporter::sweep) first.
    // No importer: Minecraft was not found.
    LocalContentOpener(std::optional<PackImporter> importer, Programs& programs, runtime::UiQueue& queue, HostUi& ui,
                       platform::Log& log, LocalSystem& system);
    // Abandons a running import (nothing of it stays) and waits for the thread.
    ~LocalContentOpener() override;
    LocalContentOpener(const LocalContentOpener&) = delete;
    LocalContentOpener& operator=(const LocalContentOpener&) = delete;

    // Raises platform::Error when there is no readable file at `path`; the
    // rest happens on the opener's thread and ends in a report.
    void open(const std::string& path) override;
    platform::HandOffs& reports() { return reports_; }

    // Waits until every queued import has finished and posted its outcome;
    // false when `limit` passed first.
    bool wait_idle(std::chrono::milliseconds limit) const;
    // Where imports go; nothing while Minecraft is not found.
    std::optional<std::filesystem::path> minecraft_folder() const;
    // Imports go below `folder` from now on (the caller has checked that it is
    // Minecraft's), and the files that waited for a Minecraft are imported
    // there, each reported as any other.
    void use_minecraft_folder(const std::filesystem::path& folder);
    // Files handed on while no Minecraft was found, oldest first.
    std::vector<std::string> waiting() const;

private:
    struct Job {
        std::string path;            // as the app gave it: the report names it so
        std::filesystem::path file;  // absolute
        std::string language;        // shown when it was asked for: the pack names' language
    };
    // The application registered for the file's own type, if any.
    std::optional<std::string> registered_handler(const std::string& path);
    void run_jobs();
    void hand_on(const Job& job);
    void import(const Job& job, const PackImporter& importer);
    void queue_job(Job job);
    // Runs `work` on the UI thread, unless the opener is gone by then.
    void on_ui_thread(std::function<void()> work);

    Programs& programs_;
    runtime::UiQueue& queue_;
    HostUi& ui_;
    platform::Log& log_;
    LocalSystem& system_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    platform::HandOffs reports_;
    std::deque<Job> queued_;
    std::optional<PackImporter> importer_;  // read by the opener's thread
    std::vector<Job> waiting_;
    int pending_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace hosts::local
