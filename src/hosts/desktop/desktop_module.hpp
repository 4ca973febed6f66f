#pragma once
// The desktop host is a module of its own, loaded by the program when it
// opens a window or takes a screenshot: SDL2, SDL_ttf with HarfBuzz and
// FreeType, the X and Wayland client libraries, fontconfig and libpng (some
// sixty libraries in all) are then linked, and the console's start links
// none of them. The module is installed in the program's own library folder
// and found from the program's place, as the assets are; it uses the app's
// code the program carries (which exports it for the module).

#include <optional>
#include <string>

#include "hosts/desktop/desktop_host.hpp"
#include "hosts/shared/command_line.hpp"

namespace hosts {

// The module's two entry points (see desktop_host.hpp).
struct DesktopHost {
    std::optional<int> (*run_desktop)(const CommandLine& line, std::string& why_not);
    int (*run_screenshot)(const CommandLine& line, const ScreenshotScript& script);
};

// The one name the module exports.
inline constexpr const char* kDesktopHostEntry = "emberleaf_desktop_host";

// The module, loaded on the first call and kept for the life of the
// process; null when it cannot be loaded, `why` then naming the file and
// what is wrong with it.
const DesktopHost* load_desktop_host(std::string& why);

}  // namespace hosts
