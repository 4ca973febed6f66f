#pragma once
// The 64x64 player skin: where each body part's faces lie in the picture, how
// a skin is painted from its source, the rules a skin must keep, and the flat
// front and back views of the dressed player.

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "image.hpp"

namespace painter {

struct FaceRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// A box of the player model unfolded into the picture: top, bottom, right,
// front, left, back, as the standard layout places them around (u, v).
struct Part {
    const char* name;
    int u, v, w, h, d;
    bool overlay;

    FaceRect face(const std::string& which) const;
    // Right, front, left and back side by side: one strip around the box.
    FaceRect around() const { return {u, v + d, 2 * (w + d), h}; }
};

const std::array<Part, 12>& skin_parts();
const Part& skin_part(const std::string& name);
inline const std::array<const char*, 6> face_names{"top", "bottom", "right", "front", "left", "back"};

// Paints a skin from its JSON source (palette, then per part: a fill, bands
// around the box and pixel rows per face, where "." keeps the pixel below
// and "_" makes it transparent). Raises Error naming the source.
Image paint_skin(const std::filesystem::path& source);

// The rules every shipped skin keeps: 64x64, every pixel of the base layer
// opaque, every other pixel either opaque or fully transparent. Empty when
// the picture keeps them, otherwise one line per broken rule.
std::vector<std::string> skin_problems(const Image& skin);

// Classic (wide) arms are four pixels across, slim ones three. A slim skin
// leaves clear the pixels of the base arms that only a wide arm covers; a
// classic one has them all opaque. Raises Error for a skin with some of each,
// which neither player model wears as drawn.
enum class ArmStyle { Classic, Slim };
ArmStyle arm_style(const Image& skin);

// The dressed player seen from the front or the back, 16x32 pixels times
// `scale`, each skin pixel a scale x scale block.
Image skin_view(const Image& skin, bool back, int scale);

}  // namespace painter
