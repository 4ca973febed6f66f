#pragma once
// The pointer and the back key, as a phone delivers them to the app: a press
// released over the same button clicks it; a press that moves becomes a drag
// of the object under it, with one drag event per frame carrying the
// movement since the last; the host's panels (adverts, share sheet) take
// what lands on them first. Positions are in canvas units, y upward. A drag
// on the skin card (one of its views, or the card around them) turns the
// player model instead, and lets it go back to rest when released.
//
// A press acts only on the screen it began on: released after the screen has
// changed (another slot, a prompt over it, another scene) it presses nothing,
// and the second half of a double click presses nothing when the first half
// pressed a button or the screen has changed since, so the click that opens a
// screen never carries onto what opens under it.

#include <functional>
#include <vector>

#include <optional>

#include "hosts/shared/app_host.hpp"
#include "hosts/desktop/focus.hpp"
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
    // `clicks`: 2 or more for the later presses of a double click.
    void down(platform::Vector2 p, int clicks = 1);
    void move(platform::Vector2 p, float pixels_per_unit);
    void up(platform::Vector2 p);
    // Escape, the mouse's back button, a phone's back key.
    void back();
    // The keyboard: Tab and Shift+Tab move the focus through the screen's
    // buttons, Enter and Space press the focused one, Left and Right move
    // within its row (as the row reads), Up and Down scroll what scrolls.
    enum class Key { Next, Previous, Press, Left, Right, Up, Down };
    void key(Key k);
    // The wheel at `p`: `notches` up (positive) or down scroll what lies
    // under the pointer, or what the screen has to scroll.
    void wheel(platform::Vector2 p, int notches);
    // Where the focus ring goes, if it shows: on what has the focus now.
    std::optional<Box> focus_ring() const;
    // The panel control that has the focus, if one has.
    Control focused_control() const;
    // Hands the movement gathered since the last frame to the app; call it
    // just before each frame.
    void before_frame();
    // Whether movement waits for the next frame.
    bool has_pending() const {
        return pointer_.dragging && (pointer_.pending.x != 0.0F || pointer_.pending.y != 0.0F);
    }
    // The button held down under the pointer, which a release there would
    // click: drawn pressed. None while dragging or once the pointer left it.
    runtime::Handle held() const { return pointer_.held; }
    // Forgets a press in progress (a dialog took over).
    void cancel();

private:
    // The node while it lives: null once its scene has gone, even when the
    // new scene has a node of the same path.
    runtime::Node* node(runtime::Handle handle) const;
    local::AdvertView adverts() const { return on_screen_ ? on_screen_() : app_.platform().advert_view(); }
    void act(Control c);
    std::vector<Focusable> targets() const;
    // Moves what scrolls by `steps` drags, content upward when positive.
    void scroll(runtime::Node* receiver, platform::Vector2 at, int steps);
    // Which screen is up: the scene and its visible top-level objects.
    struct Screen {
        const runtime::Scene* scene = nullptr;
        std::vector<runtime::Handle> shown;
        bool operator==(const Screen&) const = default;
    };
    Screen screen() const;

    struct Pointer {
        bool down = false;
        Control control = Control::None;  // a panel's control pressed, if any
        runtime::Handle button;       // the button pressed, if any
        runtime::Handle held;         // that button while the pointer is on it
        runtime::Handle drag_target;  // who gets the drag, if anyone
        bool turns_model = false;     // on the skin card: a drag turns the model
        bool dragging = false;
        platform::Vector2 start;
        platform::Vector2 position;
        platform::Vector2 pending;  // movement not yet handed to the app
        Screen began_on;
    };

    AppHost& app_;
    Panels& panels_;
    std::function<local::AdvertView()> on_screen_;
    Pointer pointer_;
    // Of the clicks in a row (a double click): the screen the first began on,
    // and whether one of them pressed a button.
    Screen series_began_on_;
    bool series_pressed_ = false;
    KeyboardFocus focus_;
};

}  // namespace hosts::desktop
