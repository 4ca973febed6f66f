#pragma once
// The console's commands, one per line, over an AppHost:
//
//   screen                the visible objects as an indented tree, with their
//                         texts and pictures; buttons are numbered
//   tap N | tap PATH      press the N-th button of `screen`, or the object
//   back                  the back key
//   drag PATH DY [COUNT]  COUNT drag events of DY units (upward positive)
//   wait SECONDS          let time pass with the app running (virtual time:
//                         exactly that long), at most a day
//   lang CODE             the system language from now on (ru_RU, pt, ...)
//   log                   the log lines since the last `log`
//   advert [watch|close|click]   what is showing or loaded; play it to the
//                         end and close, close it now, click it
//   help, quit
//
// A malformed command gets a one-line error; an interactive session goes
// on, a script ends there with exit status 1. What the
// console prints from elsewhere (errors, notices, log lines) has its control
// bytes shown as \xNN, so no file or archive name can steer the terminal.

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/console/app_host.hpp"
#include "hosts/console/command_line.hpp"

namespace hosts {

class ConsoleSession {
public:
    // How `wait` lets time pass on the host's clock, with the app running
    // (ConsoleLoop::pass).
    using PassTime = std::function<void(double seconds)>;
    // Without `pass_time`, on virtual time: `wait` moves the clock itself
    // and each command's effects are settled before the next. With it, the
    // caller runs the app's frames on its clock.
    explicit ConsoleSession(AppHost& app, std::ostream& out, PassTime pass_time = {});

    // Runs one command line; false once the session should end.
    bool execute(std::string_view line);
    // Whether the last line failed, and why (one line, as printed).
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    std::string screen() const;
    // The text of `key` in the language the app shows now.
    const std::string& text(std::string_view key) const;

private:
    std::vector<runtime::Node*> visible_buttons() const;
    const std::string& kind_text(platform::AdKind kind) const;
    void deliver();  // one frame for input just given
    void print_log();

    AppHost& app_;
    std::ostream& out_;
    PassTime pass_time_;
    std::uint64_t log_seen_ = 0;  // entries written when `log` last ran
    std::string error_;
};

// A script for a session: the lines of a file, or of standard input, run on
// virtual time. Comment (#) and blank lines count in the numbering, so a
// failing line is named by its line number in the file.
class ConsoleScript {
public:
    // Opens the file `path` now; empty: standard input. Throws when the file
    // cannot be read, naming it.
    explicit ConsoleScript(const std::string& path);
    ConsoleScript(const ConsoleScript&) = delete;
    ConsoleScript& operator=(const ConsoleScript&) = delete;

    // Runs the lines on `session` until the input ends, `quit`, or `app`
    // ends. Throws at the first line that fails, with "SOURCE:LINE: reason":
    // what follows was written for a state the app is not in.
    void run(ConsoleSession& session, const AppHost& app);

private:
    std::ifstream file_;
    std::string source_;  // the file's name, or "standard input"
};

// `emberleaf --console [--script FILE] [options] [SCENE]`: the process's
// exit status, with what went wrong on stderr.
int run_console(const CommandLine& line);

}  // namespace hosts
