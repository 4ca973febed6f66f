#include "presenters/ScrollImage.hpp"

#include "platform/registry.hpp"

namespace {

constexpr float kUpperBound = 300.0F;
constexpr float kLowerBound = -250.0F;
constexpr float kImageStep = 7.0F;
constexpr float kTextStep = 20.0F;

void move_up(platform::ImageView& element, float by) {
    auto position = element.local_position();
    position.y += by;
    element.set_local_position(position);
}

}  // namespace

void ScrollImage::OnBeginDrag(const platform::PointerEvent& /*event*/) {}

// The bounds are tested before the step, so the picture may end one step past
// them; a drag with no vertical movement counts as downward.
void ScrollImage::OnDrag(const platform::PointerEvent& event) {
    if (image == nullptr) return;
    const float y = image->local_position().y;
    int direction = 0;
    if (event.delta.y > 0.0F) {
        if (y < kUpperBound) direction = 1;
    } else if (y > kLowerBound) {
        direction = -1;
    }
    if (direction == 0) return;
    move_up(*image, static_cast<float>(direction) * kImageStep);
    if (text != nullptr) move_up(*text, static_cast<float>(direction) * kTextStep);
}

namespace {
const platform::Registration<ScrollImage> registration{"ScrollImage", [](auto& t) {
    t.field("image", &ScrollImage::image);
    t.field("text", &ScrollImage::text);
}};
}  // namespace
