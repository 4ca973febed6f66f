#pragma once
// Pictures as PNG files through libpng alone: every picture the app packs is
// a PNG, so none of SDL_image's other decoders, nor the libraries each
// brings (TIFF, WebP, JPEG and theirs), need be loaded into the window.

#include <filesystem>
#include <string>

#include "hosts/desktop/sdl.hpp"

namespace hosts::desktop {

// Any PNG as 8-bit RGBA (SDL_PIXELFORMAT_RGBA32), its colours as stored;
// null, with `error` saying why, when it cannot be read.
SurfacePtr read_png(const std::filesystem::path& file, std::string& error);

// An RGB24 or RGBA32 surface as a PNG; false, with `error` saying why, when
// it cannot be written (what was written may be left: write to a temporary
// name and rename).
bool write_png(SDL_Surface& pixels, const std::filesystem::path& file, std::string& error);

}  // namespace hosts::desktop
