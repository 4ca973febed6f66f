#pragma once
// The main scene's eighteen full-screen slots, s1 … s18, as a component's
// scene sets them. A switch hides every slot, s1 first, then shows one object.
// Controller and backAndroid1 each hold a list of their own, bound in the
// scene under the same names.

#include <array>
#include <cstddef>
#include <string>

#include "platform/registry.hpp"
#include "platform/ui.hpp"

class ScreenSlots {
public:
    static constexpr std::size_t kCount = 18;

    platform::UiObject* s1 = nullptr;
    platform::UiObject* s2 = nullptr;
    platform::UiObject* s3 = nullptr;
    platform::UiObject* s4 = nullptr;
    platform::UiObject* s5 = nullptr;
    platform::UiObject* s6 = nullptr;
    platform::UiObject* s7 = nullptr;
    platform::UiObject* s8 = nullptr;
    platform::UiObject* s9 = nullptr;
    platform::UiObject* s10 = nullptr;
    platform::UiObject* s11 = nullptr;
    platform::UiObject* s12 = nullptr;
    platform::UiObject* s13 = nullptr;
    platform::UiObject* s14 = nullptr;
    platform::UiObject* s15 = nullptr;
    platform::UiObject* s16 = nullptr;
    platform::UiObject* s17 = nullptr;
    platform::UiObject* s18 = nullptr;

    // s1 first; a slot the scene left unset is null.
    std::array<platform::UiObject*, kCount> slots() const;
    // The scene is expected to set every slot; an unset one is skipped rather
    // than taking the app down.
    void hide_slots() const;
    // hide_slots, then shows `scene`, which need not be one of the slots.
    void switch_to(platform::UiObject* scene) const;

    // Offers s1 … s18 as fields of the component `T` that holds them.
    template <class T>
    static void describe_slots(platform::TypeBuilder<T>& t) {
        for (std::size_t i = 0; i < kCount; ++i)
            t.template field<platform::UiObject*>("s" + std::to_string(i + 1), kMembers[i]);
    }

private:
    static constexpr std::array<platform::UiObject* ScreenSlots::*, kCount> kMembers{
        &ScreenSlots::s1,  &ScreenSlots::s2,  &ScreenSlots::s3,  &ScreenSlots::s4,  &ScreenSlots::s5,
        &ScreenSlots::s6,  &ScreenSlots::s7,  &ScreenSlots::s8,  &ScreenSlots::s9,  &ScreenSlots::s10,
        &ScreenSlots::s11, &ScreenSlots::s12, &ScreenSlots::s13, &ScreenSlots::s14, &ScreenSlots::s15,
        &ScreenSlots::s16, &ScreenSlots::s17, &ScreenSlots::s18};
};
