// Stacks: children placed one under the other as high as the host measures
// their words, evenly apart.

#include <gtest/gtest.h>

#include <string>

#include "hosts/headless/headless_host.hpp"
#include "runtime/layout.hpp"

namespace {

// As if each character were 10 units high and the width showed in the
// hundredths: a measure that tells what it was asked.
float measure(const runtime::TextElement& text, float width) {
    return 10.0F * static_cast<float>(text.text().size()) + width / 100.0F;
}

TEST(Stack, ChildrenStandOneUnderTheOtherAsHighAsTheirWordsAndHiddenOnesTakeNoRoom) {
    hosts::HeadlessHost host;
    host.load_scene_json(R"({"roots": [{"name": "Panel", "rect": {"x": 0, "y": 0, "w": 300, "h": 400},
        "stack": {"top": 20, "gap": 10}, "children": [
        {"name": "Words", "rect": {"x": 5, "y": 999, "w": 100, "h": 999}, "text": {"value": "aa"}},
        {"name": "Hidden", "active": false, "rect": {"w": 100, "h": 80}, "text": {"value": "hidden"}},
        {"name": "Picture", "rect": {"x": -7, "y": 0, "w": 60, "h": 50}, "image": {}},
        {"name": "NoWords", "rect": {"w": 100, "h": 30}, "text": {"value": ""}},
        {"name": "FullWidth", "text": {"value": "e"}}]}]})");
    runtime::lay_out_stacks(*host.engine().scene(), measure);
    struct Expected {
        const char* path;
        runtime::Rect placed;
    };
    // The panel's top edge is at 200 from its centre; the first child's top 20 below it.
    const Expected cases[] = {
        {"Panel/Words", {5, 180 - 21.0F / 2, 100, 21}},       // two characters, 100 wide
        {"Panel/Picture", {-7, 149 - 25, 60, 50}},             // no words: its own height
        {"Panel/NoWords", {0, 89 - 15, 100, 30}},              // an empty text keeps its rect's height
        {"Panel/FullWidth", {0, 49 - 13.0F / 2, 300, 13}},     // no rect: the panel's width
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto& placed = host.node(c.path).placed;
        ASSERT_TRUE(placed.has_value());
        EXPECT_FLOAT_EQ(placed->x, c.placed.x);
        EXPECT_FLOAT_EQ(placed->y, c.placed.y);
        EXPECT_FLOAT_EQ(placed->width, c.placed.width);
        EXPECT_FLOAT_EQ(placed->height, c.placed.height);
    }
    EXPECT_FALSE(host.node("Panel/Hidden").placed.has_value());

    // Shown again, it takes its place and moves those below it.
    host.node("Panel/Hidden").set_active(true);
    runtime::lay_out_stacks(*host.engine().scene(), measure);
    EXPECT_FLOAT_EQ(host.node("Panel/Hidden").placed->y, 149 - 61.0F / 2);
    EXPECT_FLOAT_EQ(host.node("Panel/Picture").placed->y, 149 - 61 - 10 - 25);
}

TEST(Stack, AHiddenStackIsLeftWhereItWas) {
    hosts::HeadlessHost host;
    host.load_scene_json(R"({"roots": [{"name": "Panel", "active": false, "rect": {"w": 300, "h": 400},
        "stack": {"gap": 10}, "children": [{"name": "Words", "text": {"value": "aa"}}]}]})");
    runtime::lay_out_stacks(*host.engine().scene(), measure);
    EXPECT_FALSE(host.node("Panel/Words").placed.has_value());
}

}  // namespace

namespace {

// An object grows about its centre only where its words need more than its rect.
TEST(Grow, AnObjectIsTallerOnlyWhereItsWordsNeedItAboutItsOwnCentre) {
    hosts::HeadlessHost host;
    host.load_scene_json(R"({"roots": [{"name": "Toast", "rect": {"x": 3, "y": -600, "w": 700, "h": 140},
        "grow": {"padding": 8}, "text": {"value": "x"}}]})");
    struct Case {
        std::string words;
        float height;  // 0: not moved, its rect stands
    };
    // 10 units a character and 7 for the width (measure above), 8 above and
    // below: 11 characters need 133, 12 need 143; and back again.
    const Case cases[] = {{"eleven char", 0}, {"twelve chars", 143}, {"fourteen chars", 163}, {"", 0}, {"x", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        host.node("Toast").find_text()->set_text(c.words);
        runtime::lay_out_stacks(*host.engine().scene(), measure);
        const auto& placed = host.node("Toast").placed;
        if (c.height == 0) {
            EXPECT_FALSE(placed.has_value());
            continue;
        }
        ASSERT_TRUE(placed.has_value());
        EXPECT_FLOAT_EQ(placed->height, c.height);
        EXPECT_FLOAT_EQ(placed->y, -600);
        EXPECT_FLOAT_EQ(placed->x, 3);
        EXPECT_FLOAT_EQ(placed->width, 700);
    }
}

}  // namespace
