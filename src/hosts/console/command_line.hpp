#pragma once
// The program's command line, described once with CLI11: the same
// description checks what was given and writes --help, so the help lists
// every option the program takes. Each host then reads its own options from
// the arguments as given.

#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

namespace hosts {

struct CommandLine {
    enum class Mode { Window, Console, Screenshot };
    Mode mode = Mode::Window;
    // The arguments for the host that runs, without --console.
    std::vector<std::string> host_args;
};

// The command line, or the exit code when the program ends here: 0 after
// --help (written to `out`), 2 on wrong usage (the reason written to `err`).
std::variant<CommandLine, int> parse_command_line(const std::vector<std::string>& args, std::ostream& out,
                                                  std::ostream& err);

}  // namespace hosts
