#pragma once
// An RGBA picture in memory, and reading and writing it as PNG.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace painter {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// A problem in a source file or a picture; the message names the file.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Image {
public:
    Image() = default;
    Image(int width, int height, Rgba fill = {});

    int width() const { return width_; }
    int height() const { return height_; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    Rgba& at(int x, int y) { return pixels_[index(x, y)]; }
    const Rgba& at(int x, int y) const { return pixels_[index(x, y)]; }
    // Source-over blend of `c` with extra coverage `coverage` (0..1).
    void blend(int x, int y, Rgba c, float coverage = 1.0F);

private:
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
    }
    int width_ = 0;
    int height_ = 0;
    std::vector<Rgba> pixels_;
};

// The picture made smaller to `width` x `height`: each new pixel is the
// average of the area it covers (in premultiplied alpha, so clear pixels lend
// no colour to the edges), which keeps thin shapes as soft lines instead of
// dropping them. Used for the app icon's smaller sizes.
Image shrink(const Image& image, int width, int height);

// "#RRGGBB" or "#RRGGBBAA".
Rgba parse_color(const std::string& text);

// 8-bit RGBA PNG, written without time or text chunks so that the same
// picture always gives the same bytes. Written to a temporary file first and
// renamed, so a failed write never leaves a half-written picture behind.
void write_png(const Image& image, const std::filesystem::path& path);
Image read_png(const std::filesystem::path& path);

// What a PNG file says about itself before any pixel is decoded.
struct PngInfo {
    int width = 0;
    int height = 0;
    int bit_depth = 0;
    int color_type = 0;  // 6: RGBA
};
PngInfo read_png_info(const std::filesystem::path& path);

}  // namespace painter
