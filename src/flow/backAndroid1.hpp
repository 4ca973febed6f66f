#pragma once
// The device's back key: a plain switch to one fixed screen, without an advert.

#include "flow/ScreenSlots.hpp"
#include "platform/component.hpp"
#include "platform/ui.hpp"

class backAndroid1 : public platform::Component, public platform::PerFrame, public ScreenSlots {
public:
    // Fields set in the scene: the back key's target and this component's own
    // slot list, independent of Controller's.
    platform::UiObject* NumberScene = nullptr;

    void on_frame() override;
    void NotAd(platform::UiObject* scene);
};
