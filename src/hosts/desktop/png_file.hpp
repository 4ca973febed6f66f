#pragma once
// Pictures as PNG files through libpng alone: every picture the app packs is
// a PNG, so none of SDL_image's other decoders, nor the libraries each
// brings (TIFF, WebP, JPEG and theirs), need be loaded into the window.
//
// A picture drawn smaller than it is stored can be stretched while it is
// read, row by row: only two of its rows are held at a time instead of the
// whole of it (a 1024 x 640 preview is 2.5 MiB decoded).

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "hosts/desktop/sdl.hpp"

namespace hosts::desktop {

// One PNG file, its header read on opening. Pixels come as 8-bit RGBA
// (SDL_PIXELFORMAT_RGBA32) whatever the file stores, colours as stored.
class PngReader {
public:
    explicit PngReader(const std::filesystem::path& file);
    ~PngReader();
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    // False once anything failed; error() says why.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The whole picture; null when it cannot be read. Once only.
    SurfacePtr read();
    // The picture stretched linearly to the size of `into` (RGBA32, as
    // SDL_SoftStretchLinear does it with SSE2), read row by row; false when
    // it cannot be read. Once only.
    bool read_stretched(SDL_Surface& into);
    // The picture at width x height, at its own size as read() gives it or
    // stretched as read_stretched() does, handed over a row at a time
    // (RGBA32, rows in order) to `take(y, row)`, which returns false to
    // stop. False when it cannot be read or `take` stopped (ok() tells
    // which). Once only.
    using RowSink = std::function<bool(int y, const std::uint8_t* row)>;
    bool read_rows(int width, int height, const RowSink& take);
    // After a read: whether every pixel is fully opaque.
    bool opaque() const { return opaque_; }

    struct Png;  // libpng's state

private:
    bool hand_over(int width, int height, bool stretch, const RowSink& take);

    std::unique_ptr<Png> png_;
    std::string error_;
    int width_ = 0;
    int height_ = 0;
    bool interlaced_ = false;
    bool opaque_ = false;
};

// The whole of `file`, or null with `error` saying why.
SurfacePtr read_png(const std::filesystem::path& file, std::string& error);

// An RGB24 or RGBA32 surface as a PNG, written whole or not at all (an
// earlier file of that name is left as it was); false, with `error` saying
// why, when it cannot be written.
bool write_png(SDL_Surface& pixels, const std::filesystem::path& file, std::string& error);

}  // namespace hosts::desktop
