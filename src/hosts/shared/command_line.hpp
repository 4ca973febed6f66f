#pragma once
// The program's command line, described once with CLI11: the same
// description reads every option into its typed value, checks it, and
// writes --help, so the help lists every option the program takes and the
// hosts never read an argument themselves.

#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

#include "hosts/local/local_platform.hpp"

namespace hosts {

struct Size {
    int width = 450;
    int height = 800;
};

// The window's own options; the screenshot takes its size too.
struct WindowOptions {
    Size size;
    // Whether --size gave it: else the window finds its own (window_size.hpp).
    bool size_given = false;
    // How much faster than the wall clock the app's time runs (tests).
    double time_scale = 1.0;
    // Where to write one line per picture shown; empty: nowhere.
    std::string frame_log;
};

struct CommandLine {
    enum class Mode { Window, Console, Screenshot };
    Mode mode = Mode::Window;
    local::Options platform;
    WindowOptions window;
    // The console commands to run on virtual time (console, screenshot);
    // empty: none, and the console reads its standard input.
    std::string script;
    // The picture to write (Mode::Screenshot).
    std::string screenshot;
    // The scene file to start on; empty: the build's first scene.
    std::string scene;
};

// The command line, or the exit code when the program ends here: 0 after
// --help or --version (written to `out`), 2 on wrong usage (the reason written to `err`).
// Every value is checked here: a folder or file that must exist, a size, a
// factor, an option given to a host that has no use for it.
std::variant<CommandLine, int> parse_command_line(const std::vector<std::string>& args, std::ostream& out,
                                                  std::ostream& err);

// The same description of the options, written as the manual page
// emberleaf(1) in roff, and as the completion script of a shell: the build
// makes both from it, so neither can drift from what the program takes.
enum class Shell { Bash, Zsh, Fish };
void write_manual(std::ostream& out);
void write_completion(Shell shell, std::ostream& out);

}  // namespace hosts
