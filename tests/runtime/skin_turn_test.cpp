// The turn of the skin card's model: what drags do to it, and its eased
// return to rest on a clock that only the test moves.

#include <gtest/gtest.h>

#include <cmath>

#include "runtime/skin_turn.hpp"

namespace {

using runtime::Nanos;
using runtime::SkinTurn;

constexpr float kUnitsPerDegree = 1.0F / SkinTurn::kDegreesPerUnit;

TEST(SkinTurn, DragsTurnAndTipItWithinTheirLimits) {
    struct Case {
        const char* what;
        float dx, dy;
        bool mirrored;
        float yaw, pitch;
    };
    const Case cases[] = {
        {"right turns the front to the right", 45 * kUnitsPerDegree, 0, false, 45, 0},
        {"left turns it the other way", -90 * kUnitsPerDegree, 0, false, -90, 0},
        {"down tips the head toward the viewer", 0, -10 * kUnitsPerDegree, false, 0, 10},
        {"far up stops at the pitch's limit", 0, 500 * kUnitsPerDegree, false, 0, -runtime::kMaxPitch},
        // Mirrored, the canvas's dx runs against the pointer; the model is
        // not mirrored and follows the pointer.
        {"mirrored, the canvas's left is the pointer's right", -45 * kUnitsPerDegree, 0, true, 45, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SkinTurn turn;
        turn.grab();
        turn.drag(c.dx, c.dy, c.mirrored);
        EXPECT_NEAR(turn.yaw(), c.yaw, 1e-3);
        EXPECT_NEAR(turn.pitch(), c.pitch, 1e-3);
        EXPECT_TRUE(turn.moving());
    }
}

TEST(SkinTurn, EasesBackTheShortWayAndThenStops) {
    SkinTurn turn;
    turn.grab();
    turn.drag(300 * kUnitsPerDegree, -20 * kUnitsPerDegree);
    const Nanos start{1'000'000'000};
    turn.release(start);
    // 300 degrees round is 60 short of a whole turn: it goes on round.
    EXPECT_NEAR(turn.yaw(), -60, 1e-3);
    ASSERT_TRUE(turn.moving());
    float last = std::fabs(turn.yaw());
    for (int step = 0; step <= 30; ++step) {
        turn.update(start + SkinTurn::kReturn * step / 30);
        EXPECT_LE(std::fabs(turn.yaw()), last) << "step " << step;
        last = std::fabs(turn.yaw());
    }
    EXPECT_TRUE(turn.at_rest());
    EXPECT_FALSE(turn.moving());
    // At rest both views are drawn as at rest: orthographic, layer flat.
    EXPECT_EQ(turn.pose(false).motion, 0.0F);
    EXPECT_EQ(turn.pose(true).yaw, 180.0F);
    EXPECT_EQ(turn.pose(true).motion, 0.0F);
}

TEST(SkinTurn, AHeldAngleStaysAndATapMovesNothing) {
    SkinTurn turn;
    turn.hold(450);
    EXPECT_EQ(turn.yaw(), 90.0F);
    EXPECT_FALSE(turn.moving());
    turn.update(Nanos{5'000'000'000});
    EXPECT_EQ(turn.yaw(), 90.0F);
    EXPECT_EQ(turn.pose(false).motion, 1.0F);

    SkinTurn tapped;
    tapped.release(Nanos{0});  // a release without a drag
    EXPECT_TRUE(tapped.at_rest());
    EXPECT_FALSE(tapped.moving());
}

}  // namespace
