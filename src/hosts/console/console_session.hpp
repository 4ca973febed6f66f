#pragma once
// The console's commands, one per line, over an AppHost:
//
//   screen                the visible objects as an indented tree, with their
//                         texts and pictures; buttons are numbered
//   tap N | tap PATH      press the N-th button of `screen`, or the object
//   back                  the back key
//   drag PATH DY [COUNT]  COUNT drag events of DY units (upward positive)
//   turn DEG              turn the skin card's model to DEG degrees and hold it
//   wait SECONDS          let time pass with the app running (virtual time:
//                         exactly that long), at most a day
//   lang CODE             the system language from now on (ru_RU, pt, ...)
//   log                   the log lines since the last `log`
//   advert [watch|close|click]   what is showing or loaded; play it to the
//                         end and close, close it now, click it
//   allow | deny          answer the gallery's permission question, open
//                         until one of them is given
//   help, quit
//
// A malformed command gets a one-line error; an interactive session goes
// on, a script ends there with exit status 1. What the
// console prints from elsewhere (errors, notices, log lines) has its control
// bytes shown as \xNN, so no file or archive name can steer the terminal.

#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hosts/console/app_host.hpp"
#include "hosts/console/command_line.hpp"
#include "platform/gallery.hpp"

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
    // Whether a failing line prints its error; a script's runner reports it
    // instead, naming the line, so that it is printed once.
    void print_errors(bool print) { print_errors_ = print; }
    // Whether the last line failed, and why (one line, as printed).
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    std::string screen() const;
    // The text of `key` in the language the app shows now.
    const std::string& text(std::string_view key) const;

    // The gallery's permission question stays open until `allow` or `deny`;
    // meanwhile only commands that leave the app as it is run (the app waits
    // inside the save that asked). Taking the answer closes the question.
    void open_question() { question_open_ = true; answer_.reset(); }
    bool answered() const { return answer_.has_value(); }
    std::optional<platform::GalleryPermission> take_answer() {
        question_open_ = false;
        return std::exchange(answer_, std::nullopt);
    }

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
    bool print_errors_ = true;
    bool question_open_ = false;
    std::optional<platform::GalleryPermission> answer_;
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
    // Opens the gallery question on `session` and runs the next lines until
    // one answers it; denied when the script ends first.
    platform::GalleryPermission answer(ConsoleSession& session, const AppHost& app);

private:
    // Reads and runs one line; false once the script has ended.
    bool step(ConsoleSession& session, const AppHost& app);

    std::ifstream file_;
    std::string source_;  // the file's name, or "standard input"
    int number_ = 0;      // of the last line read
    bool ended_ = false;
    std::string failure_;  // "SOURCE:LINE: reason" of the line that failed
};

// `emberleaf --console [--script FILE] [options] [SCENE]`: the process's
// exit status, with what went wrong on stderr.
int run_console(const CommandLine& line);

}  // namespace hosts
