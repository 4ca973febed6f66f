#pragma once
// The headless host: the engine on a virtual clock, with fakes of every
// platform service that record what was asked of them. One per test; it resets
// the app's process-wide state when it is made and installs its services for
// as long as it lives.
//
//     hosts::HeadlessHost host;
//     host.files.put_packed("1EmberleafCrystalTools.mcpack", bytes);
//     host.load_scene_json(R"({"roots": [...]})");
//     host.press("Canvas/s2/Install");
//     host.advance(5.0);
//     EXPECT_TRUE(host.log.contains("Rewarded is closed"));

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hosts/headless/fakes.hpp"
#include "hosts/local/local_java.hpp"
#include "platform/services.hpp"
#include "runtime/engine.hpp"
#include "runtime/services_scope.hpp"

namespace hosts {

class HeadlessHost {
public:
    HeadlessHost();
    ~HeadlessHost();

    // The services this host gives its scenes, for a test that puts one of
    // its own in place of one of them (in a runtime::ServicesScope).
    platform::Services services();
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    runtime::UiQueue queue;  // first: the fakes post to it
    RecordingLog log;
    FakeSystem system;
    FakeFiles files;
    FakeAdsSdk ads;
    FakeGallery gallery;
    // The Java object model every host has; here it hands nothing on, and
    // tests read its journal (calls, started, opened).
    local::LocalJavaBridge java{log};
    // The catalogue table the app reads: the build's, which a test may
    // replace before it loads a scene.
    platform::CatalogueTable catalogue = build_catalogue();

    runtime::Engine& engine() { return *engine_; }

    // Scenes: loaded at once, and their first frame runs (components start);
    // a bad scene raises runtime::SceneError and the current scene stays.
    void load_scene_file(const std::string& path);
    void load_scene_json(const std::string& json, const std::string& name = "test-scene");
    // Build indexes for App::load_scene; `folder` holds the files.
    void set_build_list(runtime::BuildList list, const std::string& folder);
    // Reads a build list file ({"scenes": [{"index": 0, "file": "splash.json"}, ...]})
    // and loads its lowest index.
    void start_build(const std::string& build_list_path);

    runtime::Node* find(std::string_view path) const;
    runtime::Node& node(std::string_view path) const;  // throws when absent
    bool visible(std::string_view path) const;         // active in the hierarchy
    template <class T>
    T* component(std::string_view path) const {
        auto& n = node(path);
        for (const auto& slot : n.components())
            if (auto* c = dynamic_cast<T*>(&slot->component())) return c;
        return nullptr;
    }

    // Input, each delivered in one frame that runs at once (no time passes).
    void press(std::string_view path);
    void back_key();
    void primary_button();
    void drag(std::string_view path, float dy, int count = 1);

    // Runs every frame due in (now, now + seconds]: each wait runs at its due
    // time, then one frame at the end.
    void advance(double seconds);
    // One frame at the current time (delivers posted work).
    void frame();

private:
    std::unique_ptr<runtime::Engine> engine_;
    std::unique_ptr<runtime::ServicesScope> scope_;
};

}  // namespace hosts
