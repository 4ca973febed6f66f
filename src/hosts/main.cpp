// emberleaf: the desktop window when a display is there, else the console.
//   emberleaf [options] [SCENE.json]           the window (or the console)
//   emberleaf --console [--script FILE] ...    the console host
//   emberleaf --screenshot FILE.png [--script FILE] [--size WxH]

#include <csignal>
#include <iostream>
#include <string>
#include <variant>

#include "hosts/shared/command_line.hpp"
#include "hosts/console/console_session.hpp"
#ifdef EMBERLEAF_HAVE_DESKTOP
#include "hosts/desktop/desktop_module.hpp"
#endif


int main(int argc, char** argv) {
    // A write past the file size limit (`ulimit -f`) then fails with EFBIG
    // and is reported like a full disk, instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    auto parsed = hosts::parse_command_line({argv + 1, argv + argc}, std::cout, std::cerr);
    if (const int* code = std::get_if<int>(&parsed)) return *code;
    const auto& line = std::get<hosts::CommandLine>(parsed);
    try {
        if (line.mode == hosts::CommandLine::Mode::Console) return hosts::run_console(line);
#ifdef EMBERLEAF_HAVE_DESKTOP
        std::string why_not;
        const hosts::DesktopHost* desktop = hosts::load_desktop_host(why_not);
        if (line.mode == hosts::CommandLine::Mode::Screenshot) {
            if (desktop == nullptr) {
                std::cerr << "emberleaf: " << why_not << "\n";
                return 1;
            }
            return desktop->run_screenshot(line, hosts::script_for(line.script));
        }
        if (desktop == nullptr) {
            std::cerr << "emberleaf: no window (" << why_not << "), so the console host starts instead\n";
        } else if (const auto status = desktop->run_desktop(line, why_not)) {
            return *status;
        } else {
            std::cerr << "emberleaf: no display (" << why_not << "), so the console host starts instead\n";
        }
#else
        if (line.mode == hosts::CommandLine::Mode::Screenshot) {
            std::cerr << "emberleaf: this build has no desktop window to take a screenshot of\n";
            return 2;
        }
        std::cerr << "emberleaf: this build has no desktop window, so the console host starts instead\n";
#endif
        return hosts::run_console(line);
    } catch (const std::exception& e) {
        std::cerr << "emberleaf: " << e.what() << "\n";
        return 1;
    }
}
