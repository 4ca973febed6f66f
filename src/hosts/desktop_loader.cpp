// The program's side of the desktop module (desktop/desktop_module.hpp).

#include <dlfcn.h>

#include <filesystem>

#include "hosts/desktop/desktop_module.hpp"
#include "hosts/local/paths.hpp"

namespace hosts {

namespace {

struct Loaded {
    const DesktopHost* host = nullptr;
    std::string why;
};

Loaded load() {
    Loaded loaded;
    const std::filesystem::path program = local::running_program();
    if (program.empty()) {
        loaded.why = "the program cannot tell where it is (/proc/self/exe), so its window module cannot be found";
        return loaded;
    }
    const std::filesystem::path module = (program.parent_path() / EMBERLEAF_DESKTOP_FROM_PROGRAM).lexically_normal();
    // Kept for the life of the process: what it starts runs until the end.
    void* library = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror's words name the file (and a library it needs, or a name
        // it lacks).
        const char* why = ::dlerror();
        loaded.why = "cannot load the window module: " +
                     (why != nullptr ? std::string(why) : module.string() + ": unknown reason");
        return loaded;
    }
    using Entry = const DesktopHost* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(library, kDesktopHostEntry));
    if (entry == nullptr) {
        loaded.why = module.string() + ": not the window module of this program (it has no " +
                     std::string(kDesktopHostEntry) + ")";
        return loaded;
    }
    loaded.host = entry();
    return loaded;
}

}  // namespace

const DesktopHost* load_desktop_host(std::string& why) {
    static const Loaded loaded = load();
    if (loaded.host == nullptr) why = loaded.why;
    return loaded.host;
}

}  // namespace hosts
