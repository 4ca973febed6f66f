#pragma once
// Presenters of the add-on and skin detail screens. Each fills its screen
// from the selection every time the screen becomes active, so the selection
// must be made before the screen is shown. Unset fields are skipped.

#include "platform/component.hpp"
#include "platform/ui.hpp"

namespace Tallowick::Ads {

// The selected add-on's two description paragraphs, in the device's language.
class SetAbout1 : public platform::Component {
public:
    platform::TextLabel* AboutMode1 = nullptr;
    platform::TextLabel* AboutMode2 = nullptr;
    void on_enable() override;
};

// The selected add-on's pair of screenshots.
class SetScreen : public platform::Component {
public:
    platform::ImageView* one = nullptr;
    platform::ImageView* one1 = nullptr;
    platform::ImageView* one2 = nullptr;
    platform::ImageView* two = nullptr;
    platform::ImageView* two1 = nullptr;
    platform::ImageView* two2 = nullptr;
    void on_enable() override;
};

// One of four large images, by MOD.
class Select1024 : public platform::Component {
public:
    platform::ImageView* a1024 = nullptr;
    platform::ImageView* b1024 = nullptr;
    platform::ImageView* c1024 = nullptr;
    platform::ImageView* d1024 = nullptr;
    void on_enable() override;
};

// The picture of the selected skin (skinDown, not the back target SKIN).
class SetSkinImage : public platform::Component {
public:
    platform::ImageView* one = nullptr;
    platform::ImageView* one1 = nullptr;
    platform::ImageView* one2 = nullptr;
    platform::ImageView* one3 = nullptr;
    platform::ImageView* one4 = nullptr;
    platform::ImageView* one5 = nullptr;
    void on_enable() override;
};

}  // namespace Tallowick::Ads

// Hold a label that the scene fills; no code touches it.
class SetAbout2 : public platform::Component {
public:
    platform::TextLabel* AboutMode = nullptr;
};

class SetAbout3 : public platform::Component {
public:
    platform::TextLabel* AboutMode = nullptr;
};
