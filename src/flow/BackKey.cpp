#include "flow/BackKey.hpp"

#include "platform/app_services.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"

bool back_key_pressed() {
    auto& app = platform::app();
    const auto kind = app.platform_kind();
    // Only phones have the key; the desktop editor stands in with Escape.
    if (kind != platform::PlatformKind::Android && kind != platform::PlatformKind::DesktopEditor) return false;
    return app.back_key_down();
}

void BackKey::on_frame() {
    if (!back_key_pressed()) return;
    for (auto* object : buttons) {
        if (object == nullptr || !object->active_in_hierarchy()) continue;
        auto* button = object->find_button();
        if (button == nullptr) continue;
        button->press();
        return;  // one press per key: the next Back is on the screen it leads to
    }
}

namespace {
const platform::Registration<BackKey> registration{"BackKey", [](auto& t) { t.field("buttons", &BackKey::buttons); }};
}  // namespace
