#include "runtime/skin_turn.hpp"

#include <algorithm>
#include <cmath>

namespace runtime {

void SkinTurn::grab() {
    grabbed_ = true;
    returning_ = false;
}

void SkinTurn::drag(float dx, float dy, bool mirrored) {
    if (!grabbed_) grab();
    yaw_ += (mirrored ? -dx : dx) * kDegreesPerUnit;
    // Pulled down, the front goes down and the top comes toward the viewer.
    pitch_ = std::clamp(pitch_ - dy * kDegreesPerUnit, -kMaxPitch, kMaxPitch);
}

void SkinTurn::release(Nanos now) {
    if (!grabbed_) return;
    grabbed_ = false;
    // Back the short way: a model turned past half a turn goes on round.
    yaw_ = std::remainder(yaw_, 360.0F);
    from_yaw_ = yaw_;
    from_pitch_ = pitch_;
    returning_ = !at_rest();
    return_start_ = now;
}

void SkinTurn::hold(float yaw) {
    grabbed_ = false;
    returning_ = false;
    yaw_ = std::remainder(yaw, 360.0F);
    if (yaw_ == 0.0F) yaw_ = 0.0F;  // no negative zero in what `screen` says
    pitch_ = 0.0F;
}

void SkinTurn::update(Nanos now) {
    if (!returning_) return;
    const double t = std::clamp(static_cast<double>((now - return_start_).count()) / static_cast<double>(kReturn.count()),
                                0.0, 1.0);
    // Ease out: quick at first, settling gently.
    const auto left = static_cast<float>((1.0 - t) * (1.0 - t) * (1.0 - t));
    yaw_ = from_yaw_ * left;
    pitch_ = from_pitch_ * left;
    if (t >= 1.0) {
        yaw_ = 0.0F;
        pitch_ = 0.0F;
        returning_ = false;
    }
}

}  // namespace runtime
