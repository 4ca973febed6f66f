// painter: renders the build's pictures from their readable sources.
//
//   painter pixels SOURCE.json OUT.png             rows of palette characters
//   painter skin SOURCE.json OUT.png               a 64x64 player skin
//   painter compose SOURCE.json OUT.png [DIR...]   drawing steps; files from DIRs
//   painter skin-view front|back SKIN.png OUT.png SCALE
//   painter shrink IN.png OUT.png SIZE             a square picture made smaller
//   painter check-skin SKIN.png...                 exit 1 if any breaks the rules
//   painter skin-pack SOURCE.json TEXTS SKINS OUT SKIN.png...
//                                                  skins.json and texts/ of a skin pack
//
// `painter --help` and `painter COMMAND --help` say the same.

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "compose.hpp"
#include "image.hpp"
#include "skin.hpp"
#include "skin_pack.hpp"

namespace {

// Prints each problem of each skin to standard output and returns the process's exit code. An
// exception from reading a file is not caught here: it ends the loop, so the files after it stay
// unchecked, and main reports it.
int check_skins(const std::vector<std::string>& files) {
    int broken = 0;
    for (const auto& file : files) {
        // The header is read separately because a decoded Image always holds 8-bit RGBA and can no
        // longer tell how the file stored its pixels.
        const painter::PngInfo info = painter::read_png_info(file);
        std::vector<std::string> problems;
        if (info.bit_depth != 8 || info.color_type != 6)
            problems.push_back("stored as colour type " + std::to_string(info.color_type) + " with " +
                               std::to_string(info.bit_depth) + " bits; a skin is 8-bit RGBA (type 6)");
        for (auto& p : painter::skin_problems(painter::read_png(file))) problems.push_back(std::move(p));
        for (const auto& p : problems) std::cout << file << ": " << p << "\n";
        // Counts files, not problems: a skin with three problems adds one.
        if (!problems.empty()) ++broken;
    }
    return broken == 0 ? 0 : 1;
}

}  // namespace

// Exit codes: 0 for success or help, 1 when the work fails or check-skin finds a broken skin, 2
// for a command line that cannot be parsed.
int main(int argc, char** argv) {
    CLI::App cli{"Renders the build's pictures from their readable sources.", "painter"};
    // Exactly one subcommand must be given, so one branch of the chain below runs.
    cli.require_subcommand(1);
    // The options are bound to these variables by reference and filled during cli.parse, so they
    // must outlive it. Subcommands can share them because only one is parsed per run.
    std::string source;
    std::string out;
    std::string in;
    std::vector<std::string> more;
    std::string side;
    int number = 0;

    auto* pixels = cli.add_subcommand("pixels", "rows of palette characters");
    auto* skin = cli.add_subcommand("skin", "a 64x64 player skin");
    // Names without leading dashes are positional in CLI11, so the order of the add_option calls
    // is the order on the command line.
    for (auto* command : {pixels, skin}) {
        command->add_option("SOURCE.json", source, "the picture's source")->required();
        command->add_option("OUT.png", out, "the picture to write")->required();
    }
    auto* compose = cli.add_subcommand("compose", "drawing steps; the files they name from DIRs");
    compose->add_option("SOURCE.json", source, "the drawing steps")->required();
    compose->add_option("OUT.png", out, "the picture to write")->required();
    // Not required: without any DIR, only the source's own folder is searched.
    compose->add_option("DIR", more, "folders to find the steps' files in, after the source's own");
    auto* skin_view = cli.add_subcommand("skin-view", "a skin's front or back, as a player sees it");
    skin_view->add_option("SIDE", side, "front or back")->required()->check(CLI::IsMember({"front", "back"}));
    skin_view->add_option("SKIN.png", in, "the skin")->required();
    skin_view->add_option("OUT.png", out, "the picture to write")->required();
    // The range includes both ends, and it is checked while parsing, before any file is read.
    skin_view->add_option("SCALE", number, "pixels per skin pixel, 1 to 64")->required()->check(CLI::Range(1, 64));
    auto* shrink = cli.add_subcommand("shrink", "a square picture made smaller");
    shrink->add_option("IN.png", in, "the picture")->required();
    shrink->add_option("OUT.png", out, "the picture to write")->required();
    shrink->add_option("SIZE", number, "its new width and height")->required()->check(CLI::PositiveNumber);
    auto* check_skin = cli.add_subcommand("check-skin", "exit 1 if any skin breaks the rules");
    check_skin->add_option("SKIN.png", more, "the skins")->required();
    auto* skin_pack = cli.add_subcommand("skin-pack", "skins.json and texts/ of a skin pack");
    std::string texts;
    std::string skin_sources;
    skin_pack->add_option("SOURCE.json", source, "the pack's description")->required();
    skin_pack->add_option("TEXTS", texts, "the app's texts folder")->required();
    skin_pack->add_option("SKINS", skin_sources, "the skins' sources, which declare their arms")->required();
    // Here `out` names a folder, not a picture.
    skin_pack->add_option("OUT", out, "the folder to write")->required();
    skin_pack->add_option("SKIN.png", more, "the skins the description names")->required();

    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return cli.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "painter: " << e.what() << " (--help lists the commands)\n";
        return 2;
    }
    try {
        // A subcommand converts to true when it was the one parsed. The picture is finished before
        // write_png is called, so a faulty source leaves an existing output untouched.
        if (*pixels) {
            painter::write_png(painter::paint_pixels(source), out);
        } else if (*skin) {
            painter::write_png(painter::paint_skin(source), out);
        } else if (*compose) {
            std::vector<std::filesystem::path> roots(more.begin(), more.end());
            // The source's own folder goes first and so is searched before the others:
            // art/icon.json with DIR shared gives the roots art, shared.
            roots.insert(roots.begin(), std::filesystem::path(source).parent_path());
            painter::write_png(painter::compose(source, roots), out);
        } else if (*skin_view) {
            painter::write_png(painter::skin_view(painter::read_png(in), side == "back", number), out);
        } else if (*shrink) {
            // SIZE serves as both width and height, so the result is always square.
            painter::write_png(painter::shrink(painter::read_png(in), number, number), out);
        } else if (*check_skin) {
            return check_skins(more);
        } else if (*skin_pack) {
            painter::write_skin_pack(source, texts, skin_sources, std::vector<std::filesystem::path>(more.begin(), more.end()), out);
        }
    } catch (const std::exception& e) {
        std::cerr << "painter: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
