// The scene loader: any text is either a scene or one SceneError naming the
// file; nothing else escapes and nothing of a refused scene is left.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hosts/headless/headless_host.hpp"
#include "runtime/scene_loader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static hosts::HeadlessHost host;
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        auto scene = runtime::build_scene(host.engine(), text, "fuzz.json");
    } catch (const runtime::SceneError& e) {
        if (std::strncmp(e.what(), "fuzz.json", 9) != 0) std::abort();
    }
    return 0;
}
