#pragma once
// How far the user has turned the player model on the skin card: yaw with a
// horizontal drag, a limited pitch with a vertical one, then an eased return
// to rest once let go. A turn held from the console stays where it is put.
// The host asks for frames only while moving() is true, so a card at rest
// costs nothing.

#include "runtime/clock.hpp"
#include "runtime/skin_model.hpp"

namespace runtime {

class SkinTurn {
public:
    // Degrees per canvas unit dragged: across the card's width (330 units),
    // half a turn.
    static constexpr float kDegreesPerUnit = 180.0F / 330.0F;
    // How long the return to rest takes from wherever it starts.
    static constexpr Nanos kReturn{450'000'000};

    // A drag on the card began, moved by (dx, dy) canvas units (y upward),
    // and ended. `mirrored`: the layout runs from the right, where a drag's
    // canvas dx is the user's movement reversed; the model is not mirrored,
    // so it turns the way the pointer went.
    void grab();
    void drag(float dx, float dy, bool mirrored = false);
    // `now`: when it was let go, on the host's clock; the return runs from then.
    void release(Nanos now);
    // Puts the model at `yaw` degrees (pitch 0) and holds it there.
    void hold(float yaw);
    // Moves the return on to `now`.
    void update(Nanos now);

    // Dragged or on its way back: each frame may look different.
    bool moving() const { return grabbed_ || returning_; }
    // On its way back: it needs frames of its own (a drag brings its own).
    bool returning() const { return returning_; }
    bool at_rest() const { return yaw_ == 0.0F && pitch_ == 0.0F; }
    float yaw() const { return yaw_; }
    float pitch() const { return pitch_; }
    // The pose of the card's front view, or of its back view (half a turn on).
    SkinPose pose(bool back) const { return turning_pose(yaw_, pitch_, back); }

private:
    float yaw_ = 0.0F;
    float pitch_ = 0.0F;
    bool grabbed_ = false;
    bool returning_ = false;
    Nanos return_start_{0};
    float from_yaw_ = 0.0F;
    float from_pitch_ = 0.0F;
};

}  // namespace runtime
