/*
 * Turns the program's arguments into a typed CommandLine or an exit code, and writes the manual
 * page and the shell completions from the same option descriptions. describe() registers the
 * options on a CLI11 parser, with callbacks that check a value and store it; parse_command_line()
 * runs them, settles the mode, then refuses options the chosen host does not take. A bad value
 * leaves through refuse() as a CLI11 parse error, so one catch block words the message and returns
 * 2. The manual and the completions call describe() on throwaway objects and read names, value
 * texts and help back from the parser.
 */
#include "hosts/shared/command_line.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#include "platform/errors.hpp"

namespace hosts {

namespace {

// A value CLI11 took but that is wrong, with the message as the user reads it.
[[noreturn]] void refuse(const std::string& message) { throw CLI::ValidationError(message); }

// A folder the program may create: any name, made absolute, so that a later
// change of the working folder changes nothing.
std::filesystem::path folder(const std::string& option, const std::string& value) {
    if (value.empty()) refuse(option + " needs a folder");
    // lexically_normal works on the text alone, so the folder need not exist yet: from /work,
    // "packs/../data" becomes /work/data. For the same reason symbolic links are not followed when
    // ".." is folded away.
    return std::filesystem::absolute(value).lexically_normal();
}

// Unlike folder(), this keeps the name as typed, so a relative one is resolved against the working
// folder at the time it is opened. Whether the file can be opened is not checked here.
std::string file(const std::string& option, const std::string& value) {
    if (value.empty()) refuse(option + " needs a file");
    return value;
}

// Read here already, so that a script that cannot be read is wrong usage,
// like any other bad value, before a window or an app starts.
std::string script_file(const std::string& path) {
    if (path.empty()) refuse("--script needs a file");
    std::error_code ec;
    // On Linux a directory opens for reading without an error and fails only at the first read, so
    // the probe below would let it pass. A missing path gives false here, with ec set instead of
    // an exception, and is reported by the probe.
    if (std::filesystem::is_directory(path, ec)) refuse("cannot read the script " + path + ": " + std::strerror(EISDIR));
    std::ifstream probe(path);
    if (!probe) refuse("cannot read the script " + path + ": " + std::strerror(errno));
    return path;
}

// Splits at the first "x", so "1280x720" gives 1280 and 720. In "800x600x2" the second part is
// "600x2", where the number ends before the text does, and the whole value is refused.
Size size(const std::string& text) {
    const auto whole_number = [](std::string_view digits, int& out) {
        const char* end = digits.data() + digits.size();
        const auto [p, ec] = std::from_chars(digits.data(), end, out);
        // The test p == end refuses trailing characters, and ec catches a number too large for
        // int. from_chars does accept a minus sign, so it is the range that turns away "-20".
        return !digits.empty() && ec == std::errc{} && p == end && out >= 16 && out <= 8192;
    };
    const auto x = text.find('x');
    Size s;
    // The search result has to be tested first: with no "x" it is npos, and x + 1 would wrap to 0
    // and read the whole text as the height.
    if (x == std::string::npos || !whole_number(std::string_view(text).substr(0, x), s.width) ||
        !whole_number(std::string_view(text).substr(x + 1), s.height))
        refuse("--size takes WIDTHxHEIGHT, each 16 to 8192 pixels (not \"" + text + "\")");
    return s;
}

double time_scale(const std::string& text) {
    double scale = 0;
    const char* end = text.data() + text.size();
    // from_chars ignores the locale, so the decimal mark is a point everywhere; "2,5" stops at the
    // comma and is refused because p is not at the end.
    const auto [p, ec] = std::from_chars(text.data(), end, scale);
    // The range is written as a negated "inside" test because from_chars also reads "nan", for
    // which both comparisons are false; a plain "below or above" test would accept it.
    if (text.empty() || ec != std::errc{} || p != end || !(scale >= 0.1 && scale <= 100.0))
        refuse("--time-scale takes a factor from 0.1 to 100 (not \"" + text + "\")");
    return scale;
}

platform::GalleryPermission permission(const std::string& answer) {
    if (answer == "granted") return platform::GalleryPermission::Granted;
    if (answer == "denied") return platform::GalleryPermission::Denied;
    // No return is needed after this, since refuse() is marked as never returning. The match is
    // exact, so "Granted" ends here too.
    refuse("--gallery-permission must be granted or denied, not \"" + answer + "\"");
}

// Options that only some hosts take: which, as the user reads it.
struct Reach {
    // Looked up in the parser by this text, so it must be spelled as describe() registers it.
    const char* option;
    // Completes the sentence "applies only to ..." in the error message.
    const char* where;
    // One flag for each mode; parse_command_line() picks the one that belongs to the mode in
    // force.
    bool window;
    bool console;
    bool screenshot;
};
// An option that is not listed here is accepted in all modes. When several given options do not
// fit, the first row that fails is the one reported.
constexpr Reach limited_options[] = {
    {"--size", "the window and the screenshot", true, false, true},
    {"--time-scale", "the window", true, false, false},
    {"--frame-log", "the window", true, false, false},
    {"--script", "the console (add --console) and the screenshot", false, true, true},
};

using Reader = std::function<void(const std::string&)>;

// An option that takes one value: `read` checks it and stores it typed.
void value_option(CLI::App& cli, const std::string& name, const std::string& value_text, const std::string& help,
                  Reader read) {
    // The value text is more than a label in the help: reason() quotes it when a value is missing,
    // and kind_of() chooses the shell completion by it. Changing "DIR" to another word would stop
    // the shells from offering folders.
    cli.add_option_function<std::string>(name, std::move(read), help)->option_text(value_text);
}

// The callbacks keep references to `line` and `console` and run during the parse, so both objects
// must outlive the last use of `cli` for parsing and must not move before it.
void describe(CLI::App& cli, CommandLine& line, bool& console) {
    cli.add_flag("--console", console, "drive the app from the terminal instead of the window");
    value_option(cli, "--script", "FILE",
                 "run the console commands in FILE on virtual time, then end (1 at the first failing line)",
                 [&line](const std::string& v) { line.script = script_file(v); });
    value_option(cli, "--screenshot", "FILE.png", "render one frame after --script into FILE.png; needs no display",
                 [&line](const std::string& v) { line.screenshot = file("--screenshot", v); });
    value_option(cli, "--size", "WIDTHxHEIGHT", "window or screenshot size in pixels, each 16 to 8192",
                 [&line](const std::string& v) {
                     line.window.size = size(v);
                     // Reached only if size() did not throw, so the flag is set together with a
                     // size that passed the check.
                     line.window.size_given = true;
                 });
    value_option(cli, "--time-scale", "FACTOR", "window: run the app's clock this many times as fast, 0.1 to 100",
                 [&line](const std::string& v) { line.window.time_scale = time_scale(v); });
    value_option(cli, "--frame-log", "FILE", "window: write a line for each picture shown to FILE",
                 [&line](const std::string& v) { line.window.frame_log = file("--frame-log", v); });

    // A lambda that captures this reference by reference refers to line.platform itself, not to
    // the local name, so the callbacks stay valid after describe() returns.
    local::Options& p = line.platform;
    value_option(cli, "--data", "DIR", "the private data folder (default $XDG_DATA_HOME/<app id>)",
                 [&p](const std::string& v) { p.data_dir = folder("--data", v); });
    value_option(cli, "--gallery", "DIR", "the gallery root (default the Pictures folder)",
                 [&p](const std::string& v) { p.gallery_dir = folder("--gallery", v); });
    value_option(cli, "--gallery-permission", "granted|denied", "answer the gallery permission without asking",
                 [&p](const std::string& v) { p.gallery_permission = permission(v); });
    value_option(cli, "--minecraft", "DIR", "Minecraft's data folder, where imported packs go",
                 [&p](const std::string& v) { p.minecraft_dir = folder("--minecraft", v); });
    // Stored without a check, so an unknown language code is not wrong usage at this point.
    value_option(cli, "--lang", "CODE", "the language instead of the locale's (ru, pt_BR.UTF-8, ...)",
                 [&p](const std::string& v) { p.language = v; });
    value_option(cli, "--assets", "DIR", "the packed assets folder (default the installed one)",
                 [&p](const std::string& v) {
                     try {
                         p.assets_dir = local::given_assets_folder(folder("--assets", v));
                     } catch (const platform::Error& e) {
                         // parse_command_line() catches CLI11's exceptions only, and main() calls
                         // it outside its try block. Turning the error into a refusal here makes a
                         // bad folder end with a message and code 2.
                         refuse(e.what());
                     }
                 });
    cli.add_flag_callback(
        "--no-programs", [&p] { p.start_programs = false; },
        "start no other programs (xdg-open, xdg-mime): add-ons go to the built-in importer");
    cli.add_flag_callback("--verbose", [&p] { p.verbose = true; }, "also print the app's info lines on stderr");
    // A name without dashes makes this a positional argument. It has neither long nor short names,
    // which is how described_options() tells it apart.
    cli.add_option("scene", line.scene, "start on this scene file instead of the build's first scene")
        ->option_text("SCENE.json");
    cli.set_version_flag("--version", std::string("emberleaf ") + EMBERLEAF_VERSION, "print the version and end");
}

constexpr const char* kSummary =
    "Emberleaf: three Minecraft add-ons and six skins, with adverts. Opens the window when a display is there, else "
    "the console.";

// The long option names CLI11 knows, for "did you mean".
std::vector<std::string> long_names(const CLI::App& cli) {
    std::vector<std::string> names;
    for (const CLI::Option* o : cli.get_options())
        for (const std::string& n : o->get_lnames()) names.push_back("--" + n);
    return names;
}

// Counts the fewest single-character insertions, removals and replacements that turn `a` into `b`,
// keeping one row of the usual table. After round i, row[j] is the distance from the first i
// characters of `a` to the first j of `b`. For "ab" and "b" the row goes from 0 1 to 1 1 to 2 1,
// so the answer is 1.
std::size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // This cell still holds the previous round's value, which the next column needs as its
            // diagonal; it must be saved before the line below overwrites it.
            const std::size_t above = row[j];
            // The three candidates are dropping a character of `a`, inserting one of `b`, and
            // replacing one, which costs nothing when the two are equal.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known option nearest to a mistyped one, if near enough to be meant.
std::string nearest_option(const CLI::App& cli, const std::string& typed) {
    const std::string name = typed.substr(0, typed.find('='));
    std::string best;
    // Starting at 3 with a strict comparison allows at most two edits. Of equally near names the
    // one registered first wins, and an empty result means that none is near enough.
    std::size_t best_distance = 3;
    for (const std::string& known : long_names(cli)) {
        const std::size_t d = edit_distance(name, known);
        if (d < best_distance) {
            best = known;
            best_distance = d;
        }
    }
    return best;
}

// What a parse error says, in the program's words where CLI11's are its
// own jargon.
std::string reason(const CLI::App& cli, const CLI::ParseError& e, const std::vector<std::string>& args) {
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
        // The arguments are searched in the order they were typed, so the first unknown option is
        // the one named. "--sise=800x600" gives "unknown option --sise; did you mean --size?".
        for (const std::string& a : args)
            if (a.size() > 1 && a[0] == '-' && a != "--") {
                bool known = false;
                for (const std::string& n : long_names(cli)) known = known || a.substr(0, a.find('=')) == n;
                // "-h" is CLI11's short form of --help and is missing from long_names(), which
                // lists long names only, so it needs its own test.
                if (known || a == "-h") continue;
                const std::string near = nearest_option(cli, a);
                return "unknown option " + a.substr(0, a.find('=')) + (near.empty() ? "" : "; did you mean " + near + "?");
            }
        // No option left over, so a second scene file.
        const std::string what = e.what();
        // CLI11 puts the leftover arguments after the last ": " of its message. If that mark is
        // not found, the message is used as it is at the end of the function.
        const auto colon = what.rfind(": ");
        if (colon != std::string::npos)
            return "one scene file at most: " + what.substr(colon + 2) + " is one too many";
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
        const std::string what = e.what();
        const auto colon = what.find(':');
        // Recognises a missing value by CLI11's wording: an option name, a colon, then "required".
        // For --data the answer becomes "--data needs a value: --data DIR"; other mismatches keep
        // CLI11's text.
        if (what.rfind("--", 0) == 0 && colon != std::string::npos && what.find("required", colon) != std::string::npos) {
            const std::string option = what.substr(0, colon);
            for (const CLI::Option* o : cli.get_options())
                if (o->check_lname(option.substr(2))) return option + " needs a value: " + option + " " + o->get_option_text();
        }
    }
    // Messages given to refuse() also come out here, unchanged.
    return e.what();
}

// ---- the manual and the completions, from the same description --------------

struct Described {
    std::string name;   // "--data", or "SCENE.json" for the scene
    std::string value;  // "DIR", ""
    std::string help;
    bool positional = false;
};

// Nothing is parsed here, so the callbacks never run, and `line` and `console` exist only because
// describe() needs something to refer to. The results are copied strings and outlive the parser.
std::vector<Described> described_options() {
    CLI::App cli{kSummary, "emberleaf"};
    CommandLine line;
    bool console = false;
    describe(cli, line, console);
    std::vector<Described> out;
    for (const CLI::Option* o : cli.get_options()) {
        Described d;
        d.positional = o->get_lnames().empty() && o->get_snames().empty();
        d.name = d.positional ? o->get_option_text() : "--" + o->get_lnames().front();
        // A flag has an empty option text, and that empty value is what later marks it as taking
        // no argument.
        d.value = d.positional ? "" : o->get_option_text();
        d.help = o->get_description();
        if (d.name == "--help") d.help = "print the options and end";
        out.push_back(d);
    }
    return out;
}

// roff: a backslash and a leading dot or quote are escaped, a minus is \-.
std::string roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Each character is translated once, so the backslashes added here are not escaped again:
        // "--data" becomes "\-\-data".
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    // A line starting with a dot or a quote would be read as a roff request; "\&" prints nothing
    // but takes that first place. Only the first character of the text is looked at, so a text
    // must be a single line.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

// What a shell offers after an option, by the value it takes.
enum class ValueKind { None, Any, Folder, File, Choices };
// The order of the tests matters: the positional scene has an empty value too and would otherwise
// count as a flag. Matching "FILE" as a prefix covers both "FILE" and "FILE.png"; texts such as
// "CODE" or "FACTOR" fall through to Any.
ValueKind kind_of(const Described& d) {
    if (d.positional) return ValueKind::File;
    if (d.value.empty()) return ValueKind::None;
    if (d.value == "DIR") return ValueKind::Folder;
    if (d.value.rfind("FILE", 0) == 0) return ValueKind::File;
    if (d.value.find('|') != std::string::npos) return ValueKind::Choices;
    return ValueKind::Any;
}
std::string choices_of(const Described& d) {
    std::string c = d.value;
    std::replace(c.begin(), c.end(), '|', ' ');
    return c;
}
// The quoting of a help text in single quotes for the shells.
std::string single_quoted(const std::string& text) {
    std::string out = "'";
    // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
    // quote is added and the string is opened again: app's becomes 'app'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

const char* host_name(CommandLine::Mode mode) {
    switch (mode) {
        case CommandLine::Mode::Window: return "the window";
        case CommandLine::Mode::Console: return "the console";
        case CommandLine::Mode::Screenshot: return "the screenshot";
    }
    return "";
}

}  // namespace

// `args` excludes the program's name. The result is either the filled CommandLine or the code to
// exit with: 0 after printing the help or the version to `out`, 2 after reporting wrong usage to
// `err`.
std::variant<CommandLine, int> parse_command_line(const std::vector<std::string>& args, std::ostream& out,
                                                  std::ostream& err) {
    CLI::App cli{kSummary, "emberleaf"};
    cli.get_formatter()->column_width(34);
    CommandLine line;
    bool console = false;
    describe(cli, line, console);
    // CLI11 takes the arguments last to first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        cli.parse(reversed);
        // The checks across options stay inside the try block so that their refusals are reported
        // like a bad value. They follow the parse because options may come in whatever order.
        if (console && cli.count("--screenshot") > 0) refuse("--console and --screenshot are two hosts: give one");
        if (console) line.mode = CommandLine::Mode::Console;
        if (cli.count("--screenshot") > 0) line.mode = CommandLine::Mode::Screenshot;
        // Must run after the mode is settled. With --console --size 800x600 the message is "--size
        // applies only to the window and the screenshot, not to the console".
        for (const Reach& r : limited_options) {
            const bool applies = line.mode == CommandLine::Mode::Window    ? r.window
                                 : line.mode == CommandLine::Mode::Console ? r.console
                                                                           : r.screenshot;
            if (!applies && cli.count(r.option) > 0)
                refuse(std::string(r.option) + " applies only to " + r.where + ", not to " + host_name(line.mode));
        }
    } catch (const CLI::CallForHelp&) {
        // CLI11 reports a request for help or the version by throwing types that are parse errors
        // too, so these two handlers must stand before the general one, or --help would end with
        // code 2.
        out << cli.help();
        return 0;
    } catch (const CLI::CallForVersion& e) {
        out << e.what() << "\n";
        return 0;
    } catch (const CLI::ParseError& e) {
        err << "emberleaf: " << reason(cli, e, args) << " (--help lists the options)\n";
        return 2;
    }
    return line;
}

void write_manual(std::ostream& out) {
    out << ".TH EMBERLEAF 1 \"" << EMBERLEAF_RELEASE_DATE << "\" \"emberleaf " << EMBERLEAF_VERSION
        << "\" \"User Commands\"\n"
        << ".SH NAME\nemberleaf \\- install Minecraft Bedrock add\\-ons and save skins\n"
        << ".SH SYNOPSIS\n.B emberleaf\n[\\fIOPTION\\fR]... [\\fISCENE.json\\fR]\n.br\n"
        << ".B emberleaf \\-\\-console\n[\\fB\\-\\-script\\fR \\fIFILE\\fR] [\\fIOPTION\\fR]...\n.br\n"
        << ".B emberleaf \\-\\-screenshot\n\\fIFILE.png\\fR [\\fB\\-\\-script\\fR \\fIFILE\\fR] "
           "[\\fB\\-\\-size\\fR \\fIWIDTHxHEIGHT\\fR]\n"
        << ".SH DESCRIPTION\n"
        << roff("A catalogue of three Minecraft (Bedrock edition) add-ons and six skins, with adverts: browse the "
                "add-ons, install one into Minecraft, save skins to your picture gallery, rate and share the app.")
        << "\n.PP\n"
        << roff("It opens its window when a display is there, and drives the app from the terminal otherwise, or with "
                "--console (type help there for the commands). In the window, Tab and Shift+Tab move the focus "
                "through the buttons, Enter or Space presses the focused one, Escape goes back and Ctrl+Q quits.")
        << "\n.SH OPTIONS\n";
    // Options come first and the positional scene in a second pass, so it closes the section
    // wherever it was registered. After .TP the next line is the tag and the text below it the
    // indented description.
    for (const Described& d : described_options()) {
        if (d.positional) continue;
        out << ".TP\n.B " << roff(d.name);
        if (!d.value.empty()) out << " \"\\fI" << roff(d.value) << "\\fR\"";
        out << "\n" << roff(d.help) << "\n";
    }
    for (const Described& d : described_options())
        if (d.positional) out << ".TP\n.I " << roff(d.name) << "\n" << roff(d.help) << "\n";
    out << ".SH ENVIRONMENT\n"
        << ".TP\n.B LANGUAGE\n"
        << roff("The languages to show, in order of preference (ar:ru); the first the app has is used.") << "\n"
        << ".TP\n.BR LC_ALL \", \" LC_MESSAGES \", \" LANG\n"
        << roff("The locale, whose language is used when LANGUAGE names none the app has.") << "\n"
        << ".TP\n.B XDG_DATA_HOME\n"
        << roff("Where the private data folder is made, unless --data names one.") << "\n"
        << ".SH EXIT STATUS\n"
        << roff("0 when the app ends normally, 1 when a console script fails or the app cannot start, 2 on wrong "
                "usage.")
        << "\n.SH BUGS\n" << roff(std::string("Report bugs at ") + EMBERLEAF_BUGTRACKER_URL + ".") << "\n";
}

// The three scripts share the option list and kind_of(), and differ in how each shell is told what
// follows an option.
void write_completion(Shell shell, std::ostream& out) {
    const auto options = described_options();
    switch (shell) {
        case Shell::Bash: {
            out << "# bash completion for emberleaf\n_emberleaf() {\n"
                << "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
                << "    case $prev in\n";
            // The generated case looks at the word before the cursor. An option that takes a value
            // completes that value and returns; a flag gets no branch, so the word after it is
            // completed like an ordinary one.
            for (const Described& d : options) {
                if (d.positional) continue;
                switch (kind_of(d)) {
                    case ValueKind::Folder: out << "        " << d.name << ") COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n"; break;
                    case ValueKind::File: out << "        " << d.name << ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"; break;
                    case ValueKind::Choices:
                        out << "        " << d.name << ") COMPREPLY=($(compgen -W '" << choices_of(d) << "' -- \"$cur\")); return ;;\n";
                        break;
                    // Returning without suggestions keeps file names from being offered where, for
                    // instance, a factor is expected.
                    case ValueKind::Any: out << "        " << d.name << ") return ;;\n"; break;
                    case ValueKind::None: break;
                }
            }
            out << "    esac\n    if [[ $cur == -* ]]; then\n        COMPREPLY=($(compgen -W '";
            bool first = true;
            for (const Described& d : options)
                if (!d.positional) {
                    out << (first ? "" : " ") << d.name;
                    first = false;
                }
            // The leading "!" in the filter reverses it, so names that do not match *.json are
            // dropped.
            out << "' -- \"$cur\"))\n    else\n        COMPREPLY=($(compgen -f -X '!*.json' -- \"$cur\"))\n    fi\n}\n"
                << "complete -o filenames -F _emberleaf emberleaf\n";
            break;
        }
        case Shell::Zsh: {
            std::vector<std::string> specs;
            for (const Described& d : options) {
                if (d.positional) {
                    // This spec is already quoted by hand, so it skips single_quoted() below; a
                    // second quoting would make the quotes part of the spec.
                    specs.push_back("'1:" + d.name + ":_files -g \"*.json\"'");
                    continue;
                }
                std::string help = d.help;
                // Square brackets and colons separate the parts of an _arguments spec, so they are
                // replaced in the help: "window: run" becomes "window, run".
                for (char& c : help)
                    if (c == '[' || c == ']' || c == ':') c = c == ':' ? ',' : (c == '[' ? '(' : ')');
                std::string spec = d.name + "[" + help + "]";
                switch (kind_of(d)) {
                    case ValueKind::Folder: spec = d.name + "=[" + help + "]:" + d.value + ":_files -/"; break;
                    case ValueKind::File: spec = d.name + "=[" + help + "]:" + d.value + ":_files"; break;
                    case ValueKind::Choices: spec = d.name + "=[" + help + "]:answer:(" + choices_of(d) + ")"; break;
                    // An action of a single space makes zsh show the value's description without
                    // offering matches.
                    case ValueKind::Any: spec = d.name + "=[" + help + "]:" + d.value + ": "; break;
                    case ValueKind::None: break;
                }
                specs.push_back(single_quoted(spec));
            }
            out << "#compdef emberleaf\n_arguments -s";
            for (const std::string& spec : specs) out << " \\\n  " << spec;
            out << "\n";
            break;
        }
        case Shell::Fish: {
            out << "# fish completion for emberleaf\n";
            for (const Described& d : options) {
                if (d.positional) continue;
                // The -l switch takes the long name without its dashes, hence the cut of two
                // characters.
                out << "complete -c emberleaf -l " << d.name.substr(2);
                switch (kind_of(d)) {
                    // In fish, -r says that a value must follow and -F allows file names for it;
                    // -x, used below, requires a value but offers no files.
                    case ValueKind::Folder: out << " -r -F"; break;
                    case ValueKind::File: out << " -r -F"; break;
                    case ValueKind::Choices: out << " -x -a " << single_quoted(choices_of(d)); break;
                    case ValueKind::Any: out << " -x"; break;
                    case ValueKind::None: break;
                }
                out << " -d " << single_quoted(d.help) << "\n";
            }
            break;
        }
    }
}

}  // namespace hosts
