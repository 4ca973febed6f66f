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

void backAndroid1::NotAd(platform::UiObject* scene) { switch_to(scene); }

namespace {

const platform::Registration<backAndroid1> registration{"backAndroid1", [](auto& t) {
    t.field("NumberScene", &backAndroid1::NumberScene);
    ScreenSlots::describe_slots(t);
    t.operation("NotAd", &backAndroid1::NotAd);
}};

}  // namespace
