#include "presenters/Details.hpp"

#include <initializer_list>
#include <string_view>
#include <utility>

#include "catalogue/SelectMod.hpp"
#include "catalogue/vorkelmodsstudioemberleaf.hpp"
#include "platform/registry.hpp"

namespace Tallowick::Ads {

namespace {

using C = vorkelmodsstudioemberleaf;

void set_shown(platform::ImageView* image, bool shown) {
    if (image != nullptr) image->object().set_active(shown);
}

// Hides every image in order, then shows the one at `selected` (1-based);
// any other value leaves them all hidden.
void show_only(std::initializer_list<platform::ImageView*> images, int selected) {
    for (auto* image : images) set_shown(image, false);
    int index = 1;
    for (auto* image : images) {
        if (index++ == selected) set_shown(image, true);
    }
}

// The text keys of the two paragraphs of add-on `mod` (1 to 3).
std::pair<std::string_view, std::string_view> paragraphs(int mod) {
    switch (mod) {
        case 1: return {C::AboutMode1, C::AboutMode1_2};
        case 2: return {C::AboutMode2, C::AboutMode2_2};
        default: return {C::AboutMode3, C::AboutMode3_2};
    }
}

}  // namespace

void SetAbout1::on_enable() {
    const int mod = SelectMod::MOD;
    if (mod < 1 || mod > 3) return;
    // In the language of the moment, following a later change of it.
    const auto [first, second] = paragraphs(mod);
    if (AboutMode1 != nullptr) AboutMode1->set_text_key(first);
    if (AboutMode2 != nullptr) AboutMode2->set_text_key(second);
}

void SetScreen::on_enable() {
    for (auto* image : {one, two, one1, two1, one2, two2}) set_shown(image, false);
    switch (SelectMod::MOD) {
        case 1: set_shown(one, true); set_shown(two, true); break;
        case 2: set_shown(one1, true); set_shown(two1, true); break;
        case 3: set_shown(one2, true); set_shown(two2, true); break;
        default: break;
    }
}

void Select1024::on_enable() { show_only({a1024, b1024, c1024, d1024}, SelectMod::MOD); }

void SetSkinImage::on_enable() { show_only({one, one1, one2, one3, one4, one5}, SelectMod::skinDown); }

namespace {
const platform::Registration<SetAbout1> about1{"SetAbout1", [](auto& t) {
    t.field("AboutMode1", &SetAbout1::AboutMode1);
    t.field("AboutMode2", &SetAbout1::AboutMode2);
}};
const platform::Registration<SetScreen> screen{"SetScreen", [](auto& t) {
    t.field("one", &SetScreen::one);
    t.field("one1", &SetScreen::one1);
    t.field("one2", &SetScreen::one2);
    t.field("two", &SetScreen::two);
    t.field("two1", &SetScreen::two1);
    t.field("two2", &SetScreen::two2);
}};
const platform::Registration<Select1024> select1024{"Select1024", [](auto& t) {
    t.field("a1024", &Select1024::a1024);
    t.field("b1024", &Select1024::b1024);
    t.field("c1024", &Select1024::c1024);
    t.field("d1024", &Select1024::d1024);
}};
const platform::Registration<SetSkinImage> skin_image{"SetSkinImage", [](auto& t) {
    t.field("one", &SetSkinImage::one);
    t.field("one1", &SetSkinImage::one1);
    t.field("one2", &SetSkinImage::one2);
    t.field("one3", &SetSkinImage::one3);
    t.field("one4", &SetSkinImage::one4);
    t.field("one5", &SetSkinImage::one5);
}};
}  // namespace

}  // namespace Tallowick::Ads

namespace {
const platform::Registration<SetAbout2> about2{"SetAbout2", [](auto& t) { t.field("AboutMode", &SetAbout2::AboutMode); }};
const platform::Registration<SetAbout3> about3{"SetAbout3", [](auto& t) { t.field("AboutMode", &SetAbout3::AboutMode); }};
}  // namespace
