#pragma once
// Theme colours and add-on titles. Titles are always the English ones, whatever
// the device's language.

#include <vector>

#include "platform/component.hpp"
#include "platform/ui.hpp"

// Colours button titles, buttons and the loading images with the catalogue's
// theme colours, once, when it starts. Empty list entries are skipped.
class SetGameName : public platform::Component {
public:
    platform::ImageView* Loading = nullptr;
    std::vector<platform::ImageView*> buttons;
    std::vector<platform::TextLabel*> buttonsText;
    std::vector<platform::UiObject*> buttonsText1;

    void on_start() override;
};

// The three add-on titles on the selection screen, each behind its display
// switch; once, when it starts.
class SetSelectModName : public platform::Component {
public:
    platform::TextLabel* Name1 = nullptr;
    platform::TextLabel* Name2 = nullptr;
    platform::TextLabel* Name3 = nullptr;

    void on_start() override;
};

namespace Tallowick::Ads {

// The selected add-on's title, every time its screen becomes active.
class SetSplashName : public platform::Component {
public:
    platform::TextLabel* Name = nullptr;

    void on_enable() override;
};

}  // namespace Tallowick::Ads
