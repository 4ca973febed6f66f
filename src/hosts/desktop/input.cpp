#include "hosts/desktop/input.hpp"

#include <cmath>
#include <cstdlib>

#include "hosts/desktop/canvas.hpp"

namespace hosts::desktop {

namespace {
// Drags per arrow key and per notch of the wheel: what scrolls moves a fixed
// step per drag, whatever its length.
constexpr int kKeySteps = 6;
constexpr int kWheelSteps = 4;

bool is_skin_view(const platform::CatalogueTable& catalogue, const runtime::Node& n) {
    return n.active_in_hierarchy() && n.image && runtime::skin_view_picture(catalogue, n.image->picture).has_value();
}

// The skin card under the pointer: a view of the model, or the card that
// holds one.
bool on_skin_card(const platform::CatalogueTable& catalogue, const runtime::Node* target) {
    for (const runtime::Node* n = target; n != nullptr; n = n->parent()) {
        if (is_skin_view(catalogue, *n)) return true;
        for (const auto& child : n->children())
            if (is_skin_view(catalogue, *child)) return true;
        if (n->image) return false;  // the first picture under the pointer decides
    }
    return false;
}
}  // namespace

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
    // The pointer is in use: the ring goes until the next key.
    focus_.hide();
    cancel();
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
    if (auto* button = button_at_or_above(target); button != nullptr && !second_half) {
        pointer_.button = button->handle();
        pointer_.held = pointer_.button;
    }
    if (auto* receiver = drag_receiver_at_or_above(target))
        pointer_.drag_target = receiver->handle();
    else
        pointer_.turns_model = on_skin_card(app_.platform().catalogue(), target);
}

void Input::move(platform::Vector2 p, float pixels_per_unit) {
    if (!pointer_.down) return;
    const platform::Vector2 delta{p.x - pointer_.position.x, p.y - pointer_.position.y};
    pointer_.position = p;
    if (pointer_.control != Control::None) return;
    if (auto* pressed = node(pointer_.button)) {
        const bool over = button_at_or_above(pointer_target(*app_.engine().scene(), p)) == pressed;
        pointer_.held = over && !pointer_.dragging ? pointer_.button : runtime::Handle{};
    }
    if (!pointer_.dragging) {
        const float moved = std::hypot(p.x - pointer_.start.x, p.y - pointer_.start.y);
        if (moved * pixels_per_unit < drag_threshold) return;
        if (pointer_.turns_model) {
            pointer_.dragging = true;
            pointer_.held = {};
            app_.skin_turn().grab();
            pointer_.pending = {p.x - pointer_.start.x, p.y - pointer_.start.y};
            return;
        }
        auto* receiver = node(pointer_.drag_target);
        if (receiver == nullptr) return;
        pointer_.dragging = true;
        pointer_.held = {};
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
    if (pointer_.turns_model) {
        app_.skin_turn().drag(pointer_.pending.x, pointer_.pending.y, app_.engine().language().right_to_left);
        pointer_.pending = {};
        return;
    }
    if (auto* receiver = node(pointer_.drag_target)) app_.engine().drag(*receiver, {pointer_.position, pointer_.pending});
    pointer_.pending = {};
}

void Input::up(platform::Vector2 p) {
    if (!pointer_.down) return;
    if (pointer_.control != Control::None) {
        if (panels_.control_at(p, adverts()) == pointer_.control) act(pointer_.control);
    } else if (pointer_.dragging) {
        before_frame();
        if (pointer_.turns_model) app_.skin_turn().release(app_.now());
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
    pointer_.held = {};
}

void Input::cancel() {
    // A turn in progress goes back to rest, as when released.
    if (pointer_.dragging && pointer_.turns_model) app_.skin_turn().release(app_.now());
    pointer_ = {};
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

std::vector<Focusable> Input::targets() const {
    return keyboard_targets(app_.engine().scene(), panels_, adverts(), app_.engine().language().right_to_left);
}

std::optional<Box> Input::focus_ring() const {
    if (!focus_.shown()) return std::nullopt;
    const auto f = focus_.current(targets());
    if (!f) return std::nullopt;
    return f->box;
}

Control Input::focused_control() const {
    const auto f = focus_.current(targets());
    return f ? f->control : Control::None;
}

void Input::key(Key k) {
    const auto list = targets();
    const bool mirrored = app_.engine().language().right_to_left;
    switch (k) {
        case Key::Next: focus_.step(list, true); break;
        case Key::Previous: focus_.step(list, false); break;
        // Left and Right as the user sees them: mirrored, the row runs from
        // the right, so Left goes on toward its end.
        case Key::Left: focus_.along_row(list, mirrored); break;
        case Key::Right: focus_.along_row(list, !mirrored); break;
        case Key::Press: {
            const auto f = focus_.current(list);
            if (!f) {
                focus_.step(list, true);
                break;
            }
            if (f->control != Control::None) {
                act(f->control);
            } else if (auto* button = node(f->button)) {
                app_.engine().press(*button);
            }
            break;
        }
        case Key::Up:
        case Key::Down: {
            // What the focused button lies in, else the first thing of the
            // screen that scrolls.
            runtime::Node* receiver = nullptr;
            if (const auto f = focus_.current(list)) receiver = drag_receiver_at_or_above(node(f->button));
            const auto* scene = app_.engine().scene();
            if (receiver == nullptr && scene != nullptr && list.empty() == false && !panels_.asking()) {
                scene->for_each_node([&receiver](runtime::Node& n) {
                    if (receiver == nullptr && n.receives_drags && n.active_in_hierarchy()) receiver = &n;
                });
            }
            if (receiver != nullptr) {
                const Box b = box_of(*receiver);
                scroll(receiver, {b.x, b.y}, k == Key::Down ? kKeySteps : -kKeySteps);
            }
            break;
        }
    }
}

void Input::wheel(platform::Vector2 p, int notches) {
    const auto* scene = app_.engine().scene();
    if (scene == nullptr || notches == 0 || panels_.control_at(p, adverts()) != Control::None) return;
    runtime::Node* receiver = drag_receiver_at_or_above(pointer_target(*scene, p));
    if (receiver == nullptr) {
        scene->for_each_node([&receiver](runtime::Node& n) {
            if (receiver == nullptr && n.receives_drags && n.active_in_hierarchy()) receiver = &n;
        });
    }
    // The wheel turned down shows what lies further down: content moves up.
    if (receiver != nullptr) scroll(receiver, p, -notches * kWheelSteps);
}

void Input::scroll(runtime::Node* receiver, platform::Vector2 at, int steps) {
    auto& engine = app_.engine();
    engine.begin_drag(*receiver, {at, {0.0F, 0.0F}});
    const float dy = steps > 0 ? 1.0F : -1.0F;
    for (int i = 0; i < std::abs(steps); ++i) engine.drag(*receiver, {at, {0.0F, dy}});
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
