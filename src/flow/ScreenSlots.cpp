#include "flow/ScreenSlots.hpp"

std::array<platform::UiObject*, ScreenSlots::kCount> ScreenSlots::slots() const {
    std::array<platform::UiObject*, kCount> out{};
    for (std::size_t i = 0; i < kCount; ++i) out[i] = this->*kMembers[i];
    return out;
}

void ScreenSlots::hide_slots() const {
    for (auto* slot : slots()) {
        if (slot != nullptr) slot->hide();
    }
}

void ScreenSlots::switch_to(platform::UiObject* scene) const {
    hide_slots();
    if (scene != nullptr) scene->show();
}
