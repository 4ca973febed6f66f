#pragma once
// Drags a picture up and down within a fixed range, one fixed step per drag
// event whatever distance the pointer covered; a companion element follows at
// a larger step.

#include "platform/component.hpp"
#include "platform/ui.hpp"

class ScrollImage : public platform::Component, public platform::DragHandler {
public:
    platform::ImageView* image = nullptr;  // the bounded picture
    platform::ImageView* text = nullptr;   // moves with it, unbounded

    void OnBeginDrag(const platform::PointerEvent& event) override;
    void OnDrag(const platform::PointerEvent& event) override;
};
