#include "flow/backAndroid1.hpp"

#include "platform/app_services.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"

void backAndroid1::on_frame() {
    auto& app = platform::app();
    const auto kind = app.platform_kind();
    // Only phones have a back key; the desktop editor stands in with Escape.
    if (kind != platform::PlatformKind::Android && kind != platform::PlatformKind::DesktopEditor) return;
    if (!app.back_key_down()) return;
    NotAd(NumberScene);
}

void backAndroid1::NotAd(platform::UiObject* scene) {
    for (auto* slot : {s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11, s12, s13, s14, s15, s16, s17, s18}) {
        if (slot != nullptr) slot->hide();
    }
    if (scene != nullptr) scene->show();
}

namespace {

const platform::Registration<backAndroid1> registration{"backAndroid1", [](auto& t) {
    t.field("NumberScene", &backAndroid1::NumberScene);
    t.field("s1", &backAndroid1::s1);
    t.field("s2", &backAndroid1::s2);
    t.field("s3", &backAndroid1::s3);
    t.field("s4", &backAndroid1::s4);
    t.field("s5", &backAndroid1::s5);
    t.field("s6", &backAndroid1::s6);
    t.field("s7", &backAndroid1::s7);
    t.field("s8", &backAndroid1::s8);
    t.field("s9", &backAndroid1::s9);
    t.field("s10", &backAndroid1::s10);
    t.field("s11", &backAndroid1::s11);
    t.field("s12", &backAndroid1::s12);
    t.field("s13", &backAndroid1::s13);
    t.field("s14", &backAndroid1::s14);
    t.field("s15", &backAndroid1::s15);
    t.field("s16", &backAndroid1::s16);
    t.field("s17", &backAndroid1::s17);
    t.field("s18", &backAndroid1::s18);
    t.operation("NotAd", &backAndroid1::NotAd);
}};

}  // namespace
