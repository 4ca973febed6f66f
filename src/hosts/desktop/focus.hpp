#pragma once
// The keyboard's focus: which of the screen's buttons Tab reaches, in
// reading order (rows top down, each from its leading side: the right one
// in a right-to-left language), and which one has it. A button is reached
// only where a click at its centre would press it, so nothing under a
// modal (the scene's own prompt, an advert on the whole screen, the share
// sheet, the permission question) takes the focus; the panel's own controls
// do instead. The ring that shows it is drawn by draw_focus_ring().

#include <optional>
#include <vector>

#include "hosts/desktop/canvas.hpp"
#include "hosts/desktop/painter.hpp"
#include "hosts/desktop/panels.hpp"
#include "runtime/scene.hpp"

namespace hosts::desktop {

struct Focusable {
    Box box;
    runtime::Handle button;           // a button of the scene, or
    Control control = Control::None;  // a control of the panels
};

// What Tab reaches on the screen as it is, in reading order.
std::vector<Focusable> keyboard_targets(const runtime::Scene* scene, const Panels& panels,
                                        const local::AdvertView& adverts, bool mirrored);

class KeyboardFocus {
public:
    // Tab (forward) and Shift+Tab: the next or previous target, round the
    // end; the first (or last) when none has the focus.
    void step(const std::vector<Focusable>& targets, bool forward);
    // Left and Right (`toward_end` on the reading side): the next target in
    // the focused one's row, if any.
    void along_row(const std::vector<Focusable>& targets, bool toward_end);
    // The focused target, if it is still among `targets`.
    std::optional<Focusable> current(const std::vector<Focusable>& targets) const;
    // Shows the ring after a key, hides it after a press of the pointer.
    bool shown() const { return shown_; }
    void hide() { shown_ = false; }

private:
    std::optional<std::size_t> index_in(const std::vector<Focusable>& targets) const;
    void take(const Focusable& f);

    runtime::Handle button_;
    Control control_ = Control::None;
    bool has_ = false;
    bool shown_ = false;
};

// The ring around a focused box: a light band outside, a dark one inside,
// so that one of the two stands out on any background.
inline constexpr platform::Color focus_ring_outer{1.0F, 0.84F, 0.0F, 1.0F};
inline constexpr platform::Color focus_ring_inner{0.08F, 0.08F, 0.1F, 1.0F};
inline constexpr float focus_ring_outer_width = 10.0F;  // canvas units
inline constexpr float focus_ring_inner_width = 5.0F;
void draw_focus_ring(Painter& painter, const Box& box);

}  // namespace hosts::desktop
