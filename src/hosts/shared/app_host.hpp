#pragma once
// The app on this machine: the UI-thread queue, the local platform, the
// engine and the installed services, started on the build's first scene (or
// on a scene file). The console and desktop hosts both drive one of these.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "hosts/local/local_platform.hpp"
#include "runtime/engine.hpp"
#include "runtime/services_scope.hpp"
#include "runtime/skin_turn.hpp"
#include "runtime/ui_queue.hpp"

namespace hosts {

class AppHost {
public:
    // Loads `scene_file` when given, else the build list's first scene
    // (<assets>/scenes/build.json). Raises runtime::SceneError or
    // platform::Error with a message naming the file when it cannot start.
    AppHost(local::Options options, local::HostUi& ui, const std::string& scene_file = {});
    ~AppHost();
    AppHost(const AppHost&) = delete;
    AppHost& operator=(const AppHost&) = delete;

    runtime::Engine& engine() { return *engine_; }
    local::LocalPlatform& platform() { return *platform_; }
    runtime::UiQueue& queue() { return queue_; }
    // How far the skin card's model is turned, by a drag in the window or
    // by the console's `turn`; each frame moves its return to rest on.
    runtime::SkinTurn& skin_turn() { return skin_turn_; }
    const runtime::SkinTurn& skin_turn() const { return skin_turn_; }

    // One frame at `now` on the host's clock.
    void frame(runtime::Nanos now);
    // Virtual time: runs every frame that falls due in the next `seconds`
    // (each wait at its due time, adverts at theirs), then one at the end.
    // Work in progress on other threads is waited for before each frame, so
    // a script gives the same result on every run. Its cost follows the
    // frames that fall due, not the seconds; raises platform::Error for a
    // value outside 0 … kLongestAdvance (or not a number).
    static constexpr double kLongestAdvance = 86'400;  // a day
    void advance(double seconds);
    // One frame at the current time, after the work in progress is done.
    void settle();
    runtime::Nanos now() const { return engine_->now(); }
    // The earliest time anything is due (engine or advert SDK).
    std::optional<runtime::Nanos> next_due() const;
    // Raises platform::Error when the app ended because it cannot go on (a
    // scene that failed to load), so that the host exits with the reason.
    void raise_failure() const;
    // When the next frame is due: at once (the engine's time) when work
    // waits that needs no clock (posted work, input, components to start),
    // else next_due(). A host that sleeps until then, and wakes when the
    // queue's wakeup is called, misses nothing.
    std::optional<runtime::Nanos> next_frame() const;
    bool quit_requested() const { return engine_->quit_requested() || platform_->quit_requested(); }

private:
    runtime::UiQueue queue_;
    std::unique_ptr<local::LocalPlatform> platform_;
    std::unique_ptr<runtime::Engine> engine_;
    std::unique_ptr<runtime::ServicesScope> scope_;
    runtime::SkinTurn skin_turn_;
};

}  // namespace hosts
