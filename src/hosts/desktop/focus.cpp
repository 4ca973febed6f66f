#include "hosts/desktop/focus.hpp"

#include <algorithm>
#include <cmath>

namespace hosts::desktop {

namespace {

bool on_canvas(const Box& b) {
    return b.x >= whole_canvas.left() && b.x <= whole_canvas.right() && b.y >= whole_canvas.bottom() &&
           b.y <= whole_canvas.top();
}

// The panels' own controls while one of them is modal, else none.
std::vector<Focusable> panel_targets(const Panels& panels, const local::AdvertView& adverts) {
    if (panels.asking()) return {{dialog_deny_box(), {}, Control::Deny}, {dialog_allow_box(), {}, Control::Allow}};
    if (panels.share_sheet_open()) return {{share_close_box(), {}, Control::ShareClose}};
    if (adverts.showing) {
        std::vector<Focusable> out{{advert_click_box(), {}, Control::AdvertClick}};
        if (adverts.can_close) out.push_back({advert_close_box(), {}, Control::AdvertClose});
        return out;
    }
    return {};
}

// Two boxes share a row when their vertical spans overlap by half the
// smaller one's height.
bool same_row(const Box& a, const Box& b) {
    const float overlap = std::min(a.top(), b.top()) - std::max(a.bottom(), b.bottom());
    return overlap >= 0.5F * std::min(a.height, b.height);
}

// Rows top down; within a row from the leading side.
void in_reading_order(std::vector<Focusable>& targets, bool mirrored) {
    std::stable_sort(targets.begin(), targets.end(), [](const Focusable& a, const Focusable& b) { return a.box.top() > b.box.top(); });
    std::vector<std::vector<Focusable>> rows;
    for (const Focusable& f : targets) {
        if (!rows.empty() && same_row(rows.back().front().box, f.box))
            rows.back().push_back(f);
        else
            rows.push_back({f});
    }
    targets.clear();
    for (auto& row : rows) {
        std::stable_sort(row.begin(), row.end(), [mirrored](const Focusable& a, const Focusable& b) {
            return mirrored ? a.box.x > b.box.x : a.box.x < b.box.x;
        });
        targets.insert(targets.end(), row.begin(), row.end());
    }
}

}  // namespace

std::vector<Focusable> keyboard_targets(const runtime::Scene* scene, const Panels& panels,
                                        const local::AdvertView& adverts, bool mirrored) {
    std::vector<Focusable> out = panel_targets(panels, adverts);
    if (out.empty() && scene != nullptr) {
        scene->for_each_node([&](runtime::Node& n) {
            if (!n.button || !n.active_in_hierarchy()) return;
            const Box b = box_of(n);
            if (b.width <= 0 || b.height <= 0 || !on_canvas(b)) return;
            const platform::Vector2 centre{b.x, b.y};
            // Reached only where the pointer would reach it: nothing over it,
            // neither of the scene nor of the panels (the banner).
            if (button_at_or_above(pointer_target(*scene, centre)) != &n) return;
            if (panels.control_at(centre, adverts) != Control::None) return;
            out.push_back({b, n.handle(), Control::None});
        });
    }
    in_reading_order(out, mirrored);
    return out;
}

std::optional<std::size_t> KeyboardFocus::index_in(const std::vector<Focusable>& targets) const {
    if (!has_) return std::nullopt;
    for (std::size_t i = 0; i < targets.size(); ++i)
        if (targets[i].control == control_ && targets[i].button == button_) return i;
    return std::nullopt;
}

std::optional<Focusable> KeyboardFocus::current(const std::vector<Focusable>& targets) const {
    const auto i = index_in(targets);
    if (!i) return std::nullopt;
    return targets[*i];
}

void KeyboardFocus::take(const Focusable& f) {
    button_ = f.button;
    control_ = f.control;
    has_ = true;
    shown_ = true;
}

void KeyboardFocus::step(const std::vector<Focusable>& targets, bool forward) {
    if (targets.empty()) {
        has_ = false;
        return;
    }
    const auto i = index_in(targets);
    const std::size_t n = targets.size();
    // The first key only shows where the focus is, when it is still there.
    if (i && !shown_) {
        shown_ = true;
        return;
    }
    if (!i) {
        take(forward ? targets.front() : targets.back());
        return;
    }
    take(targets[forward ? (*i + 1) % n : (*i + n - 1) % n]);
}

void KeyboardFocus::along_row(const std::vector<Focusable>& targets, bool toward_end) {
    const auto i = index_in(targets);
    if (!i) {
        step(targets, toward_end);
        return;
    }
    shown_ = true;
    const std::size_t next = toward_end ? *i + 1 : *i - 1;
    if ((toward_end && next >= targets.size()) || (!toward_end && *i == 0)) return;
    if (same_row(targets[*i].box, targets[next].box)) take(targets[next]);
}

void draw_focus_ring(Painter& painter, const Box& box) {
    const float inner = focus_ring_inner_width;
    const float outer = focus_ring_outer_width;
    painter.frame_box({box.x, box.y, box.width + 2 * (inner + outer), box.height + 2 * (inner + outer)},
                      focus_ring_outer, outer);
    painter.frame_box({box.x, box.y, box.width + 2 * inner, box.height + 2 * inner}, focus_ring_inner, inner);
}

}  // namespace hosts::desktop
