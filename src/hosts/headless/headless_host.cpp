/*
 * Drives an engine step by step: scene loads and input go to the engine, followed by a frame at
 * the unchanged virtual time, while `advance` moves the clock. Paths are looked up in the current
 * scene by `find`, and `node` turns a miss into an exception. The installed services bracket all
 * this, from construction until after the engine's shutdown.
 */
#include "hosts/headless/headless_host.hpp"

#include <stdexcept>

#include "runtime/clock.hpp"
#include "runtime/scene_loader.hpp"

namespace hosts {

HeadlessHost::HeadlessHost()
    : files(queue), engine_(std::make_unique<runtime::Engine>(log, system, queue)) {
    runtime::reset_process_state();
    // Needs `engine_` to exist already, since `services()` hands out its raw pointer along with
    // pointers to this host's own members.
    scope_ = std::make_unique<runtime::ServicesScope>(services());
}

platform::Services HeadlessHost::services() {
    platform::Services services;
    services.log = &log;
    services.app = engine_.get();
    services.files = &files;
    services.ads = &ads;
    services.gallery = &gallery;
    services.java = &java;
    services.catalogue = &catalogue;
    return services;
}

HeadlessHost::~HeadlessHost() {
    // Components hear of their end while the services are still there.
    engine_->shutdown();
    scope_.reset();
}

// A loaded scene runs its first frame at once, so its components start at the
// current time.
void HeadlessHost::load_scene_file(const std::string& path) {
    engine_->load_scene_file(path);
    frame();
}

void HeadlessHost::load_scene_json(const std::string& json, const std::string& name) {
    engine_->load_scene_text(json, name);
    frame();
}

void HeadlessHost::set_build_list(runtime::BuildList list, const std::string& folder) {
    engine_->set_build_list(std::move(list), folder);
}

void HeadlessHost::start_build(const std::string& build_list_path) {
    auto list = runtime::read_build_list(build_list_path);
    // Read before the next line moves the scenes out of `list`.
    const int first = list.scenes.begin()->first;
    engine_->set_build_list(std::move(list.scenes), list.folder);
    load_scene_file(engine_->scene_path(first));
}

runtime::Node* HeadlessHost::find(std::string_view path) const {
    auto* scene = engine_->scene();
    return scene ? scene->find(path) : nullptr;
}

runtime::Node& HeadlessHost::node(std::string_view path) const {
    auto* n = find(path);
    if (!n) throw std::runtime_error("no object at \"" + std::string(path) + "\"");
    return *n;
}

bool HeadlessHost::visible(std::string_view path) const { return node(path).active_in_hierarchy(); }

void HeadlessHost::press(std::string_view path) {
    // An absent path throws in `node`, before the engine is touched or a frame runs.
    engine_->press(node(path));
    frame();
}

void HeadlessHost::back_key() {
    engine_->back_key();
    frame();
}

void HeadlessHost::primary_button() {
    engine_->primary_button();
    frame();
}

void HeadlessHost::drag(std::string_view path, float dy, int count) {
    auto& n = node(path);
    engine_->begin_drag(n, platform::PointerEvent{{0.0F, 0.0F}, {0.0F, 0.0F}});
    frame();
    // Each step carries the same `dy`, not a running total: `dy` 10 and `count` 3 give three
    // events of 10 and, with the one after `begin_drag`, four frames.
    for (int i = 0; i < count; ++i) {
        engine_->drag(n, platform::PointerEvent{{0.0F, 0.0F}, {0.0F, dy}});
        frame();
    }
}

void HeadlessHost::frame() { engine_->frame(engine_->now()); }

void HeadlessHost::advance(double seconds) {
    // The engine is given an absolute time to reach, so the seconds are added to its present one.
    runtime::advance_virtual_time(*engine_, engine_->now() + runtime::to_nanos(seconds));
}

}  // namespace hosts
