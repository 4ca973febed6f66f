#include "presenters/Details.hpp"

#include <array>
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

}  // namespace

void SetAbout1::on_enable() {
    const auto* addon = C::addon(SelectMod::MOD);
    if (addon == nullptr) return;
    // In the language of the moment, following a later change of it.
    if (AboutMode1 != nullptr) AboutMode1->set_text_key(addon->paragraphs.at(0));
    if (AboutMode2 != nullptr) AboutMode2->set_text_key(addon->paragraphs.at(1));
}

void SetScreen::on_enable() {
    const std::pair<platform::ImageView*, platform::ImageView*> pairs[] = {{one, two}, {one1, two1}, {one2, two2}};
    for (const auto& [first, second] : pairs) {
        set_shown(first, false);
        set_shown(second, false);
    }
    const int mod = SelectMod::MOD;
    const auto* addon = C::addon(mod);
    if (addon == nullptr) return;
    const auto& [first, second] = pairs[mod <= static_cast<int>(std::size(pairs)) ? mod - 1 : 0];
    for (auto [image, picture] : {std::pair{first, 0}, std::pair{second, 1}}) {
        if (image == nullptr) continue;
        image->set_picture(addon->screenshots.at(picture));
        set_shown(image, true);
    }
}

namespace {

const std::string& value_of(const platform::CatalogueAddon& addon, Select1024::Role role) {
    switch (role) {
        case Select1024::Role::Installed: return addon.installed;
        case Select1024::Role::Preview: return addon.preview;
        case Select1024::Role::FirstScreenshot: return addon.screenshots.at(0);
        case Select1024::Role::SecondScreenshot: return addon.screenshots.at(1);
        case Select1024::Role::Scroll: return addon.scroll;
    }
    return addon.preview;
}

// What in `slot` shows one of `addon`'s pictures or its installed page's
// words, and which. A picture the table gives two roles (a preview that is
// also the scrolled picture) is taken as the first of them.
std::vector<Select1024::Painted> painted_in(platform::ImageView* slot, const platform::CatalogueAddon* addon) {
    using Role = Select1024::Role;
    std::vector<Select1024::Painted> out;
    if (slot == nullptr || addon == nullptr) return out;
    slot->object().for_each_object([&](platform::UiObject& object) {
        if (auto* text = object.find_text(); text != nullptr && !text->text_key().empty() &&
                                             text->text_key() == addon->installed)
            out.push_back({nullptr, text, Role::Installed});
        auto* image = object.find_image();
        if (image == nullptr || image->shown_picture().empty()) return;
        for (const auto role : {Role::Preview, Role::FirstScreenshot, Role::SecondScreenshot, Role::Scroll}) {
            if (image->shown_picture() == value_of(*addon, role)) {
                out.push_back({image, nullptr, role});
                return;
            }
        }
    });
    return out;
}

}  // namespace

void Select1024::on_enable() {
    const std::array<platform::ImageView*, 4> images{a1024, b1024, c1024, d1024};
    if (painted_.empty()) {
        // Read before the first repaint, while each shows what the scene drew.
        for (std::size_t i = 0; i < images.size(); ++i)
            painted_.push_back(painted_in(images[i], C::addon(static_cast<int>(i) + 1)));
        if (a1024 != nullptr)
            a1024->object().for_each_object([this](platform::UiObject& object) {
                if (auto* image = object.find_image()) first_at_start_.emplace_back(image, image->local_position());
            });
    }
    for (auto* image : images) set_shown(image, false);
    const int mod = SelectMod::MOD;
    // The skins' preview is the fourth image, where the scenes put it.
    if (mod == SelectMod::kSkinsPreview) return set_shown(d1024, true);
    const auto* addon = C::addon(mod);
    if (addon == nullptr) return;
    const bool own = mod <= static_cast<int>(images.size()) && images[mod - 1] != nullptr;
    const std::size_t slot = own ? static_cast<std::size_t>(mod - 1) : 0;
    for (const auto& [image, text, role] : painted_[slot]) {
        if (image != nullptr) image->set_picture(value_of(*addon, role));
        if (text != nullptr) text->set_text_key(value_of(*addon, role));
    }
    if (slot == 0 && first_shows_ != mod) {
        for (const auto& [image, position] : first_at_start_)
            if (image->local_position() != position) image->set_local_position(position);
        first_shows_ = mod;
    }
    set_shown(images[slot], true);
}

void SetSkinImage::on_enable() {
    const std::array<platform::ImageView*, 6> images{one, one1, one2, one3, one4, one5};
    for (auto* image : images) set_shown(image, false);
    const int number = SelectMod::skinDown;
    const auto* skin = C::skin(number);
    if (skin == nullptr) return;
    // A skin beyond the scene's six images is shown in the first one.
    const bool own = number <= static_cast<int>(images.size()) && images[number - 1] != nullptr;
    auto* image = images[own ? static_cast<std::size_t>(number - 1) : 0];
    if (image == nullptr) return;
    if (!skin->pictures.empty()) image->set_picture(skin->pictures.front());
    set_shown(image, true);
}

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
