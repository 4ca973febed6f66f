#pragma once
// The console's commands, one per line, over an AppHost. They are one table
// (ConsoleSession::commands(): the word, its forms with their help lines,
// whether it runs while the gallery question is open, its handler), and
// `help` lists it: screen (the visible objects as an indented tree, buttons
// numbered), tap N | tap PATH, back, drag PATH DY [COUNT], turn DEG (the skin
// card's model, held there), wait SECONDS (at
// most a day), lang CODE, minecraft DIR, log (the lines since the last
// `log`), advert [watch|close|click], allow | deny (the gallery's question),
// help, quit.
//
// A malformed command gets a one-line error; an interactive session goes
// on, a script ends there with exit status 1. What the
// console prints from elsewhere (errors, notices, log lines) has its control
// bytes shown as \xNN, so no file or archive name can steer the terminal.

#include <cstdint>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hosts/shared/app_host.hpp"
#include "hosts/shared/command_line.hpp"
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
    // The commands and what each does, as `help` prints them.
    std::string help_text() const;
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
    // What a handler gets: the line's words (the command first) and the
    // line after the command's word, blanks trimmed.
    struct Args {
        const std::vector<std::string>& words;
        std::string_view rest;
    };
    // One form of a command as help shows it, and the key of its help line.
    struct Usage {
        std::string_view usage;
        std::string_view help_key;
    };
    struct Command {
        std::string_view name;
        std::vector<Usage> usages;  // none: another name, not listed
        bool while_asking;          // leaves the app as it is
        void (ConsoleSession::*run)(const Args&);
    };
    static const std::vector<Command>& commands();

    // The handlers. Each refuses a line it cannot run with the reason,
    // which becomes the line's error.
    void show_screen(const Args&);
    void tap(const Args&);
    void back(const Args&);
    void drag(const Args&);
    void turn(const Args&);
    void wait(const Args&);
    void lang(const Args&);
    void minecraft(const Args&);
    void show_log(const Args&);
    void advert(const Args&);
    void answer(const Args&);
    void help(const Args&);
    void quit(const Args&);

    [[noreturn]] static void refuse(const std::string& why);
    std::string say(std::string_view key,
                    std::initializer_list<std::pair<std::string_view, std::string_view>> values) const;
    void report(const std::string& error);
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
    bool ending_ = false;  // the line ran was quit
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

// The script file `path` (opened now; raises when it cannot be read) as
// something that runs its lines on an app on virtual time, printing what
// the console prints, and raises at the first line that fails, naming it:
// for the screenshot. Empty `path`: an empty function, no script.
std::function<void(AppHost&)> script_for(const std::string& path);

// `emberleaf --console [--script FILE] [options] [SCENE]`: the process's
// exit status, with what went wrong on stderr.
int run_console(const CommandLine& line);

}  // namespace hosts
