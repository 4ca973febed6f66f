#include "presenters/Titles.hpp"

#include <optional>
#include <string_view>

#include "catalogue/SelectMod.hpp"
#include "catalogue/vorkelmodsstudioemberleaf.hpp"
#include "platform/app_services.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"

namespace {

using C = vorkelmodsstudioemberleaf;

std::optional<platform::Color> parse(std::string_view text) { return platform::app().parse_html_color(text); }

void set_image_color(platform::UiObject* object, platform::Color color) {
    if (object == nullptr) return;
    if (auto* image = object->find_image()) image->set_color(color);
}

// The title of add-on `number` of the table, behind its display switch.
void set_title(platform::TextLabel* label, std::string_view title_switch, int number) {
    const auto* addon = C::addon(number);
    if (label != nullptr && addon != nullptr && title_switch == "1") label->set_text(addon->title);
}

}  // namespace

// Four independent steps: a colour that does not parse leaves out its own step
// only, and the elements it would have coloured keep the scene's colours.
void SetGameName::on_start() {
    if (const auto title = parse(C::ButtonTitleColor)) {
        for (auto* entry : buttonsText) {
            if (entry == nullptr) continue;
            if (auto* text = entry->object().find_text())
                text->set_color(*title);
            else
                set_image_color(&entry->object(), *title);
        }
    }
    if (const auto bar = parse(C::LoadingBar)) {
        for (auto* image : buttons) {
            if (image != nullptr) image->set_color(*bar);
        }
    }
    if (Loading != nullptr) {
        if (const auto back = parse(C::LoadingBack)) set_image_color(&Loading->object(), *back);
    }
    if (const auto back = parse(C::LoadingBack)) {
        for (auto* object : buttonsText1) set_image_color(object, *back);
    }
}

void SetSelectModName::on_start() {
    set_title(Name1, C::ModName1, 1);
    set_title(Name2, C::ModName2, 2);
    set_title(Name3, C::ModName3, 3);
}

namespace Tallowick::Ads {

void SetSplashName::on_enable() {
    const auto* addon = C::addon(SelectMod::MOD);
    if (Name != nullptr && addon != nullptr) Name->set_text(addon->title);
}

namespace {
const platform::Registration<SetSplashName> splash_name{"SetSplashName",
                                                        [](auto& t) { t.field("Name", &SetSplashName::Name); }};
}  // namespace

}  // namespace Tallowick::Ads

namespace {
const platform::Registration<SetGameName> game_name{"SetGameName", [](auto& t) {
    t.field("Loading", &SetGameName::Loading);
    t.field("buttons", &SetGameName::buttons);
    t.field("buttonsText", &SetGameName::buttonsText);
    t.field("buttonsText1", &SetGameName::buttonsText1);
}};
const platform::Registration<SetSelectModName> select_mod_name{"SetSelectModName", [](auto& t) {
    t.field("Name1", &SetSelectModName::Name1);
    t.field("Name2", &SetSelectModName::Name2);
    t.field("Name3", &SetSelectModName::Name3);
}};
}  // namespace
