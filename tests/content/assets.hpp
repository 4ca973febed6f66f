#pragma once
// Reading the build's packed assets as shipped, for the content tests.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/assets_folder.hpp"

namespace content_test {

inline std::filesystem::path assets() { return support::assets_folder(); }

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a PNG's header chunk says: it is stored uncompressed right after the
// signature.
struct PngHeader {
    bool valid = false;
    std::uint32_t width = 0, height = 0;
    int bit_depth = 0, color_type = 0;
};

inline PngHeader png_header(const std::vector<std::uint8_t>& bytes) {
    static const std::uint8_t start[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    PngHeader h;
    if (bytes.size() < 26 || !std::equal(std::begin(start), std::end(start), bytes.begin())) return h;
    auto be32 = [&](std::size_t i) {
        return (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) | (std::uint32_t{bytes[i + 2]} << 8) |
               std::uint32_t{bytes[i + 3]};
    };
    h.valid = true;
    h.width = be32(16);
    h.height = be32(20);
    h.bit_depth = bytes[24];
    h.color_type = bytes[25];
    return h;
}

}  // namespace content_test
