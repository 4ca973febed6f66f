#pragma once
// Scene files (JSON) to live scenes, all or nothing: any fault gives one
// SceneError naming the file, the object path and the field, and nothing of
// the half-built scene survives.

#include <memory>
#include <stdexcept>
#include <string>

#include "runtime/engine.hpp"
#include "runtime/scene.hpp"

namespace runtime {

class SceneError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Builds a scene that is not live yet; Engine makes it live.
std::unique_ptr<Scene> build_scene(Engine& engine, const std::string& json_text, const std::string& file_name);
std::unique_ptr<Scene> read_scene_file(Engine& engine, const std::string& path);

// Reads a build list file; scene files are relative to its folder.
struct BuildListFile {
    BuildList scenes;
    std::string folder;
};
BuildListFile read_build_list(const std::string& path);

}  // namespace runtime
