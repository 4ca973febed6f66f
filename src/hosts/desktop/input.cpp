#include "hosts/desktop/input.hpp"

#include <cmath>

#include "hosts/desktop/canvas.hpp"

namespace hosts::desktop {

runtime::Node* Input::node(runtime::Handle handle) const { return app_.engine().find(handle); }

Input::Screen Input::screen() const {
    Screen s;
    s.scene = app_.engine().scene();
    if (s.scene == nullptr) return s;
    for (const auto& root : s.scene->roots())
        for (const auto& child : root->children())
            if (child->active_in_hierarchy()) s.shown.push_back(child->handle());
    return s;
}

void Input::down(platform::Vector2 p, int clicks) {
    pointer_ = Pointer{};
    pointer_.down = true;
    pointer_.start = p;
    pointer_.position = p;
    pointer_.began_on = screen();
    const bool second_half = clicks >= 2 && (series_pressed_ || pointer_.began_on != series_began_on_);
    if (clicks < 2) {
        series_began_on_ = pointer_.began_on;
        series_pressed_ = false;
    }
    pointer_.control = panels_.control_at(p, adverts());
    if (pointer_.control != Control::None) return;
    auto& engine = app_.engine();
    engine.primary_button();
    const auto* scene = engine.scene();
    if (scene == nullptr) return;
    auto* target = pointer_target(*scene, p);
    if (auto* button = button_at_or_above(target); button != nullptr && !second_half) pointer_.button = button->handle();
    if (auto* receiver = drag_receiver_at_or_above(target)) pointer_.drag_target = receiver->handle();
}

void Input::move(platform::Vector2 p, float pixels_per_unit) {
    if (!pointer_.down) return;
    const platform::Vector2 delta{p.x - pointer_.position.x, p.y - pointer_.position.y};
    pointer_.position = p;
    if (pointer_.control != Control::None) return;
    if (!pointer_.dragging) {
        const float moved = std::hypot(p.x - pointer_.start.x, p.y - pointer_.start.y);
        if (moved * pixels_per_unit < drag_threshold) return;
        auto* receiver = node(pointer_.drag_target);
        if (receiver == nullptr) return;
        pointer_.dragging = true;
        app_.engine().begin_drag(*receiver, {p, delta});
        // The movement so far is the first drag's.
        pointer_.pending = {p.x - pointer_.start.x, p.y - pointer_.start.y};
        return;
    }
    pointer_.pending.x += delta.x;
    pointer_.pending.y += delta.y;
}

void Input::before_frame() {
    if (!pointer_.dragging || (pointer_.pending.x == 0.0F && pointer_.pending.y == 0.0F)) return;
    if (auto* receiver = node(pointer_.drag_target)) app_.engine().drag(*receiver, {pointer_.position, pointer_.pending});
    pointer_.pending = {};
}

void Input::up(platform::Vector2 p) {
    if (!pointer_.down) return;
    if (pointer_.control != Control::None) {
        if (panels_.control_at(p, adverts()) == pointer_.control) act(pointer_.control);
    } else if (pointer_.dragging) {
        before_frame();
    } else if (auto* pressed = node(pointer_.button); pressed != nullptr && screen() == pointer_.began_on) {
        // A click: released over the button it was pressed on.
        auto* released = button_at_or_above(pointer_target(*app_.engine().scene(), p));
        if (released == pressed) {
            app_.engine().press(*pressed);
            series_pressed_ = true;
        }
    }
    pointer_.down = false;
    pointer_.dragging = false;
}

void Input::back() {
    if (panels_.share_sheet_open()) {
        panels_.close_share_sheet();
        return;
    }
    const auto shown = adverts();
    if (shown.showing) {
        // As on a phone, the back key closes a full-screen advert only once
        // it may be closed.
        if (shown.can_close) app_.platform().close();
        return;
    }
    app_.engine().back_key();
}

void Input::act(Control c) {
    switch (c) {
        case Control::BannerClick:
        case Control::AdvertClick: app_.platform().click(); break;
        case Control::AdvertClose: app_.platform().close(); break;
        case Control::ShareClose: panels_.close_share_sheet(); break;
        default: break;
    }
}

}  // namespace hosts::desktop
