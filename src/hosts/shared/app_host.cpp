#include "hosts/shared/app_host.hpp"

#include <algorithm>
#include <filesystem>

#include "platform/errors.hpp"
#include "runtime/clock.hpp"
#include "runtime/scene_loader.hpp"

namespace hosts {

namespace {
// Work on other threads (file reads, imports) normally takes milliseconds; a
// script on virtual time waits this long for it before going on without it.
constexpr std::chrono::milliseconds kIdleLimit{30'000};
}  // namespace

AppHost::AppHost(local::Options options, local::HostUi& ui, const std::string& scene_file)
    : platform_(std::make_unique<local::LocalPlatform>(std::move(options), queue_, ui)),
      engine_(std::make_unique<runtime::Engine>(platform_->log(), platform_->system(), queue_)) {
    scope_ = std::make_unique<runtime::ServicesScope>(platform_->services(*engine_));
    const std::filesystem::path build_list =
        std::filesystem::path(platform_->files().packed_assets_path()) / "scenes" / "build.json";
    std::error_code ec;
    const bool have_build_list = std::filesystem::is_regular_file(build_list, ec);
    if (have_build_list) {
        // The build's own scenes need the add-ons they show.
        if (platform_->catalogue().addons.empty())
            throw platform::Error((build_list.parent_path().parent_path() / "catalogue.json").string() +
                                  ": no catalogue table in the packed assets; reinstall Emberleaf or give their folder "
                                  "with --assets DIR");
        auto list = runtime::read_build_list(build_list.string());
        const int first = list.scenes.begin()->first;
        engine_->set_build_list(std::move(list.scenes), list.folder);
        if (scene_file.empty()) engine_->load_scene_file(engine_->scene_path(first));
    } else if (scene_file.empty()) {
        throw platform::Error(build_list.string() +
                              ": no build list in the packed assets; give a scene file or --assets DIR");
    }
    if (!scene_file.empty()) engine_->load_scene_file(scene_file);
}

AppHost::~AppHost() {
    // The scene's components hear of their end while the services are there.
    engine_->shutdown();
    scope_.reset();
}

void AppHost::raise_failure() const {
    if (const auto& failure = engine_->failure()) throw platform::Error(*failure);
}

void AppHost::frame(runtime::Nanos now) {
    platform_->update(now);
    engine_->frame(now);
    skin_turn_.update(now);
}

std::optional<runtime::Nanos> AppHost::next_due() const {
    auto a = engine_->next_due();
    auto b = platform_->next_due();
    if (a && b) return std::min(*a, *b);
    return a ? a : b;
}

std::optional<runtime::Nanos> AppHost::next_frame() const {
    // A model on its way back to rest is drawn at every frame the host can
    // show; at rest it asks for none.
    if (engine_->has_pending_work() || skin_turn_.returning()) return engine_->now();
    return next_due();
}

void AppHost::settle() {
    platform_->wait_idle(kIdleLimit);
    frame(engine_->now());
    // What the frame asked for (an advert shown, a file read) may answer at
    // this same instant; run frames until nothing more is due now, so a
    // script's next command always sees the same state.
    for (int i = 0; i < 100; ++i) {
        platform_->update(engine_->now());
        platform_->wait_idle(kIdleLimit);
        const auto due = next_due();
        const bool due_now = due && *due <= engine_->now();
        if (queue_.empty() && !engine_->has_pending_starts() && !due_now) break;
        frame(engine_->now());
    }
}

void AppHost::advance(double seconds) {
    if (!(seconds >= 0.0 && seconds <= kLongestAdvance)) {
        throw platform::Error("cannot let " + std::to_string(seconds) + " seconds pass: 0 to " +
                              std::to_string(static_cast<int>(kLongestAdvance)) + " seconds at a time");
    }
    runtime::advance_virtual_time(*engine_, engine_->now() + runtime::to_nanos(seconds),
                                  {.next_due = [this] { return next_due(); },
                                   .frame = [this](runtime::Nanos now) { frame(now); },
                                   .settle = [this] { platform_->wait_idle(kIdleLimit); },
                                   .stopped = [this] { return quit_requested(); }});
}

}  // namespace hosts
