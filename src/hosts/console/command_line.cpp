#include "hosts/console/command_line.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <ostream>

namespace hosts {

namespace {

// What the flags hold; the hosts read their options again from the
// arguments, so these only have to be somewhere.
struct Flags {
    bool console = false;
    bool no_programs = false;
    bool verbose = false;
};

void describe(CLI::App& cli, Flags& flags) {
    cli.add_flag("--console", flags.console, "drive the app from the terminal instead of the window");
    cli.add_option("--script", "run the console commands in FILE on virtual time, then end (1 at the first failing line)")
        ->option_text("FILE")
        ->check(CLI::ExistingFile);
    cli.add_option("--screenshot", "render one frame after --script into FILE.png; needs no display")
        ->option_text("FILE.png");
    cli.add_option("--size", "window or screenshot size in pixels, each 16 to 8192")->option_text("WIDTHxHEIGHT");
    cli.add_option("--time-scale", "window: run the app's clock this many times as fast, 0.1 to 100")
        ->option_text("FACTOR");
    cli.add_option("--frame-log", "window: write how long each frame took to FILE")->option_text("FILE");
    cli.add_option("--data", "the private data folder (default $XDG_DATA_HOME/<app id>)")->option_text("DIR");
    cli.add_option("--gallery", "the gallery root (default the Pictures folder)")->option_text("DIR");
    cli.add_option("--gallery-permission", "answer the gallery permission without asking")
        ->option_text("granted|denied")
        ->check(CLI::IsMember({"granted", "denied"}));
    cli.add_option("--minecraft", "Minecraft's data folder, where imported packs go")->option_text("DIR");
    cli.add_option("--lang", "the language instead of the locale's (ru, pt_BR.UTF-8, ...)")->option_text("CODE");
    cli.add_option("--assets", "the packed assets folder")->option_text("DIR");
    cli.add_flag("--no-programs", flags.no_programs,
                 "start no other programs (xdg-open, xdg-mime): add-ons go to the built-in importer");
    cli.add_flag("--verbose", flags.verbose, "also print the app's info lines on stderr");
    cli.add_option("scene", "start on this scene file instead of the build's first scene")->option_text("SCENE.json");
}

}  // namespace

std::variant<CommandLine, int> parse_command_line(const std::vector<std::string>& args, std::ostream& out,
                                                  std::ostream& err) {
    CLI::App cli{"Emberleaf: three Minecraft add-ons and six skins, with adverts. Opens the window when a display "
                 "is there, else the console.",
                 "emberleaf"};
    cli.get_formatter()->column_width(34);
    Flags flags;
    describe(cli, flags);
    // CLI11 takes the arguments last to first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        cli.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out << cli.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        err << "emberleaf: " << e.what() << " (--help lists the options)\n";
        return 2;
    }
    CommandLine line;
    if (flags.console) line.mode = CommandLine::Mode::Console;
    if (cli.count("--screenshot") > 0) line.mode = CommandLine::Mode::Screenshot;
    for (const auto& a : args)
        if (a != "--console") line.host_args.push_back(a);
    return line;
}

}  // namespace hosts
