#pragma once
// Pictures composed from a JSON list of drawing steps: colours, gradients,
// rounded panels, circles, stars, polygons, other pictures scaled without
// smoothing, tiled textures, isometric blocks and skin views. Every app
// picture, pack icon, screenshot and preview is one such list.

#include <filesystem>
#include <vector>

#include "image.hpp"

namespace painter {

// `roots` are searched in order for every file a step names.
Image compose(const std::filesystem::path& source, const std::vector<std::filesystem::path>& roots);

// A picture from rows of palette characters (item and block textures).
Image paint_pixels(const std::filesystem::path& source);

}  // namespace painter
