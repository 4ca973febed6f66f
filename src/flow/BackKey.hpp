#pragma once
// The device's back key as the visible screen's own Back button: it presses
// the first of `buttons` that is on screen, so the key and the button on the
// screen always lead to the same place and reset the same things. The scene
// lists overlays first (the rating prompt's Not now), then each screen's Back.

#include <vector>

#include "platform/component.hpp"
#include "platform/ui.hpp"

// The back key went down in this frame, on a platform that has one.
bool back_key_pressed();

class BackKey : public platform::Component, public platform::PerFrame {
public:
    std::vector<platform::UiObject*> buttons;  // set in the scene, in order of precedence

    void on_frame() override;
};
