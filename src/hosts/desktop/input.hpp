#pragma once
// The pointer and the back key, as a phone delivers them to the app: a press
// released over the same button clicks it; a press that moves becomes a drag
// of the object under it, with one drag event per frame carrying the
// movement since the last; the host's panels (adverts, share sheet) take
// what lands on them first. Positions are in canvas units, y upward.

#include <functional>

#include "hosts/console/app_host.hpp"
#include "hosts/desktop/panels.hpp"

namespace hosts::desktop {

class Input {
public:
    // How far, in output pixels, a press moves before it becomes a drag.
    static constexpr float drag_threshold = 6.0F;

    Input(AppHost& app, Panels& panels) : app_(app), panels_(panels) {}

    // What the adverts look like on screen, which a press is judged by: the
    // window's last picture, not the SDK's newer state that the user has not
    // seen yet. Unset: the SDK's state.
    void set_screen(std::function<local::AdvertView()> on_screen) { on_screen_ = std::move(on_screen); }

    // `pixels_per_unit`: the output's scale, for the drag threshold.
    void down(platform::Vector2 p);
    void move(platform::Vector2 p, float pixels_per_unit);
    void up(platform::Vector2 p);
    // Escape, the mouse's back button, a phone's back key.
    void back();
    // Hands the movement gathered since the last frame to the app; call it
    // just before each frame.
    void before_frame();
    // Whether movement waits for the next frame.
    bool has_pending() const {
        return pointer_.dragging && (pointer_.pending.x != 0.0F || pointer_.pending.y != 0.0F);
    }
    // Forgets a press in progress (a dialog took over).
    void cancel() { pointer_ = {}; }

private:
    // The node while it lives: null once its scene has gone, even when the
    // new scene has a node of the same path.
    runtime::Node* node(runtime::Handle handle) const;
    local::AdvertView adverts() const { return on_screen_ ? on_screen_() : app_.platform().advert_view(); }
    void act(Control c);

    struct Pointer {
        bool down = false;
        Control control = Control::None;  // a panel's control pressed, if any
        runtime::Handle button;       // the button pressed, if any
        runtime::Handle drag_target;  // who gets the drag, if anyone
        bool dragging = false;
        platform::Vector2 start;
        platform::Vector2 position;
        platform::Vector2 pending;  // movement not yet handed to the app
    };

    AppHost& app_;
    Panels& panels_;
    std::function<local::AdvertView()> on_screen_;
    Pointer pointer_;
};

}  // namespace hosts::desktop
