#pragma once
// The device's back key: a plain switch to one fixed screen, without an advert.

#include "platform/component.hpp"
#include "platform/ui.hpp"

class backAndroid1 : public platform::Component, public platform::PerFrame {
public:
    // Fields set in the scene: the back key's target and this component's own
    // slot list, independent of Controller's.
    platform::UiObject* NumberScene = nullptr;
    platform::UiObject* s1 = nullptr;
    platform::UiObject* s2 = nullptr;
    platform::UiObject* s3 = nullptr;
    platform::UiObject* s4 = nullptr;
    platform::UiObject* s5 = nullptr;
    platform::UiObject* s6 = nullptr;
    platform::UiObject* s7 = nullptr;
    platform::UiObject* s8 = nullptr;
    platform::UiObject* s9 = nullptr;
    platform::UiObject* s10 = nullptr;
    platform::UiObject* s11 = nullptr;
    platform::UiObject* s12 = nullptr;
    platform::UiObject* s13 = nullptr;
    platform::UiObject* s14 = nullptr;
    platform::UiObject* s15 = nullptr;
    platform::UiObject* s16 = nullptr;
    platform::UiObject* s17 = nullptr;
    platform::UiObject* s18 = nullptr;

    void on_frame() override;
    void NotAd(platform::UiObject* scene);
};
