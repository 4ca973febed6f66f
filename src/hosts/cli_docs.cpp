// emberleaf_cli_docs: the program's manual page and shell completions, for
// the build to install.
//   emberleaf_cli_docs man|bash|zsh|fish
#include <iostream>
#include <string>

#include "hosts/shared/command_line.hpp"

int main(int argc, char** argv) {
    const std::string what = argc == 2 ? argv[1] : "";
    if (what == "man") {
        hosts::write_manual(std::cout);
    } else if (what == "bash") {
        hosts::write_completion(hosts::Shell::Bash, std::cout);
    } else if (what == "zsh") {
        hosts::write_completion(hosts::Shell::Zsh, std::cout);
    } else if (what == "fish") {
        hosts::write_completion(hosts::Shell::Fish, std::cout);
    } else {
        std::cerr << "usage: emberleaf_cli_docs man|bash|zsh|fish\n";
        return 2;
    }
    return std::cout.flush() ? 0 : 1;
}
