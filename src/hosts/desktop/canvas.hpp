#pragma once
// The logical canvas the scenes are laid out on (1080 x 1920, origin at its
// centre, y upward), how it sits letterboxed in an output of any size, and
// which object a point of it falls on.

#include <SDL.h>

#include "platform/ui.hpp"
#include "runtime/scene.hpp"

namespace hosts::desktop {

inline constexpr float canvas_width = 1080.0F;
inline constexpr float canvas_height = 1920.0F;

// A rectangle in canvas units: its centre and its size.
struct Box {
    float x = 0.0F;
    float y = 0.0F;
    float width = canvas_width;
    float height = canvas_height;

    float left() const { return x - width / 2; }
    float right() const { return x + width / 2; }
    float bottom() const { return y - height / 2; }
    float top() const { return y + height / 2; }
    bool contains(platform::Vector2 p) const {
        return p.x >= left() && p.x <= right() && p.y >= bottom() && p.y <= top();
    }
    friend bool operator==(const Box&, const Box&) = default;
};

inline constexpr Box whole_canvas{};

// Where a node lies, given where its parent lies.
Box box_in(const Box& parent, const runtime::Node& node);
// Where a node lies on the canvas (its parents' rects applied).
Box box_of(const runtime::Node& node);

// The canvas scaled to fit an output of width x height pixels, centred, with
// bars on the two sides that are left over. Mirrored, for a right-to-left
// language, the canvas is shown flipped left for right: every row runs from
// the right, a progress bar fills from the right and the leading side is the
// right one, while the scenes, the panels and hit tests keep their own
// coordinates. Pictures and the text inside a box are not flipped.
class Letterbox {
public:
    Letterbox(int width, int height, bool mirrored = false);

    float scale() const { return scale_; }  // pixels per canvas unit
    bool mirrored() const { return mirrored_; }
    // The canvas's area of the output, in pixels.
    SDL_Rect viewport() const { return viewport_; }
    SDL_FRect to_pixels(const Box& box) const;
    // A point of the output (pixels, y downward) in canvas units.
    platform::Vector2 to_canvas(float px, float py) const;
    // A movement of the output in canvas units (y upward).
    platform::Vector2 delta_to_canvas(float dx, float dy) const {
        return {(mirrored_ ? -dx : dx) / scale_, -dy / scale_};
    }

private:
    float scale_;
    bool mirrored_;
    float origin_x_;  // the canvas's centre, in pixels
    float origin_y_;
    SDL_Rect viewport_;
};

// The top-most object under `p` that catches the pointer (one carrying an
// image or a button; texts let it through), or nullptr.
runtime::Node* pointer_target(const runtime::Scene& scene, platform::Vector2 p);
// The nearest active object from `node` upward (itself included) with a
// button, or with a component that takes drags.
runtime::Node* button_at_or_above(runtime::Node* node);
runtime::Node* drag_receiver_at_or_above(runtime::Node* node);

}  // namespace hosts::desktop
