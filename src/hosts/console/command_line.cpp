#include "hosts/console/command_line.hpp"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>

#include "platform/errors.hpp"

namespace hosts {

namespace {

// A value CLI11 took but that is wrong, with the message as the user reads it.
[[noreturn]] void refuse(const std::string& message) { throw CLI::ValidationError(message); }

// A folder the program may create: any name, made absolute, so that a later
// change of the working folder changes nothing.
std::filesystem::path folder(const std::string& option, const std::string& value) {
    if (value.empty()) refuse(option + " needs a folder");
    return std::filesystem::absolute(value).lexically_normal();
}

std::string file(const std::string& option, const std::string& value) {
    if (value.empty()) refuse(option + " needs a file");
    return value;
}

// Read here already, so that a script that cannot be read is wrong usage,
// like any other bad value, before a window or an app starts.
std::string script_file(const std::string& path) {
    if (path.empty()) refuse("--script needs a file");
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) refuse("cannot read the script " + path + ": " + std::strerror(EISDIR));
    std::ifstream probe(path);
    if (!probe) refuse("cannot read the script " + path + ": " + std::strerror(errno));
    return path;
}

Size size(const std::string& text) {
    const auto whole_number = [](std::string_view digits, int& out) {
        const char* end = digits.data() + digits.size();
        const auto [p, ec] = std::from_chars(digits.data(), end, out);
        return !digits.empty() && ec == std::errc{} && p == end && out >= 16 && out <= 8192;
    };
    const auto x = text.find('x');
    Size s;
    if (x == std::string::npos || !whole_number(std::string_view(text).substr(0, x), s.width) ||
        !whole_number(std::string_view(text).substr(x + 1), s.height))
        refuse("--size takes WIDTHxHEIGHT, each 16 to 8192 pixels (not \"" + text + "\")");
    return s;
}

double time_scale(const std::string& text) {
    double scale = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, scale);
    if (text.empty() || ec != std::errc{} || p != end || !(scale >= 0.1 && scale <= 100.0))
        refuse("--time-scale takes a factor from 0.1 to 100 (not \"" + text + "\")");
    return scale;
}

platform::GalleryPermission permission(const std::string& answer) {
    if (answer == "granted") return platform::GalleryPermission::Granted;
    if (answer == "denied") return platform::GalleryPermission::Denied;
    refuse("--gallery-permission must be granted or denied, not \"" + answer + "\"");
}

// Options that only some hosts take: which, as the user reads it.
struct Reach {
    const char* option;
    const char* where;
    bool window;
    bool console;
    bool screenshot;
};
constexpr Reach limited_options[] = {
    {"--size", "the window and the screenshot", true, false, true},
    {"--time-scale", "the window", true, false, false},
    {"--frame-log", "the window", true, false, false},
    {"--script", "the console and the screenshot", false, true, true},
};

using Reader = std::function<void(const std::string&)>;

// An option that takes one value: `read` checks it and stores it typed.
void value_option(CLI::App& cli, const std::string& name, const std::string& value_text, const std::string& help,
                  Reader read) {
    cli.add_option_function<std::string>(name, std::move(read), help)->option_text(value_text);
}

void describe(CLI::App& cli, CommandLine& line, bool& console) {
    cli.add_flag("--console", console, "drive the app from the terminal instead of the window");
    value_option(cli, "--script", "FILE",
                 "run the console commands in FILE on virtual time, then end (1 at the first failing line)",
                 [&line](const std::string& v) { line.script = script_file(v); });
    value_option(cli, "--screenshot", "FILE.png", "render one frame after --script into FILE.png; needs no display",
                 [&line](const std::string& v) { line.screenshot = file("--screenshot", v); });
    value_option(cli, "--size", "WIDTHxHEIGHT", "window or screenshot size in pixels, each 16 to 8192",
                 [&line](const std::string& v) { line.window.size = size(v); });
    value_option(cli, "--time-scale", "FACTOR", "window: run the app's clock this many times as fast, 0.1 to 100",
                 [&line](const std::string& v) { line.window.time_scale = time_scale(v); });
    value_option(cli, "--frame-log", "FILE", "window: write a line for each picture shown to FILE",
                 [&line](const std::string& v) { line.window.frame_log = file("--frame-log", v); });

    local::Options& p = line.platform;
    value_option(cli, "--data", "DIR", "the private data folder (default $XDG_DATA_HOME/<app id>)",
                 [&p](const std::string& v) { p.data_dir = folder("--data", v); });
    value_option(cli, "--gallery", "DIR", "the gallery root (default the Pictures folder)",
                 [&p](const std::string& v) { p.gallery_dir = folder("--gallery", v); });
    value_option(cli, "--gallery-permission", "granted|denied", "answer the gallery permission without asking",
                 [&p](const std::string& v) { p.gallery_permission = permission(v); });
    value_option(cli, "--minecraft", "DIR", "Minecraft's data folder, where imported packs go",
                 [&p](const std::string& v) { p.minecraft_dir = folder("--minecraft", v); });
    value_option(cli, "--lang", "CODE", "the language instead of the locale's (ru, pt_BR.UTF-8, ...)",
                 [&p](const std::string& v) { p.language = v; });
    value_option(cli, "--assets", "DIR", "the packed assets folder (default the installed one)",
                 [&p](const std::string& v) {
                     try {
                         p.assets_dir = local::given_assets_folder(folder("--assets", v));
                     } catch (const platform::Error& e) {
                         refuse(e.what());
                     }
                 });
    cli.add_flag_callback(
        "--no-programs", [&p] { p.start_programs = false; },
        "start no other programs (xdg-open, xdg-mime): add-ons go to the built-in importer");
    cli.add_flag_callback("--verbose", [&p] { p.verbose = true; }, "also print the app's info lines on stderr");
    cli.add_option("scene", line.scene, "start on this scene file instead of the build's first scene")
        ->option_text("SCENE.json");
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

std::variant<CommandLine, int> parse_command_line(const std::vector<std::string>& args, std::ostream& out,
                                                  std::ostream& err) {
    CLI::App cli{"Emberleaf: three Minecraft add-ons and six skins, with adverts. Opens the window when a display "
                 "is there, else the console.",
                 "emberleaf"};
    cli.get_formatter()->column_width(34);
    CommandLine line;
    bool console = false;
    describe(cli, line, console);
    // CLI11 takes the arguments last to first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        cli.parse(reversed);
        if (console && cli.count("--screenshot") > 0) refuse("--console and --screenshot are two hosts: give one");
        if (console) line.mode = CommandLine::Mode::Console;
        if (cli.count("--screenshot") > 0) line.mode = CommandLine::Mode::Screenshot;
        for (const Reach& r : limited_options) {
            const bool applies = line.mode == CommandLine::Mode::Window    ? r.window
                                 : line.mode == CommandLine::Mode::Console ? r.console
                                                                           : r.screenshot;
            if (!applies && cli.count(r.option) > 0)
                refuse(std::string(r.option) + " applies only to " + r.where + ", not to " + host_name(line.mode));
        }
    } catch (const CLI::CallForHelp&) {
        out << cli.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        err << "emberleaf: " << e.what() << " (--help lists the options)\n";
        return 2;
    }
    return line;
}

}  // namespace hosts
