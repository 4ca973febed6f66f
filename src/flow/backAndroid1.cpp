#include "flow/backAndroid1.hpp"

#include "flow/BackKey.hpp"
#include "platform/registry.hpp"

void backAndroid1::on_frame() {
    if (back_key_pressed()) NotAd(NumberScene);
}

void backAndroid1::NotAd(platform::UiObject* scene) { switch_to(scene); }

namespace {

const platform::Registration<backAndroid1> registration{"backAndroid1", [](auto& t) {
    t.field("NumberScene", &backAndroid1::NumberScene);
    ScreenSlots::describe_slots(t);
    t.operation("NotAd", &backAndroid1::NotAd);
}};

}  // namespace
