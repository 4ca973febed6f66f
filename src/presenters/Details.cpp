#include "presenters/Details.hpp"

#include <initializer_list>
#include <iterator>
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

}  // namespace

void SetAbout1::on_enable() {
    const auto* addon = C::addon(SelectMod::MOD);
    if (addon == nullptr) return;
    // In the language of the moment, following a later change of it.
    if (AboutMode1 != nullptr) AboutMode1->set_text_key(addon->paragraphs.at(0));
    if (AboutMode2 != nullptr) AboutMode2->set_text_key(addon->paragraphs.at(1));
}

void SetScreen::on_enable() {
    // The screenshot pairs in the order of the table's add-ons.
    const std::pair<platform::ImageView*, platform::ImageView*> pairs[] = {{one, two}, {one1, two1}, {one2, two2}};
    for (const auto& [first, second] : pairs) {
        set_shown(first, false);
        set_shown(second, false);
    }
    const int mod = SelectMod::MOD;
    if (C::addon(mod) == nullptr || mod > static_cast<int>(std::size(pairs))) return;
    set_shown(pairs[mod - 1].first, true);
    set_shown(pairs[mod - 1].second, true);
}

// The skins' preview is the fourth image, where the scenes put it.
void Select1024::on_enable() {
    const int mod = SelectMod::MOD;
    show_only({a1024, b1024, c1024, d1024}, mod == SelectMod::kSkinsPreview ? 4 : mod);
}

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
