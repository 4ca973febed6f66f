// The size the window opens at: --size as given, else the size it was left
// at, else the default made larger on a dense display; all but --size fitted
// to the display's usable area with their shape kept.

#include <gtest/gtest.h>

#include <optional>

#include "hosts/desktop/window_size.hpp"

namespace {

using hosts::Size;
using hosts::desktop::window_size;

TEST(WindowSize, FitsTheUsableAreaKeepingItsShapeAndHonoursWhatWasAskedFor) {
    struct Case {
        std::optional<Size> given;
        std::optional<Size> remembered;
        Size usable;
        int scale;
        Size opens;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, {1920, 1080}, 1, {450, 800}},   // fits as it is
        {std::nullopt, std::nullopt, {1366, 728}, 1, {409, 728}},    // a laptop below its panel
        {std::nullopt, std::nullopt, {3840, 2160}, 2, {900, 1600}},  // twice as dense
        {std::nullopt, std::nullopt, {2560, 1400}, 2, {787, 1400}},  // dense, yet too short for twice
        {std::nullopt, std::nullopt, {0, 0}, 1, {450, 800}},         // no display's word: the default
        {std::nullopt, Size{600, 900}, {1920, 1080}, 1, {600, 900}}, // as it was left
        {std::nullopt, Size{600, 1200}, {1366, 728}, 1, {364, 728}}, // left on a taller screen
        {Size{540, 960}, Size{600, 900}, {1366, 728}, 2, {540, 960}},  // --size, in so many words
    };
    for (const Case& c : cases) {
        const Size s = window_size(c.given, c.remembered, c.usable, c.scale);
        EXPECT_EQ(s.width, c.opens.width) << c.usable.width << "x" << c.usable.height << " scale " << c.scale;
        EXPECT_EQ(s.height, c.opens.height) << c.usable.width << "x" << c.usable.height << " scale " << c.scale;
    }
}

}  // namespace
