// Where the canvas sits in the window, which object a point lands on, and how
// text is cut into runs and lines.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/desktop/canvas.hpp"
#include "hosts/desktop/text_layout.hpp"
#include "hosts/headless/headless_host.hpp"

using hosts::desktop::Box;
using hosts::desktop::Face;
using hosts::desktop::Letterbox;
using ::testing::ElementsAreArray;

namespace {

// ---- letterbox --------------------------------------------------------------

struct LetterboxCase {
    int width;
    int height;
    SDL_Rect viewport;
};

class LetterboxTest : public ::testing::TestWithParam<LetterboxCase> {};

TEST_P(LetterboxTest, CanvasFillsTheLargestCentredPortraitArea) {
    const auto& c = GetParam();
    const Letterbox box(c.width, c.height);
    const SDL_Rect v = box.viewport();
    EXPECT_EQ(v.x, c.viewport.x);
    EXPECT_EQ(v.y, c.viewport.y);
    EXPECT_EQ(v.w, c.viewport.w);
    EXPECT_EQ(v.h, c.viewport.h);

    // The canvas's corners are the viewport's, and points map back.
    const SDL_FRect all = box.to_pixels(hosts::desktop::whole_canvas);
    EXPECT_NEAR(all.x, v.x, 0.5);
    EXPECT_NEAR(all.y, v.y, 0.5);
    EXPECT_NEAR(all.w, v.w, 0.5);
    EXPECT_NEAR(all.h, v.h, 0.5);
    const auto top_left = box.to_canvas(all.x, all.y);
    EXPECT_NEAR(top_left.x, -540.0, 0.01);
    EXPECT_NEAR(top_left.y, 960.0, 0.01);
    const auto centre = box.to_canvas(all.x + all.w / 2, all.y + all.h / 2);
    EXPECT_NEAR(centre.x, 0.0, 0.01);
    EXPECT_NEAR(centre.y, 0.0, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Outputs, LetterboxTest,
                         ::testing::Values(LetterboxCase{1080, 1920, {0, 0, 1080, 1920}},
                                           LetterboxCase{450, 800, {0, 0, 450, 800}},
                                           LetterboxCase{800, 800, {175, 0, 450, 800}},  // bars left and right
                                           LetterboxCase{540, 2000, {0, 520, 540, 960}},  // bars above and below
                                           LetterboxCase{1, 1, {0, 0, 1, 1}}));

TEST(Letterbox, DeltasAreInCanvasUnitsWithYUp) {
    const Letterbox box(540, 960);  // half scale
    const auto d = box.delta_to_canvas(10.0F, 20.0F);
    EXPECT_FLOAT_EQ(d.x, 20.0F);
    EXPECT_FLOAT_EQ(d.y, -40.0F);
}

TEST(Letterbox, MirroredTheCanvasIsShownFlippedAndPointsMapBackToTheirOwnPlace) {
    const Letterbox plain(540, 960);
    const Letterbox mirrored(540, 960, true);
    // A back button at the left of the canvas shows at the right.
    const Box back{-300.0F, -800.0F, 400.0F, 140.0F};
    const SDL_FRect p = plain.to_pixels(back);
    const SDL_FRect m = mirrored.to_pixels(back);
    EXPECT_FLOAT_EQ(p.x, 20.0F);
    EXPECT_FLOAT_EQ(m.x, 540.0F - 20.0F - 200.0F);
    EXPECT_FLOAT_EQ(m.y, p.y);
    EXPECT_FLOAT_EQ(m.w, p.w);
    // Where the user clicks it, the canvas has it.
    const auto hit = mirrored.to_canvas(m.x + m.w / 2, m.y + m.h / 2);
    EXPECT_NEAR(hit.x, back.x, 0.01);
    EXPECT_NEAR(hit.y, back.y, 0.01);
    // A drag to the right moves toward the canvas's left.
    EXPECT_FLOAT_EQ(mirrored.delta_to_canvas(10.0F, 0.0F).x, -20.0F);
}

// ---- hit testing ------------------------------------------------------------

class HitTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.load_scene_json(R"({"roots": [{"name": "Canvas", "rect": {"x": 0, "y": 0, "w": 1080, "h": 1920}, "children": [
            {"name": "Back", "image": {"color": "#202020"}},
            {"name": "Panel", "rect": {"x": 100, "y": 200, "w": 400, "h": 300}, "children": [
              {"name": "Button", "rect": {"x": 0, "y": 0, "w": 200, "h": 100}, "image": {"color": "#ffffff"},
               "button": [], "children": [
                 {"name": "Label", "text": {"value": "Press"}}]}]},
            {"name": "Caption", "rect": {"x": 100, "y": 200, "w": 400, "h": 300}, "text": {"value": "over the button"}},
            {"name": "Cover", "active": false, "rect": {"x": 100, "y": 200, "w": 400, "h": 300}, "image": {"color": "#ff0000"}}
        ]}]})");
    }
    runtime::Node* target_at(float x, float y) {
        return hosts::desktop::pointer_target(*host.engine().scene(), {x, y});
    }
    hosts::HeadlessHost host;
};

TEST_F(HitTest, ChildRectsAreRelativeToTheirParentsCentre) {
    const Box b = hosts::desktop::box_of(host.node("Canvas/Panel/Button"));
    EXPECT_FLOAT_EQ(b.x, 100.0F);
    EXPECT_FLOAT_EQ(b.y, 200.0F);
    EXPECT_FLOAT_EQ(b.width, 200.0F);
    // No rect: the parent's.
    const Box label = hosts::desktop::box_of(host.node("Canvas/Panel/Button/Label"));
    EXPECT_FLOAT_EQ(label.x, 100.0F);
    EXPECT_FLOAT_EQ(label.height, 100.0F);
}

TEST_F(HitTest, TopMostImageCatchesThePointerTextsLetItThroughHiddenObjectsDoNot) {
    // Over the button, under a text and a hidden cover: the button.
    EXPECT_EQ(target_at(100.0F, 200.0F), &host.node("Canvas/Panel/Button"));
    EXPECT_EQ(hosts::desktop::button_at_or_above(target_at(100.0F, 200.0F)), &host.node("Canvas/Panel/Button"));
    // Beside the button, inside the panel (no image of its own): the background.
    EXPECT_EQ(target_at(250.0F, 200.0F), &host.node("Canvas/Back"));
    EXPECT_EQ(hosts::desktop::button_at_or_above(target_at(250.0F, 200.0F)), nullptr);

    // Once shown, the cover takes the press from the button.
    host.node("Canvas/Cover").show();
    host.frame();
    EXPECT_EQ(target_at(100.0F, 200.0F), &host.node("Canvas/Cover"));
    EXPECT_EQ(hosts::desktop::button_at_or_above(target_at(100.0F, 200.0F)), nullptr);
}

TEST_F(HitTest, OutsideTheCanvasNothingIsHit) { EXPECT_EQ(target_at(600.0F, 0.0F), nullptr); }

// ---- runs and lines ---------------------------------------------------------

// A run as "R:text" (right to left) or "L:text", with its font.
struct Piece {
    std::string text;
    Face face;
    friend bool operator==(const Piece&, const Piece&) = default;
    friend void PrintTo(const Piece& p, std::ostream* os) { *os << p.text << " (face " << static_cast<int>(p.face) << ")"; }
};

std::vector<std::vector<Piece>> lay_out(const std::string& text, int wrap = 0) {
    const auto paragraph = hosts::desktop::analyse_paragraph(hosts::desktop::decode_utf8(text), false,
                                                             [](Face, char32_t) { return true; });
    // Ten pixels a character.
    const auto lines = hosts::desktop::break_lines(paragraph, wrap, [](const hosts::desktop::Run& r) {
        return static_cast<int>(r.end - r.begin) * 10;
    });
    std::vector<std::vector<Piece>> out;
    for (const auto& line : lines) {
        auto& pieces = out.emplace_back();
        for (const auto& r : line) {
            const auto part = std::u32string_view(paragraph.text).substr(r.begin, r.end - r.begin);
            pieces.push_back({(r.right_to_left() ? "R:" : "L:") + hosts::desktop::encode_utf8(part), r.face});
        }
    }
    return out;
}

struct BidiCase {
    const char* name;
    std::string text;
    std::vector<Piece> visual;  // left to right
};

class BidiTest : public ::testing::TestWithParam<BidiCase> {};

TEST_P(BidiTest, RunsComeInVisualOrderWithTheirDirectionAndFont) {
    const auto lines = lay_out(GetParam().text);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_THAT(lines[0], ElementsAreArray(GetParam().visual));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BidiTest,
    ::testing::Values(
        BidiCase{"Latin", "Saved to Gallery", {{"L:Saved to Gallery", Face::Regular}}},
        BidiCase{"Cyrillic", "Загружено в галерею", {{"L:Загружено в галерею", Face::Regular}}},
        BidiCase{"Arabic", "تم الحفظ في المعرض", {{"R:تم الحفظ في المعرض", Face::Arabic}}},
        // Digits after Arabic read left to right inside the right-to-left line;
        // the Latin word ends up leftmost.
        BidiCase{"ArabicDigitsLatin",
                 "مرحبا 123 world",
                 {{"L:world", Face::Regular}, {"R: ", Face::Regular}, {"L:123", Face::Regular},
                  {"R:مرحبا ", Face::Arabic}}},
        // A left-to-right line with Arabic at its end.
        BidiCase{"LatinThenArabic",
                 "Minecraft 1.20 على جهازك",
                 {{"L:Minecraft 1.20 ", Face::Regular}, {"R:على جهازك", Face::Arabic}}},
        // Brackets around digits take the line's direction and are shaped
        // right to left, which mirrors them.
        BidiCase{"Brackets",
                 "أدوات (12)",
                 {{"R:)", Face::Regular}, {"L:12", Face::Regular}, {"R:أدوات (", Face::Arabic}}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(LineBreaking, BreaksAtSpacesWithinTheWidth) {
    using P = std::vector<Piece>;
    const Face r = Face::Regular;
    EXPECT_EQ(lay_out("aaa bbb ccc", 75), (std::vector<P>{{{"L:aaa bbb", r}}, {{"L:ccc", r}}}));
    EXPECT_EQ(lay_out("aaa bbb ccc", 70), (std::vector<P>{{{"L:aaa bbb", r}}, {{"L:ccc", r}}}));
    EXPECT_EQ(lay_out("aaa bbb ccc", 69), (std::vector<P>{{{"L:aaa", r}}, {{"L:bbb", r}}, {{"L:ccc", r}}}));
    EXPECT_EQ(lay_out("aaa bbb ccc", 0), (std::vector<P>{{{"L:aaa bbb ccc", r}}}));
    // Spaces at a break vanish; a word wider than the line is broken inside,
    // after a slash or a dot of a link where one fits, else where it must be.
    EXPECT_EQ(lay_out("aaa    bbb", 50), (std::vector<P>{{{"L:aaa", r}}, {{"L:bbb", r}}}));
    EXPECT_EQ(lay_out("a verylongword b", 50),
              (std::vector<P>{{{"L:a", r}}, {{"L:veryl", r}}, {{"L:ongwo", r}}, {{"L:rd b", r}}}));
    EXPECT_EQ(lay_out("Link: https://ab.cd/efgh", 80),
              (std::vector<P>{{{"L:Link:", r}}, {{"L:https://", r}}, {{"L:ab.cd/", r}}, {{"L:efgh", r}}}));
    EXPECT_EQ(lay_out("", 50), (std::vector<P>{{}}));
}

TEST(LineBreaking, EachLineIsReorderedOnItsOwn) {
    using P = std::vector<Piece>;
    // Right to left: the first words fill the first line.
    EXPECT_EQ(lay_out("اا بب جج", 50), (std::vector<P>{{{"R:اا بب", Face::Arabic}}, {{"R:جج", Face::Arabic}}}));
    // Mixed: Arabic at the end of one line and the start of the next stays
    // with its own line.
    EXPECT_EQ(lay_out("abc ششش ههه def", 80),
              (std::vector<P>{{{"L:abc ", Face::Regular}, {"R:ششش", Face::Arabic}},
                              {{"R:ههه", Face::Arabic}, {"L: ", Face::Arabic}, {"L:def", Face::Regular}}}));
}

TEST(Utf8, MalformedBytesBecomeReplacementCharacters) {
    EXPECT_EQ(hosts::desktop::decode_utf8("a\xC3\xA9z"), U"a\u00E9z");
    EXPECT_EQ(hosts::desktop::decode_utf8("a\xC3z"), U"a\uFFFDz");          // cut short
    EXPECT_EQ(hosts::desktop::decode_utf8("\xC0\xAF"), U"\uFFFD");          // overlong
    EXPECT_EQ(hosts::desktop::decode_utf8("\xED\xA0\x80"), U"\uFFFD");      // a surrogate
    EXPECT_EQ(hosts::desktop::decode_utf8("\xFF"), U"\uFFFD");
    EXPECT_EQ(hosts::desktop::encode_utf8(U"تم \U0001F600"), "تم \xF0\x9F\x98\x80");
}

}  // namespace
