#pragma once
// The player model a skin dresses: six boxes (head, body, two arms, two
// legs) and their outer layer, unfolded over the skin picture by the
// standard 64 x 64 layout (or the 64 x 32 legacy one, whose left limbs wear
// the right ones mirrored), turned and projected into a picture of any size
// as textured triangles, sorted back to front.
//
// At rest (yaw 0 or 180, no pitch, `motion` 0) the projection is
// orthographic and the outer layer lies flat on the base, so the front and
// back renders are the flat views the build paints for the skin screens,
// each skin pixel a block of width / 16 pixels. While the model turns,
// `motion` (0 … 1) brings in the perspective and lifts the outer layer off
// the body, so that both are gone again when it comes to rest.
//
// Nothing here draws: a host hands the triangles to its renderer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/catalogue_table.hpp"

namespace runtime {

// Four pixels across or three, as the catalogue says of each skin.
using ArmStyle = platform::SkinArms;
const char* arm_style_name(ArmStyle style);

struct SkinPose {
    float yaw = 0.0F;    // degrees; positive turns the model's front to the viewer's right
    float pitch = 0.0F;  // degrees; positive tips its head toward the viewer
    float motion = 0.0F;  // 0 at rest (orthographic, outer layer flat) … 1 turning
};

// The pose of a view turned `yaw` and `pitch` degrees away from its rest
// (the front view's at 0, the back view's half a turn on): `motion`
// follows how far from rest it is, reaching 1 at kFullMotion.
SkinPose turning_pose(float yaw, float pitch, bool back = false);
inline constexpr float kFullMotion = 20.0F;  // degrees from rest
inline constexpr float kMaxPitch = 30.0F;    // degrees either way

struct ModelVertex {
    float x = 0.0F;  // output pixels, y downward
    float y = 0.0F;
    float u = 0.0F;  // texture coordinates, 0 … 1 over the whole skin picture
    float v = 0.0F;
};

struct ModelTriangle {
    ModelVertex corners[3];
    float depth = 0.0F;  // of its face's centre; larger is nearer
    bool outer = false;  // of the outer layer (drawn with its transparency)
};

struct SkinModel {
    int skin_width = 64;
    int skin_height = 64;  // 32: the legacy layout, without most of the outer layer
    ArmStyle arms = ArmStyle::Classic;
    bool outer_layer = true;
    // Which skin pixels are clear (skin_width x skin_height, rows in order),
    // so that the outer layer's empty parts cost nothing; empty: not known.
    std::vector<bool> clear;
};

// The visible faces of `model` in `pose`, in an output of width x height
// pixels, as triangles in the order to draw them: back to front, each face's
// two in a row, a base face before the outer face over it. The figure (16 x
// 32 skin pixels) fills the output's width, centred.
std::vector<ModelTriangle> project_skin_model(const SkinModel& model, const SkinPose& pose, int width, int height);

// A picture that is one of the skin card's views of the model: a skin of
// the catalogue lists it among its pictures, the first as its front view
// (at rest the model seen from the front), the second as its back view.
struct SkinViewPicture {
    std::string skin;  // the skin's PNG, below the packed assets
    bool back = false;
    ArmStyle arms = ArmStyle::Classic;
};
std::optional<SkinViewPicture> skin_view_picture(const platform::CatalogueTable& catalogue, std::string_view path);

// What a skin picture's pixels say of its arms: slim where the columns a
// 3-pixel arm leaves unused are transparent, classic where they are opaque;
// nullopt (with `why`) when they are mixed or the picture is not a skin.
// `rgba`: width x height pixels of 4 bytes, alpha last, rows in order.
std::optional<ArmStyle> arm_style_of(const std::uint8_t* rgba, int width, int height, std::string* why = nullptr);

}  // namespace runtime
