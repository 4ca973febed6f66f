#pragma once
// Presenters of the add-on and skin detail screens. Each fills its screen
// from the selection every time the screen becomes active, so the selection
// must be made before the screen is shown. Unset fields are skipped.

#include <utility>
#include <vector>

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

// The selected add-on's pair of screenshots, as its entry of the catalogue
// table names them: the first add-on's in one and two, the second's in one1
// and two1, the third's in one2 and two2, and any other add-on's in the first
// pair.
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

// One of four large images, by MOD: a1024 … d1024 are the first four
// add-ons' (d1024 also the skins' preview). An add-on whose image the scene
// does not give is shown in the first add-on's, and wherever that image, or
// an object inside it, shows one of the first add-on's pictures of the
// catalogue table (its preview, its scrolled picture, a screenshot) or its
// installed page's words, it shows the same of the add-on shown. Every
// add-on's own image shows its entry of the table in the same way.
class Select1024 : public platform::Component {
public:
    platform::ImageView* a1024 = nullptr;
    platform::ImageView* b1024 = nullptr;
    platform::ImageView* c1024 = nullptr;
    platform::ImageView* d1024 = nullptr;
    void on_enable() override;

    // Which of an add-on's pictures an image shows, or which of its texts a
    // label.
    enum class Role { Preview, FirstScreenshot, SecondScreenshot, Scroll, Installed };
    struct Painted {
        platform::ImageView* image;  // or
        platform::TextLabel* text;
        Role role;
    };

private:
    // For each of the four images, what in it shows its add-on's pictures
    // and words, as the scene had them before anything was repainted.
    std::vector<std::vector<Painted>> painted_;
    // Where the images in the first one stood before anything moved them
    // (a drag of its scrolled picture), and whose add-on it showed last: an
    // add-on shown in another's image starts where the scene put it.
    std::vector<std::pair<platform::ImageView*, platform::Vector3>> first_at_start_;
    int first_shows_ = 1;
};

// The picture of the selected skin (skinDown, not the back target SKIN), as
// the table names it; a skin beyond the six images is shown in the first.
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
