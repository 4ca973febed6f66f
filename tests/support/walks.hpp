#pragma once
// The console walks that more than one test takes.

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace support {

// From the start to an add-on's installed page, through the interstitial and
// a rewarded advert, on virtual time: install_walk.txt beside this file,
// which the install test takes too. `addon`: 1 to 3.
inline std::string install_walk(int addon = 1) {
    const std::string file = EMBERLEAF_SOURCE_DIR "/tests/support/install_walk.txt";
    std::ifstream in(file);
    std::string walk{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto at = walk.find("Addon1/");
    if (at == std::string::npos) throw std::runtime_error(file + " does not open Addon1");
    walk[at + 5] = static_cast<char>('0' + addon);
    return walk;
}

// From the start to the skin pack's installed page: the Skins screen's "Add
// to Minecraft", then the add-on road (skin_pack_walk.txt beside this file).
inline std::string skin_pack_walk() {
    std::ifstream in(EMBERLEAF_SOURCE_DIR "/tests/support/skin_pack_walk.txt");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace support
