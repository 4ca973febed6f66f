// painter: renders the build's pictures from their readable sources.
//
//   painter pixels SOURCE.json OUT.png             rows of palette characters
//   painter skin SOURCE.json OUT.png               a 64x64 player skin
//   painter compose SOURCE.json OUT.png [DIR...]   drawing steps; files from DIRs
//   painter skin-view front|back SKIN.png OUT.png SCALE
//   painter shrink IN.png OUT.png SIZE             a square picture made smaller
//   painter check-skin SKIN.png...                 exit 1 if any breaks the rules

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "compose.hpp"
#include "image.hpp"
#include "skin.hpp"

namespace {

int usage() {
    std::cerr << "usage: painter pixels|skin SOURCE OUT | compose SOURCE OUT [DIR...] |\n"
                 "       skin-view front|back SKIN OUT SCALE | shrink IN OUT SIZE | check-skin SKIN...\n";
    return 2;
}

int check_skins(const std::vector<std::string>& files) {
    int broken = 0;
    for (const auto& file : files) {
        const painter::PngInfo info = painter::read_png_info(file);
        std::vector<std::string> problems;
        if (info.bit_depth != 8 || info.color_type != 6)
            problems.push_back("stored as colour type " + std::to_string(info.color_type) + " with " +
                               std::to_string(info.bit_depth) + " bits; a skin is 8-bit RGBA (type 6)");
        for (auto& p : painter::skin_problems(painter::read_png(file))) problems.push_back(std::move(p));
        for (const auto& p : problems) std::cout << file << ": " << p << "\n";
        if (!problems.empty()) ++broken;
    }
    return broken == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    const std::string& command = args[0];
    try {
        if (command == "pixels" && args.size() == 3) {
            painter::write_png(painter::paint_pixels(args[1]), args[2]);
        } else if (command == "skin" && args.size() == 3) {
            painter::write_png(painter::paint_skin(args[1]), args[2]);
        } else if (command == "compose" && args.size() >= 3) {
            std::vector<std::filesystem::path> roots(args.begin() + 3, args.end());
            roots.insert(roots.begin(), std::filesystem::path(args[1]).parent_path());
            painter::write_png(painter::compose(args[1], roots), args[2]);
        } else if (command == "skin-view" && args.size() == 5 && (args[1] == "front" || args[1] == "back")) {
            const int scale = std::atoi(args[4].c_str());
            if (scale < 1 || scale > 64) return usage();
            painter::write_png(painter::skin_view(painter::read_png(args[2]), args[1] == "back", scale), args[3]);
        } else if (command == "shrink" && args.size() == 4) {
            const int size = std::atoi(args[3].c_str());
            if (size < 1) return usage();
            painter::write_png(painter::shrink(painter::read_png(args[1]), size, size), args[2]);
        } else if (command == "check-skin" && args.size() >= 2) {
            return check_skins({args.begin() + 1, args.end()});
        } else {
            return usage();
        }
    } catch (const std::exception& e) {
        std::cerr << "painter: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
