#include "hosts/console/console_session.hpp"

#include "hosts/console/console_loop.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "platform/errors.hpp"
#include "runtime/scene.hpp"
#include "runtime/skin_model.hpp"
#include "runtime/texts.hpp"

namespace hosts {

namespace {

// Runs of whitespace separate the words, so a blank line gives an empty vector and no word is ever
// empty. There is no quoting: a name with a space in it comes out as two words.
std::vector<std::string> split(std::string_view line) {
    std::vector<std::string> out;
    std::istringstream in{std::string(line)};
    std::string word;
    while (in >> word) out.push_back(word);
    return out;
}

// The whole word must be the number: "1.5s" fails because parsing stops before the "s", though
// `out` then already holds 1.5, so callers must go by the result. from_chars also accepts "inf"
// and "nan", which the last test turns away.
bool parse_double(const std::string& s, double& out) {
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, out);
    return ec == std::errc{} && p == end && std::isfinite(out);
}

// A number past the range of int fails and leaves `out` as it was. A minus sign is accepted, so
// callers check the range themselves.
bool parse_int(const std::string& s, int& out) {
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, out);
    return ec == std::errc{} && p == end;
}

// The line after its first word, without the blanks around it.
std::string_view after_first_word(std::string_view line) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t at = 0;
    while (at < line.size() && blank(line[at])) ++at;
    while (at < line.size() && !blank(line[at])) ++at;
    std::string_view rest = line.substr(at);
    while (!rest.empty() && blank(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && blank(rest.back())) rest.remove_suffix(1);
    return rest;
}

// A wait longer than a day is a typing mistake, not a test of the app: a day
// of virtual time runs every timer of the app many times over.
constexpr double kMaxWaitSeconds = AppHost::kLongestAdvance;
// A drag moves a scroller by at most a few screens; past this the float the
// engine keeps would lose the small steps.
constexpr double kMaxDragUnits = 100'000;
// Each event of a drag is delivered on its own, so this bounds how many rounds of frames one
// command sets off.
constexpr int kMaxDragCount = 1'000;

}  // namespace

// Every command, in the order help lists them: what the user types first
// (the same in every language), each form of it with the text that says
// what it does, whether it may run while the gallery question is open (it
// leaves the app as it is), and what runs it. A form-less row is another
// name of a command, not listed.
const std::vector<ConsoleSession::Command>& ConsoleSession::commands() {
    static const std::vector<Command> table{
        {"screen", {Usage{"screen", "console_help_screen"}}, true, &ConsoleSession::show_screen},
        {"tap", {Usage{"tap N", "console_help_tap_n"}, Usage{"tap PATH", "console_help_tap_path"}}, false,
         &ConsoleSession::tap},
        {"back", {Usage{"back", "console_help_back"}}, false, &ConsoleSession::back},
        {"drag", {Usage{"drag PATH DY [COUNT]", "console_help_drag"}}, false, &ConsoleSession::drag},
        {"turn", {Usage{"turn DEG", "console_help_turn"}}, false, &ConsoleSession::turn},
        {"wait", {Usage{"wait SECONDS", "console_help_wait"}}, false, &ConsoleSession::wait},
        {"lang", {Usage{"lang CODE", "console_help_lang"}}, false, &ConsoleSession::lang},
        {"minecraft", {Usage{"minecraft DIR", "console_help_minecraft"}}, false, &ConsoleSession::minecraft},
        {"log", {Usage{"log", "console_help_log"}}, true, &ConsoleSession::show_log},
        {"advert", {Usage{"advert [watch|close|click]", "console_help_advert"}}, false, &ConsoleSession::advert},
        {"allow", {Usage{"allow", "console_help_allow"}}, true, &ConsoleSession::answer},
        {"deny", {Usage{"deny", "console_help_deny"}}, true, &ConsoleSession::answer},
        {"help", {Usage{"help", "console_help_help"}}, true, &ConsoleSession::help},
        {"quit", {Usage{"quit", "console_help_quit"}}, true, &ConsoleSession::quit},
        {"exit", {}, true, &ConsoleSession::quit},
    };
    return table;
}

std::string ConsoleSession::help_text() const {
    std::string list;
    for (const auto& command : commands()) {
        for (const auto& [usage, help_key] : command.usages) {
            std::string left = "  " + std::string(usage);
            left.resize(std::max<std::size_t>(left.size() + 2, 30), ' ');
            list += "\n" + left + text(help_key);
        }
    }
    std::string out = runtime::fill(text("console_commands"), {{"list", list}});
    // The list starts on a line of its own; no blank trails the word before it.
    for (std::size_t at; (at = out.find(" \n")) != std::string::npos;) out.erase(at, 1);
    return out;
}

// The count starts at what is already written, so the first `log` shows entries from the session's
// start on, not those of the app's start-up.
ConsoleSession::ConsoleSession(AppHost& app, std::ostream& out, PassTime pass_time)
    : app_(app), out_(out), pass_time_(std::move(pass_time)), log_seen_(app.platform().log().written()) {}

// `tap N` looks up in this list the numbers that screen() prints, so both must use the same test
// and meet the nodes in the same order, parents before children. Change one only together with the
// other. Without a scene the list is empty and every number is refused.
std::vector<runtime::Node*> ConsoleSession::visible_buttons() const {
    std::vector<runtime::Node*> out;
    if (auto* scene = app_.engine().scene()) {
        scene->for_each_node([&](runtime::Node& n) {
            if (n.button && n.active_in_hierarchy() && scene->can_press(n)) out.push_back(&n);
        });
    }
    return out;
}

const std::string& ConsoleSession::text(std::string_view key) const { return app_.engine().text(key); }

// Rewarded leaves the switch for the last return, so a kind without a case of its own would read
// as rewarded too.
const std::string& ConsoleSession::kind_text(platform::AdKind kind) const {
    switch (kind) {
        case platform::AdKind::Banner: return text("advert_kind_banner");
        case platform::AdKind::Interstitial: return text("advert_kind_interstitial");
        case platform::AdKind::Rewarded: break;
    }
    return text("advert_kind_rewarded");
}

std::string ConsoleSession::screen() const {
    std::ostringstream s;
    if (question_open_)
        s << "[" << text("console_tag_gallery") << "] " << text("gallery_permission") << " ("
          << text("console_question_hint") << ")\n";
    const auto view = app_.platform().advert_view();
    if (view.showing) {
        s << "[" << runtime::fill(text("console_advert_on_screen"), {{"kind", kind_text(*view.showing)}});
        if (view.seconds_left > 0) {
            std::ostringstream seconds;
            seconds << std::fixed << std::setprecision(1) << view.seconds_left;
            s << ", " << runtime::fill(text("console_seconds_left"), {{"seconds", seconds.str()}});
        }
        if (view.can_close) s << ", " << text("console_can_close");
        s << "]\n";
    } else if (view.banner_visible) {
        s << "[" << text("console_banner_at_top") << "]\n";
    }
    auto* scene = app_.engine().scene();
    if (!scene) return s.str() + text("console_no_scene") + "\n";
    int button = 0;
    std::function<void(const runtime::Node&, int)> visit = [&](const runtime::Node& n, int depth) {
        if (!n.active_in_hierarchy()) return;
        s << std::string(static_cast<std::size_t>(depth) * 2, ' ');
        // Buttons under a prompt take no taps, so they get no number.
        if (n.button && scene->can_press(n)) s << "[" << ++button << "] ";
        s << n.name();
        if (n.text && !n.text->text().empty()) s << " \"" << n.text->text() << "\"";
        if (n.image) {
            if (!n.image->picture.empty()) s << " <" << n.image->picture << ">";
            // A view of the skin card's model: how far it is turned from
            // this view's own rest (the back view rests half a turn on).
            if (runtime::skin_view_picture(app_.platform().catalogue(), n.image->picture)) {
                std::ostringstream angle;
                angle << std::fixed << std::setprecision(0) << app_.skin_turn().yaw();
                s << " [" << runtime::fill(text("console_model_turned"), {{"angle", angle.str()}}) << "]";
            }
            if (n.image->fill_method != runtime::FillMethod::None)
                s << " fill " << std::fixed << std::setprecision(2) << n.image->fill_amount();
        }
        s << "\n";
        for (const auto& c : n.children()) visit(*c, depth + 1);
    };
    for (const auto& r : scene->roots()) visit(*r, 0);
    return s.str();
}

// Commands that give the app input call this before they return or print a status. With
// ConsoleLoop::pass behind pass_time_, zero seconds run the frames due and then one more, without
// sleeping.
void ConsoleSession::deliver() {
    // On the clock, whatever the input set going at this moment runs now,
    // so that the command's answer shows it.
    if (pass_time_)
        pass_time_(0);
    else
        app_.settle();
}

// log_seen_ counts entries ever written, not places in the buffer: with 40 seen and 43 written,
// the last 3 are asked for.
void ConsoleSession::print_log() {
    auto& log = app_.platform().log();
    const std::uint64_t written = log.written();
    // Entries that already left the ring buffer are gone; show what is kept.
    const auto entries = log.recent(static_cast<std::size_t>(written - log_seen_));
    for (const auto& e : entries) out_ << local::LocalLog::format(e.level, e.text) << "\n";
    log_seen_ = written;
}

void ConsoleSession::refuse(const std::string& why) { throw std::runtime_error(why); }

std::string ConsoleSession::say(std::string_view key,
                                std::initializer_list<std::pair<std::string_view, std::string_view>> values) const {
    return runtime::fill(text(key), values);
}

void ConsoleSession::report(const std::string& raw) {
    // A line of any length may be echoed in its error: the error stays one
    // readable line, cut between letters.
    constexpr std::size_t kLongest = 300;
    std::string what = raw;
    if (what.size() > kLongest) {
        std::size_t end = kLongest;
        while (end > 0 && (static_cast<unsigned char>(what[end]) & 0xc0) == 0x80) --end;
        what = what.substr(0, end) + "\xE2\x80\xA6 (" + std::to_string(raw.size()) + " bytes)";
    }
    error_ = what;
    if (print_errors_) out_ << runtime::fill(text("console_error"), {{"what", local::escape_controls(what)}}) << "\n";
}

bool ConsoleSession::execute(std::string_view line) {
    // Cleared first: a blank or comment line after a failing one has not failed.
    error_.clear();
    const auto words = split(line);
    if (words.empty() || words[0].front() == '#') return true;
    const auto& table = commands();
    const auto command = std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == words[0]; });
    ending_ = false;
    try {
        // The app waits inside the save that asked: nothing may move it on.
        if (question_open_ && (command == table.end() || !command->while_asking)) refuse(text("console_question_open"));
        if (command == table.end()) refuse(say("console_unknown_command", {{"command", words[0]}}));
        (this->*command->run)(Args{words, after_first_word(line)});
    } catch (const std::exception& e) {
        report(e.what());
    }
    return !ending_;
}

void ConsoleSession::quit(const Args&) { ending_ = true; }

void ConsoleSession::help(const Args&) { out_ << help_text() << "\n"; }

void ConsoleSession::show_screen(const Args&) { out_ << screen(); }

void ConsoleSession::show_log(const Args&) { print_log(); }

void ConsoleSession::answer(const Args& args) {
    if (args.words.size() != 1 || !question_open_) refuse(text("console_no_question"));
    answer_ = args.words[0] == "allow" ? platform::GalleryPermission::Granted : platform::GalleryPermission::Denied;
}

void ConsoleSession::tap(const Args& args) {
    const auto& words = args.words;
    if (words.size() != 2) refuse(text("console_tap_needs"));
    // As in the window: nothing under a full-screen advert can be reached.
    if (app_.platform().advert_view().showing) refuse(text("console_advert_covers"));
    runtime::Node* node = nullptr;
    int n = 0;
    const bool digits = std::all_of(words[1].begin(), words[1].end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits && !parse_int(words[1], n)) n = -1;  // past int: no such button either
    if (digits) {
        const auto buttons = visible_buttons();
        if (n < 1 || static_cast<std::size_t>(n) > buttons.size())
            refuse(say("console_no_button", {{"number", words[1]}, {"count", std::to_string(buttons.size())}}));
        node = buttons[static_cast<std::size_t>(n - 1)];
    } else {
        auto* scene = app_.engine().scene();
        node = scene ? scene->find(words[1]) : nullptr;
        if (!node) refuse(say("console_no_object", {{"path", words[1]}}));
        if (!node->active_in_hierarchy() || !scene->can_press(*node))
            refuse(say("console_not_on_screen", {{"path", words[1]}}));
        if (!node->button) refuse(say("console_not_a_button", {{"path", words[1]}}));
    }
    app_.engine().press(*node);
    deliver();
}

void ConsoleSession::back(const Args&) {
    // As on a phone, the back key goes to a full-screen advert first and
    // closes it only once it may be closed.
    const auto view = app_.platform().advert_view();
    if (view.showing) {
        if (!view.can_close || !app_.platform().close()) refuse(text("console_advert_covers"));
    } else {
        app_.engine().back_key();
    }
    deliver();
}

void ConsoleSession::drag(const Args& args) {
    const auto& words = args.words;
    double dy = 0;
    int count = 1;
    if (words.size() < 3 || words.size() > 4 || !parse_double(words[2], dy) || std::fabs(dy) > kMaxDragUnits ||
        (words.size() == 4 && (!parse_int(words[3], count) || count < 1 || count > kMaxDragCount)))
        refuse(text("console_drag_needs"));
    if (app_.platform().advert_view().showing) refuse(text("console_advert_covers"));
    auto* scene = app_.engine().scene();
    auto* node = scene ? scene->find(words[1]) : nullptr;
    if (!node) refuse(say("console_no_object", {{"path", words[1]}}));
    app_.engine().begin_drag(*node, {});
    deliver();
    for (int i = 0; i < count; ++i) {
        app_.engine().drag(*node, platform::PointerEvent{{0, 0}, {0, static_cast<float>(dy)}});
        deliver();
    }
}

void ConsoleSession::turn(const Args& args) {
    double degrees = 0;
    if (args.words.size() != 2 || !parse_double(args.words[1], degrees) || std::fabs(degrees) > 1e6)
        refuse(text("console_turn_needs"));
    app_.skin_turn().hold(static_cast<float>(degrees));
    deliver();
}

void ConsoleSession::wait(const Args& args) {
    double seconds = 0;
    if (args.words.size() != 2 || !parse_double(args.words[1], seconds) || seconds < 0 || seconds > kMaxWaitSeconds)
        refuse(text("console_wait_needs"));
    if (pass_time_)
        pass_time_(seconds);
    else
        app_.advance(seconds);
}

void ConsoleSession::lang(const Args& args) {
    if (args.words.size() != 2) refuse(text("console_lang_needs"));
    app_.platform().system().set_language(args.words[1]);
    if (auto note = app_.platform().system().unknown_language_note()) out_ << local::escape_controls(*note) << "\n";
    // The next frame shows the new language; a script sees it at once.
    deliver();
}

void ConsoleSession::minecraft(const Args& args) {
    // The rest of the line, so that a folder may have spaces in its name.
    if (args.rest.empty()) refuse(text("console_minecraft_needs"));
    if (auto refused = app_.platform().choose_minecraft_folder(std::string(args.rest))) refuse(*refused);
    // The add-ons that waited are imported; the next frame shows it.
    deliver();
}

void ConsoleSession::advert(const Args& args) {
    auto& p = app_.platform();
    // What each word does to the advert on the screen; false: none there.
    static const std::pair<std::string_view, bool (local::LocalPlatform::*)()> kActions[] = {
        {"watch", &local::LocalPlatform::watch},
        {"close", &local::LocalPlatform::close},
        {"click", &local::LocalPlatform::click},
    };
    if (args.words.size() > 2) refuse(text("console_advert_takes"));
    if (args.words.size() == 2) {
        const auto action = std::find_if(std::begin(kActions), std::end(kActions),
                                         [&](const auto& a) { return a.first == args.words[1]; });
        if (action == std::end(kActions)) refuse(text("console_advert_takes"));
        if (!(p.*(action->second))()) refuse(text("console_no_advert"));
        deliver();
    }
    out_ << p.advert_status() << "\n";
}

// An empty path leaves file_ closed, which run() takes as the sign to read standard input.
ConsoleScript::ConsoleScript(const std::string& path) : source_(path.empty() ? "standard input" : path) {
    if (path.empty()) return;
    // The command line found it readable; it may have gone since.
    file_.open(path);
    if (!file_) throw std::runtime_error("cannot read the script " + path + ": " + std::strerror(errno));
}

bool ConsoleScript::step(ConsoleSession& session, const AppHost& app) {
    if (ended_ || app.quit_requested()) return false;
    std::istream& in = file_.is_open() ? static_cast<std::istream&>(file_) : std::cin;
    const auto where = [this] { return local::escape_controls(source_) + ":" + std::to_string(number_) + ": "; };
    std::string line;
    errno = 0;
    ++number_;
    if (!std::getline(in, line)) {
        ended_ = true;
        // A read that failed is not the end of the script.
        if (in.bad())
            failure_ = where() + "cannot read the script" +
                       (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
        return false;
    }
    // Saved on Windows: the line is the same command.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const bool more = session.execute(line);
    // A line run while this one waited on a question may have ended it.
    if (ended_) return false;
    if (session.failed()) failure_ = where() + local::escape_controls(session.error());
    ended_ = session.failed() || !more;
    return !ended_;
}

void ConsoleScript::run(ConsoleSession& session, const AppHost& app) {
    while (step(session, app)) {
    }
    if (!failure_.empty()) throw std::runtime_error(failure_);
}

platform::GalleryPermission ConsoleScript::answer(ConsoleSession& session, const AppHost& app) {
    session.open_question();
    while (!session.answered() && step(session, app)) {
    }
    return session.take_answer().value_or(platform::GalleryPermission::Denied);
}

std::function<void(AppHost&)> script_for(const std::string& path) {
    if (path.empty()) return {};
    auto script = std::make_shared<ConsoleScript>(path);
    return [script](AppHost& app) {
        ConsoleSession session(app, std::cout);
        session.print_errors(false);
        script->run(session, app);
    };
}

// ---- the console host -------------------------------------------------------

namespace {

class ConsoleUi final : public local::HostUi {
public:
    explicit ConsoleUi(std::ostream& out) : out_(out) {}
    // The texts, once the platform that holds them exists.
    void set_system(local::LocalSystem* system) { system_ = system; }

    // Who answers the question: the lines that follow, as commands of
    // their own. None: no one to ask.
    using Asker = std::function<platform::GalleryPermission()>;
    void set_asker(Asker ask) { ask_ = std::move(ask); }

    platform::GalleryPermission ask_gallery_permission() override {
        if (!ask_) {
            out_ << tag("console_tag_gallery") << text("console_permission_denied") << "\n";
            return platform::GalleryPermission::Denied;
        }
        // The commands stay allow and deny in every language, as the hint says.
        out_ << tag("console_tag_gallery") << text("gallery_permission") << " (" << text("console_question_hint")
             << ")\n"
             << std::flush;
        return ask_();
    }
    void show_share_sheet(const std::string& text, const std::string& title) override {
        out_ << tag("console_tag_share") << local::escape_controls(title) << ": " << local::escape_controls(text) << "\n";
    }
    void show_notice(const std::string& text) override {
        out_ << tag("console_tag_notice") << local::escape_controls(text) << "\n";
    }
    void url_opened(const std::string& url) override { out_ << tag("console_tag_open") << url << "\n"; }

private:
    // Until set_system is called the key itself stands in for the text, so an early message still
    // prints.
    std::string text(std::string_view key) const { return system_ ? system_->text(key) : std::string(key); }
    std::string tag(std::string_view key) const { return "[" + text(key) + "] "; }

    std::ostream& out_;
    local::LocalSystem* system_ = nullptr;
    Asker ask_;
};

// The asker is set for as long as what it reads from lives.
class AskerSet {
public:
    AskerSet(ConsoleUi& ui, ConsoleUi::Asker ask) : ui_(ui) { ui_.set_asker(std::move(ask)); }
    ~AskerSet() { ui_.set_asker({}); }
    AskerSet(const AskerSet&) = delete;
    AskerSet& operator=(const AskerSet&) = delete;

private:
    ConsoleUi& ui_;
};

// Log lines that come while the prompt waits go above it: the prompt line is
// cleared, the line written, and the prompt drawn again below it.
class PromptAboveLog {
public:
    // Does nothing unless stderr is a terminal, which keeps the control codes out of a redirected
    // log.
    explicit PromptAboveLog(local::LocalLog& log) : log_(log) {
        if (!::isatty(STDERR_FILENO)) return;
        log_.print_with([](const std::string& entry) {
            // The carriage return and the escape sequence clear the prompt's line. The "> " at the
            // end must match the prompt that run_console prints.
            const std::string out = "\r\x1b[K" + entry + "\n> ";
            std::fwrite(out.data(), 1, out.size(), stderr);
            std::fflush(stderr);
        });
    }
    ~PromptAboveLog() { log_.print_with({}); }
    PromptAboveLog(const PromptAboveLog&) = delete;
    PromptAboveLog& operator=(const PromptAboveLog&) = delete;

private:
    local::LocalLog& log_;
};

}  // namespace

int run_console(const CommandLine& command_line) {
    const std::string& script = command_line.script;
    const bool interactive = script.empty() && ::isatty(STDIN_FILENO);
    ConsoleUi ui(std::cout);
    try {
        std::optional<ConsoleScript> lines;
        if (!interactive) lines.emplace(script);
        AppHost app(command_line.platform, ui, command_line.scene);
        ui.set_system(&app.platform().system());
        if (interactive) {
            TerminalWaiter terminal(app.now());
            ConsoleLoop loop(app, terminal);
            ConsoleSession session(app, std::cout, [&loop](double seconds) { loop.pass(seconds); });
            std::cout << session.text("console_welcome") << " " << session.help_text() << "\n";
            PromptAboveLog keep_prompt(app.platform().log());
            const auto prompt = [] { std::cout << "> " << std::flush; };
            AskerSet asker(ui, [&] { return loop.answer(session, prompt); });
            loop.run(session, prompt);
            app.raise_failure();
            return 0;
        }
        ConsoleSession session(app, std::cout);
        session.print_errors(false);
        // Scripts and piped input run on virtual time: only `wait` moves it.
        AskerSet asker(ui, [&] { return lines->answer(session, app); });
        app.settle();
        lines->run(session, app);
        app.raise_failure();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "emberleaf: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace hosts
