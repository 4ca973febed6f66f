// Drawing on the software renderer, checked pixel by pixel: order, hiding,
// fills, tints; what the caches keep; when a frame needs drawing again.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>
#include <sstream>

#include "desktop/support.hpp"
#include "hosts/shared/app_host.hpp"
#include "hosts/console/console_session.hpp"
#include "hosts/desktop/canvas.hpp"
#include "hosts/desktop/painter.hpp"
#include "hosts/desktop/panels.hpp"
#include "hosts/desktop/text_layout.hpp"
#include "hosts/desktop/view.hpp"
#include "hosts/headless/headless_host.hpp"

using ::testing::HasSubstr;

namespace {

using hosts::desktop::Box;

struct Rgb {
    int r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
    friend void PrintTo(const Rgb& c, std::ostream* os) { *os << "rgb(" << c.r << "," << c.g << "," << c.b << ")"; }
};

// SDL's video without a display.
Uint32 video_without_display() {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    return SDL_INIT_VIDEO;
}

struct NoDisplaySdl {
    hosts::desktop::SdlLibraries libraries{video_without_display()};
};

// The packed images, and beside them pictures of noise, which make
// no runs of one colour: `name` at width x height, opaque or with every
// alpha from clear to solid.
struct AssetsWithNoise {
    desktop_test::Scratch folder;
    AssetsWithNoise() {
        const std::filesystem::path packed(EMBERLEAF_ASSETS_DIR);
        std::filesystem::create_directory_symlink(packed / "images", folder / "images");
    }
    void add_noise(const char* name, int width, int height, bool opaque, std::uint32_t seed) {
        const hosts::desktop::SurfacePtr pixels{SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32)};
        ASSERT_TRUE(pixels);
        std::uint32_t state = seed;
        for (int y = 0; y < height; ++y) {
            auto* row = static_cast<Uint8*>(pixels->pixels) + y * pixels->pitch;
            for (int x = 0; x < width * 4; ++x) {
                state = state * 1664525U + 1013904223U;
                row[x] = x % 4 == 3 && opaque ? 255 : static_cast<Uint8>(state >> 24);
            }
        }
        std::string why;
        ASSERT_TRUE(hosts::desktop::write_png(*pixels, folder / name, why)) << why;
    }
    // Bands of colour across, of a different alpha down, in runs of 6 to 120.
    void add_bands(const char* name, int width, int height, bool interlaced = false) {
        const hosts::desktop::SurfacePtr pixels{SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32)};
        ASSERT_TRUE(pixels);
        for (int y = 0; y < height; ++y) {
            auto* row = static_cast<Uint8*>(pixels->pixels) + y * pixels->pitch;
            for (int x = 0; x < width; ++x) {
                const int band = x < 300 ? x / 7 : 43 + (x - 300) / 120;
                row[x * 4 + 0] = static_cast<Uint8>(band * 37);
                row[x * 4 + 1] = static_cast<Uint8>(255 - band * 11);
                row[x * 4 + 2] = static_cast<Uint8>(band * 5);
                row[x * 4 + 3] = static_cast<Uint8>((y / 4) % 256);
            }
        }
        if (interlaced) {
            ASSERT_TRUE(write_interlaced(*pixels, folder / name));
            return;
        }
        std::string why;
        ASSERT_TRUE(hosts::desktop::write_png(*pixels, folder / name, why)) << why;
    }
    // Cuts `name` off after `kept` of its bytes.
    void cut_short(const char* name, double kept) {
        const auto file = folder / name;
        std::filesystem::resize_file(file, static_cast<std::uintmax_t>(static_cast<double>(std::filesystem::file_size(file)) * kept));
    }

private:
    static bool write_interlaced(SDL_Surface& pixels, const std::filesystem::path& file) {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        if (out == nullptr) return false;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        std::vector<png_bytep> rows;
        for (int y = 0; y < pixels.h; ++y) rows.push_back(static_cast<png_bytep>(pixels.pixels) + y * pixels.pitch);
        if (setjmp(png_jmpbuf(png)) != 0) {
            png_destroy_write_struct(&png, &info);
            std::fclose(out);
            return false;
        }
        png_init_io(png, out);
        png_set_IHDR(png, info, static_cast<png_uint_32>(pixels.w), static_cast<png_uint_32>(pixels.h), 8,
                     PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return std::fclose(out) == 0;
    }
};

class PainterTest : public ::testing::Test {
protected:
    // A 108 x 192 output: a tenth of the canvas.
    void draw(const std::string& scene_json) {
        host.load_scene_json(scene_json);
        redraw();
    }
    void redraw() {
        painter.begin(target.width(), target.height());
        painter.draw_scene(*host.engine().scene());
        painter.end();
        pixels = target.rgb();
    }
    // The pixel at a canvas point.
    Rgb at(float x, float y) const {
        const auto p = painter.letterbox().to_pixels({x, y, 0.0F, 0.0F});
        const auto* row = static_cast<const Uint8*>(pixels->pixels) + static_cast<int>(p.y) * pixels->pitch;
        const auto* px = row + static_cast<int>(p.x) * 3;
        return {px[0], px[1], px[2]};
    }

    NoDisplaySdl sdl;
    hosts::HeadlessHost host;
    hosts::desktop::Offscreen target{108, 192};
    hosts::desktop::Painter painter{target.renderer(), EMBERLEAF_ASSETS_DIR, host.log};
    hosts::desktop::SurfacePtr pixels;
};

constexpr Rgb black{0, 0, 0};
constexpr Rgb red{255, 0, 0};
constexpr Rgb green{0, 255, 0};
constexpr Rgb white{255, 255, 255};

TEST_F(PainterTest, LaterSiblingsAndChildrenDrawOverEarlierOnesHiddenOnesNotAtAll) {
    draw(R"({"roots": [{"name": "Canvas", "children": [
        {"name": "Red", "rect": {"x": -200, "y": 0, "w": 600, "h": 600}, "image": {"color": "#ff0000"}},
        {"name": "Green", "rect": {"x": 200, "y": 0, "w": 600, "h": 600}, "image": {"color": "#00ff00"},
         "children": [{"name": "Hidden", "active": false, "image": {"color": "#0000ff"}}]},
        {"name": "Off", "active": false, "children": [{"name": "Child", "image": {"color": "#0000ff"}}]}
    ]}]})");
    EXPECT_EQ(at(-400.0F, 0.0F), red);
    EXPECT_EQ(at(0.0F, 0.0F), green);
    EXPECT_EQ(at(400.0F, 0.0F), green);
    EXPECT_EQ(at(0.0F, 700.0F), black);

    host.node("Canvas/Green/Hidden").show();
    host.frame();
    redraw();
    EXPECT_EQ(at(400.0F, 0.0F), (Rgb{0, 0, 255}));
}

TEST_F(PainterTest, AClippingObjectShowsAndTakesPressesOfItsChildrenOnlyInsideItsRect) {
    draw(R"({"roots": [{"name": "Canvas", "children": [
        {"name": "Frame", "clip": true, "rect": {"x": 0, "y": 0, "w": 400, "h": 400}, "children": [
            {"name": "Wide", "rect": {"x": 0, "y": 0, "w": 1000, "h": 200}, "image": {"color": "#00ff00"}}]}]}]})");
    EXPECT_EQ(at(0, 0), green);
    EXPECT_EQ(at(150, 0), green);
    EXPECT_EQ(at(400, 0), black);  // outside the frame: cut off
    EXPECT_EQ(hosts::desktop::pointer_target(*host.engine().scene(), {400, 0}), nullptr);
    EXPECT_EQ(hosts::desktop::pointer_target(*host.engine().scene(), {150, 0}), host.find("Canvas/Frame/Wide"));
}

TEST_F(PainterTest, FillsShowTheLeftOrBottomPart) {
    draw(R"({"roots": [{"name": "Canvas", "children": [
        {"name": "Bar", "rect": {"x": 0, "y": 400, "w": 1000, "h": 200},
         "image": {"color": "#ffffff", "fill": 0.5, "fill_method": "horizontal"}},
        {"name": "Column", "rect": {"x": 0, "y": -400, "w": 200, "h": 1000},
         "image": {"color": "#ffffff", "fill": 0.25, "fill_method": "vertical"}},
        {"name": "Ignored", "rect": {"x": 400, "y": -400, "w": 200, "h": 200},
         "image": {"color": "#ffffff", "fill": 0.1}}
    ]}]})");
    EXPECT_EQ(at(-300.0F, 400.0F), white);
    EXPECT_EQ(at(300.0F, 400.0F), black);
    EXPECT_EQ(at(0.0F, -800.0F), white);
    EXPECT_EQ(at(0.0F, -100.0F), black);
    EXPECT_EQ(at(440.0F, -360.0F), white) << "without a fill method the fill does not apply";

    host.node("Canvas/Bar").image->set_fill_amount(1.0F);
    redraw();
    EXPECT_EQ(at(300.0F, 400.0F), white);
}

TEST_F(PainterTest, PicturesAreTintedAndBlendedByTheirColour) {
    draw(R"({"roots": [{"name": "Canvas", "children": [
        {"name": "Back", "image": {"color": "#ff0000"}},
        {"name": "Tinted", "rect": {"x": 0, "y": 0, "w": 1080, "h": 960},
         "image": {"picture": "images/ui/background.png", "color": "#00000080"}}
    ]}]})");
    const Rgb half = at(0.0F, 0.0F);
    // Black at half strength over red.
    EXPECT_NEAR(half.r, 127, 2);
    EXPECT_EQ(half.g, 0);
    EXPECT_EQ(at(0.0F, -700.0F), red);
}

TEST_F(PainterTest, TextsAreRenderedOncePerLookNotPerColour) {
    draw(R"({"roots": [{"name": "Canvas", "children": [
        {"name": "Label", "rect": {"x": 0, "y": 0, "w": 1000, "h": 300},
         "text": {"value": "Emberleaf", "color": "#ffffff", "size": 200}}
    ]}]})");
    EXPECT_EQ(painter.cached_texts(), 1U);
    EXPECT_EQ(at(0.0F, 0.0F) == black, false) << "nothing drawn where the text is";

    auto& label = *host.node("Canvas/Label").text;
    label.set_color({1.0F, 0.0F, 0.0F, 1.0F});
    redraw();
    EXPECT_EQ(painter.cached_texts(), 1U);
    label.set_text("Another");
    redraw();
    EXPECT_EQ(painter.cached_texts(), 2U);
    label.size = 100.0F;
    redraw();
    EXPECT_EQ(painter.cached_texts(), 3U);
}

TEST_F(PainterTest, LeftAndRightMeanStartAndEndOfEachParagraphsDirection) {
    draw(R"({"roots": [{"name": "Canvas", "children": [
        {"name": "Latin", "rect": {"x": 0, "y": 400, "w": 1000, "h": 200},
         "text": {"value": "Saved", "color": "#ffffff", "size": 120, "align": "left"}},
        {"name": "Arabic", "rect": {"x": 0, "y": -400, "w": 1000, "h": 200},
         "text": {"value": "تم الحفظ", "color": "#ffffff", "size": 120, "align": "left"}}
    ]}]})");
    const auto ink = [this](float y) {
        float first = 1e9F;
        float last = -1e9F;
        for (float x = -530.0F; x <= 530.0F; x += 10.0F) {
            if (at(x, y) == black) continue;
            first = std::min(first, x);
            last = std::max(last, x);
        }
        return std::pair{first, last};
    };
    const auto [latin_first, latin_last] = ink(400.0F);
    EXPECT_LT(latin_first, -400.0F);
    EXPECT_LT(latin_last, 0.0F);
    const auto [arabic_first, arabic_last] = ink(-400.0F);
    EXPECT_GT(arabic_first, 0.0F);
    EXPECT_GT(arabic_last, 400.0F);
}

TEST_F(PainterTest, UnreadablePicturesAreReportedOnceByFileAndSkipped) {
    draw(R"({"roots": [{"name": "Canvas", "children": [
        {"name": "Back", "image": {"color": "#00ff00"}},
        {"name": "Missing", "image": {"picture": "images/ui/no-such-picture.png"}}
    ]}]})");
    redraw();
    EXPECT_EQ(at(0.0F, 0.0F), green);
    const auto errors = host.log.texts(platform::LogLevel::Error);
    const auto mentions = [&errors](const std::string& part) {
        return std::count_if(errors.begin(), errors.end(), [&](const std::string& e) { return e.find(part) != e.npos; });
    };
    EXPECT_EQ(mentions(std::string(EMBERLEAF_ASSETS_DIR) + "/images/ui/no-such-picture.png"), 1);
}

// A picture cut short is found out however it is read (straight into runs,
// or read again when it has too many colours for them; whole when
// interlaced): one error naming the file, however often it is drawn, and
// nothing of it on the screen.
TEST(PainterCacheTest, APictureCutShortIsReportedOnceByFileAndNothingOfItDrawn) {
    struct Case {
        const char* name;
        const char* path;
        Box box;
    };
    const Box stretched{0.0F, 0.0F, 1080.0F, 640.0F};
    const Case cases[] = {
        {"runs, at its own size", "bands.png", {}},
        {"runs, stretched", "bands.png", stretched},
        {"too many colours, at its own size", "noise.png", {}},
        {"too many colours, stretched", "noise.png", stretched},
        {"too many colours, clear parts", "clear_noise.png", {}},
        {"interlaced, at its own size", "interlaced.png", {}},
        {"interlaced, stretched", "interlaced.png", stretched},
    };
    NoDisplaySdl sdl;
    AssetsWithNoise assets;
    assets.add_bands("bands.png", 540, 960);
    assets.cut_short("bands.png", 0.5);
    // Noise is given up on as runs some way through, and read again: cut
    // past that point.
    assets.add_noise("noise.png", 540, 960, true, 5);
    assets.cut_short("noise.png", 0.95);
    assets.add_noise("clear_noise.png", 540, 960, false, 6);
    assets.cut_short("clear_noise.png", 0.95);
    assets.add_bands("interlaced.png", 540, 960, true);
    assets.cut_short("interlaced.png", 0.5);
    const platform::Color behind{0.1F, 0.6F, 0.3F, 1.0F};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hosts::HeadlessHost host;
        hosts::desktop::Offscreen target{540, 960};
        hosts::desktop::Painter painter{target.renderer(), assets.folder.path(), host.log};
        for (int frame = 0; frame < 2; ++frame) {
            painter.begin(540, 960);
            painter.fill(hosts::desktop::whole_canvas, behind);
            painter.picture(c.box, c.path, {1.0F, 1.0F, 1.0F, 1.0F});
            painter.end();
        }
        hosts::desktop::Offscreen expected_target{540, 960};
        hosts::desktop::Painter fill_only{expected_target.renderer(), assets.folder.path(), host.log};
        fill_only.begin(540, 960);
        fill_only.fill(hosts::desktop::whole_canvas, behind);
        fill_only.end();
        const auto got = target.rgb();
        const auto want = expected_target.rgb();
        EXPECT_EQ(0, std::memcmp(got->pixels, want->pixels, static_cast<std::size_t>(got->pitch) * 960));
        const auto errors = host.log.texts(platform::LogLevel::Error);
        ASSERT_EQ(errors.size(), 1U) << ::testing::PrintToString(errors);
        EXPECT_THAT(errors[0], HasSubstr((assets.folder / c.path).string()));
        EXPECT_THAT(errors[0], HasSubstr("the file ends before its picture does"));
    }
}

// What a frame no longer draws is let go before it makes anything new, so
// that two screens' pictures are never held at once (beyond a small budget
// for the most recent, dropped too for a new scene); what it still draws is
// kept, however large.
TEST(PainterCacheTest, WhatAFrameNoLongerDrawsIsLetGoBeforeItMakesAnythingNew) {
    struct Picture {
        const char* path;
        Box box;
    };
    // Noise with clear parts is kept whole, as its texture: 2 MiB over the
    // canvas, beyond any budget.
    const Picture logo{"noise1.png", {}};
    const Picture panel{"noise2.png", {}};
    const Picture icon{"images/ui/icon_back.png", {0.0F, 0.0F, 96.0F, 96.0F}};
    struct Case {
        const char* name;
        std::vector<Picture> before;
        std::vector<Picture> after;
        bool keep_recent;
        std::size_t kept;  // pictures held once the second frame has noted what it draws
    };
    const Case cases[] = {
        {"another large picture", {logo}, {panel}, true, 0},
        {"the same large picture", {logo}, {logo, panel}, true, 1},
        {"a small recent picture", {icon}, {logo}, true, 1},
        {"a small picture of the scene before", {icon}, {logo}, false, 0},
    };
    NoDisplaySdl sdl;
    hosts::HeadlessHost host;
    AssetsWithNoise assets;
    assets.add_noise("noise1.png", 540, 960, false, 1);
    assets.add_noise("noise2.png", 540, 960, false, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = [](hosts::desktop::Painter& p, const std::vector<Picture>& pictures) {
            return [&p, &pictures] {
                for (const auto& picture : pictures) p.picture(picture.box, picture.path, {1.0F, 1.0F, 1.0F, 1.0F});
            };
        };
        hosts::desktop::Offscreen target{540, 960};
        hosts::desktop::Painter painter{target.renderer(), assets.folder.path(), host.log};
        painter.begin(540, 960);
        frame(painter, c.before)();
        painter.end();
        painter.begin(540, 960);
        painter.let_go_of_all_but(frame(painter, c.after), c.keep_recent);
        EXPECT_EQ(painter.cached_pictures(), c.kept);
        frame(painter, c.after)();
        painter.end();

        hosts::desktop::Offscreen fresh_target{540, 960};
        hosts::desktop::Painter fresh{fresh_target.renderer(), assets.folder.path(), host.log};
        fresh.begin(540, 960);
        frame(fresh, c.after)();
        fresh.end();
        const auto drawn = target.rgb();
        const auto expected = fresh_target.rgb();
        EXPECT_EQ(0, std::memcmp(drawn->pixels, expected->pixels, static_cast<std::size_t>(drawn->pitch) * 960))
            << "the frame differs from one drawn by a painter that held nothing";
        EXPECT_TRUE(host.log.texts(platform::LogLevel::Error).empty());
    }
}

// On the software renderer a text is kept as its coverage and drawn a few
// rows at a time: it must land exactly as its rendered surface copied whole
// would, tinted, faded, clipped and over a picture, and in more rows than
// one pass draws.
TEST(PainterCacheTest, ATextKeptAsCoverageDrawsAsItsRenderedSurfaceWould) {
    struct Case {
        const char* name;
        const char* text;
        platform::Color color;
        float size;
        SDL_Rect clip;  // empty: none
    };
    const Case cases[] = {
        {"white", "Emberleaf", {1.0F, 1.0F, 1.0F, 1.0F}, 120.0F, {}},
        {"tinted and faded", "Install the add-on", {0.9F, 0.2F, 0.1F, 0.6F}, 90.0F, {}},
        {"many rows, mixed scripts, wrapped",
         "تثبيت Emberleaf الإضافة في اللعبة الآن ثم افتح العالم Ёлка и снег on many lines", {0.2F, 0.8F, 1.0F, 1.0F},
         110.0F, {}},
        {"clipped", "Emberleaf", {1.0F, 1.0F, 0.0F, 0.8F}, 200.0F, {60, 400, 200, 70}},
    };
    NoDisplaySdl sdl;
    hosts::HeadlessHost host;
    hosts::desktop::Fonts fonts(hosts::desktop::find_fonts());
    const Box box{0.0F, 0.0F, 900.0F, 900.0F};
    const Box background{};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hosts::desktop::Offscreen target{540, 960};
        hosts::desktop::Painter painter{target.renderer(), EMBERLEAF_ASSETS_DIR, host.log};
        std::optional<hosts::desktop::Painter::DrawnText> drawn;
        painter.set_text_check([&drawn](const hosts::desktop::Painter::DrawnText& d) { drawn = d; });
        painter.begin(540, 960);
        painter.picture(background, "images/ui/background.png", {1.0F, 1.0F, 1.0F, 1.0F});
        if (!SDL_RectEmpty(&c.clip)) SDL_RenderSetClipRect(&target.renderer(), &c.clip);
        painter.text(box, c.text, c.size, c.color);
        painter.end();
        ASSERT_TRUE(drawn.has_value());

        hosts::desktop::Offscreen expected_target{540, 960};
        hosts::desktop::Painter behind{expected_target.renderer(), EMBERLEAF_ASSETS_DIR, host.log};
        behind.begin(540, 960);
        behind.picture(background, "images/ui/background.png", {1.0F, 1.0F, 1.0F, 1.0F});
        behind.end();
        const int pixels = static_cast<int>(std::lround(c.size * behind.letterbox().scale()));
        const auto rendered =
            hosts::desktop::render_text(fonts, c.text, {pixels, false, drawn->wrap, hosts::desktop::LineAlign::Center, false});
        ASSERT_TRUE(rendered.surface);
        const hosts::desktop::TexturePtr texture{
            SDL_CreateTextureFromSurface(&expected_target.renderer(), rendered.surface.get())};
        ASSERT_TRUE(texture);
        const auto byte = [](float v) { return static_cast<Uint8>(std::lround(v * 255.0F)); };
        SDL_SetTextureColorMod(texture.get(), byte(c.color.r), byte(c.color.g), byte(c.color.b));
        SDL_SetTextureAlphaMod(texture.get(), byte(c.color.a));
        if (!SDL_RectEmpty(&c.clip)) SDL_RenderSetClipRect(&expected_target.renderer(), &c.clip);
        const SDL_Rect at{drawn->lines.x, drawn->lines.y - rendered.top, rendered.surface->w, rendered.surface->h};
        SDL_RenderCopy(&expected_target.renderer(), texture.get(), nullptr, &at);
        if (std::string_view(c.name).starts_with("many")) {
            EXPECT_GT(rendered.surface->h, 100) << "fewer rows than the case is for";
        }

        const auto got = target.rgb();
        const auto want = expected_target.rgb();
        EXPECT_EQ(0, std::memcmp(got->pixels, want->pixels, static_cast<std::size_t>(got->pitch) * 960));
    }
}

// On the software renderer a picture is kept as runs of one colour, or as
// its colours when opaque, and drawn a few rows at a time: it must land
// exactly as its texture would, tinted, faded over what lies behind, filled
// part way (from the right when mirrored, starting inside a run), stretched
// as it was read, and with its clear parts blended.
TEST(PainterCacheTest, APictureKeptAsColoursOrRunsDrawsAsItsTextureWould) {
    using runtime::FillMethod;
    struct Case {
        const char* name;
        const char* path;
        Box box;
        platform::Color color;
        FillMethod method;
        float fill;
        bool mirrored;
        SDL_Rect part;  // of the picture at its drawn size
        SDL_Rect at;
    };
    const char* background = "images/ui/background.png";  // 540 x 960, opaque
    const char* preview = "images/addons/1_preview.png";  // 1024 x 640, opaque
    const char* noise = "noise.png";                      // 540 x 960, opaque
    const char* button = "images/ui/button.png";          // 600 x 160, clear corners
    const char* panel = "images/ui/panel.png";            // 512 x 512, clear corners
    const char* bands = "bands.png";                      // 540 x 960, every alpha in bands
    const char* clear_noise = "clear_noise.png";          // 540 x 960, every alpha
    const char* interlaced = "interlaced.png";            // bands, their rows in passes
    const platform::Color as_is{1.0F, 1.0F, 1.0F, 1.0F};
    const Case cases[] = {
        {"as it is", background, {}, as_is, FillMethod::None, 1.0F, false, {0, 0, 540, 960}, {0, 0, 540, 960}},
        {"tinted and faded", background, {}, {0.8F, 0.5F, 0.3F, 0.5F}, FillMethod::None, 1.0F, false,
         {0, 0, 540, 960}, {0, 0, 540, 960}},
        {"its bottom quarter", background, {}, as_is, FillMethod::Vertical, 0.25F, false, {0, 720, 540, 240},
         {0, 720, 540, 240}},
        {"its right half, mirrored", background, {}, {1.0F, 1.0F, 1.0F, 0.7F}, FillMethod::Horizontal, 0.5F, true,
         {270, 0, 270, 960}, {270, 0, 270, 960}},
        {"noise, its right part", noise, {}, {0.5F, 0.9F, 1.0F, 0.8F}, FillMethod::Horizontal, 0.3F, true,
         {378, 0, 162, 960}, {378, 0, 162, 960}},
        {"noise, its bottom part", noise, {}, as_is, FillMethod::Vertical, 0.6F, false, {0, 384, 540, 576},
         {0, 384, 540, 576}},
        {"stretched as read", preview, {0.0F, 0.0F, 1080.0F, 640.0F}, {0.6F, 1.0F, 0.9F, 1.0F}, FillMethod::None, 1.0F,
         false, {0, 0, 540, 320}, {0, 320, 540, 320}},
        // Pictures with clear parts: runs of colour and alpha, or (noise)
        // read again and kept as their texture.
        {"clear parts, stretched as read", button, {0.0F, 0.0F, 1080.0F, 640.0F}, as_is, FillMethod::None, 1.0F, false,
         {0, 0, 540, 320}, {0, 320, 540, 320}},
        {"clear parts, tinted and faded", panel, {0.0F, 0.0F, 1080.0F, 640.0F}, {0.8F, 0.5F, 0.3F, 0.5F},
         FillMethod::None, 1.0F, false, {0, 0, 540, 320}, {0, 320, 540, 320}},
        {"bands of alpha, as they are", bands, {}, as_is, FillMethod::None, 1.0F, false, {0, 0, 540, 960},
         {0, 0, 540, 960}},
        {"bands of alpha, their right part, mirrored", bands, {}, {0.3F, 1.0F, 0.6F, 0.9F}, FillMethod::Horizontal,
         0.37F, true, {340, 0, 200, 960}, {340, 0, 200, 960}},
        {"noise with clear parts", clear_noise, {}, {1.0F, 0.7F, 0.7F, 1.0F}, FillMethod::Vertical, 0.5F, false,
         {0, 480, 540, 480}, {0, 480, 540, 480}},
        {"interlaced, as it is", interlaced, {}, as_is, FillMethod::None, 1.0F, false, {0, 0, 540, 960},
         {0, 0, 540, 960}},
        {"interlaced, stretched as read", interlaced, {0.0F, 0.0F, 1080.0F, 640.0F}, as_is, FillMethod::None, 1.0F,
         false, {0, 0, 540, 320}, {0, 320, 540, 320}},
    };
    NoDisplaySdl sdl;
    hosts::HeadlessHost host;
    AssetsWithNoise assets;
    assets.add_noise(noise, 540, 960, true, 12345);
    assets.add_noise(clear_noise, 540, 960, false, 777);
    assets.add_bands(bands, 540, 960);
    assets.add_bands(interlaced, 540, 960, true);
    const platform::Color behind{0.9F, 0.1F, 0.2F, 1.0F};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hosts::desktop::Offscreen target{540, 960};
        hosts::desktop::Painter painter{target.renderer(), assets.folder.path(), host.log};
        painter.begin(540, 960, c.mirrored);
        painter.fill(hosts::desktop::whole_canvas, behind);
        painter.picture(c.box, c.path, c.color, c.fill, c.method);
        painter.end();

        hosts::desktop::Offscreen expected_target{540, 960};
        hosts::desktop::Painter under{expected_target.renderer(), assets.folder.path(), host.log};
        under.begin(540, 960, c.mirrored);
        under.fill(hosts::desktop::whole_canvas, behind);
        under.end();
        hosts::desktop::PngReader reader(assets.folder / c.path);
        hosts::desktop::SurfacePtr pixels;
        // The output is half the canvas.
        if (reader.width() == std::lround(c.box.width / 2) && reader.height() == std::lround(c.box.height / 2)) {
            pixels = reader.read();
        } else {
            pixels.reset(SDL_CreateRGBSurfaceWithFormat(0, c.part.w, c.part.h, 32, SDL_PIXELFORMAT_RGBA32));
            ASSERT_TRUE(reader.read_stretched(*pixels));
        }
        ASSERT_TRUE(pixels);
        const hosts::desktop::TexturePtr texture{SDL_CreateTextureFromSurface(&expected_target.renderer(), pixels.get())};
        ASSERT_TRUE(texture);
        const auto byte = [](float v) { return static_cast<Uint8>(std::lround(v * 255.0F)); };
        SDL_SetTextureColorMod(texture.get(), byte(c.color.r), byte(c.color.g), byte(c.color.b));
        SDL_SetTextureAlphaMod(texture.get(), byte(c.color.a));
        SDL_SetTextureBlendMode(texture.get(),
                                reader.opaque() && c.color.a >= 1.0F ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_RenderCopy(&expected_target.renderer(), texture.get(), &c.part, &c.at);

        const auto got = target.rgb();
        const auto want = expected_target.rgb();
        EXPECT_EQ(0, std::memcmp(got->pixels, want->pixels, static_cast<std::size_t>(got->pitch) * 960));
        EXPECT_TRUE(host.log.texts(platform::LogLevel::Error).empty());
    }
}

// Each face is opened once and set to the size asked for: a text must come
// out the same whatever sizes were drawn before it (glyphs cached at another
// size, or metrics of another, would show here).
TEST(FontsTest, ATextComesOutTheSameWhateverSizesCameBefore) {
    NoDisplaySdl sdl;
    struct Case {
        const char* text;
        bool bold;
    };
    const Case cases[] = {
        {"Emberleaf add-ons", false},
        {"Emberleaf add-ons", true},
        {"\u062a\u0645 \u0627\u0644\u062a\u062b\u0628\u064a\u062a Minecraft 12", false},
        {"\u062a\u0645 \u0627\u0644\u062a\u062b\u0628\u064a\u062a", true},
    };
    const auto render = [](hosts::desktop::Fonts& fonts, const Case& c, int pixels) {
        return hosts::desktop::render_text(fonts, c.text, {pixels, c.bold, 300, hosts::desktop::LineAlign::Left, false});
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        hosts::desktop::Fonts first(hosts::desktop::find_fonts());
        const auto alone = render(first, c, 40);
        hosts::desktop::Fonts reused(hosts::desktop::find_fonts());
        for (const int other : {12, 90, 41})
            for (const auto& before : cases) render(reused, before, other);
        const auto after = render(reused, c, 40);
        ASSERT_TRUE(alone.surface && after.surface);
        ASSERT_EQ(after.surface->w, alone.surface->w);
        ASSERT_EQ(after.surface->h, alone.surface->h);
        EXPECT_EQ(after.top, alone.top);
        EXPECT_EQ(after.height, alone.height);
        long long differing = 0;
        for (int y = 0; y < alone.surface->h; ++y) {
            const auto* a = static_cast<const Uint32*>(alone.surface->pixels) + y * alone.surface->pitch / 4;
            const auto* b = static_cast<const Uint32*>(after.surface->pixels) + y * after.surface->pitch / 4;
            for (int x = 0; x < alone.surface->w; ++x) differing += a[x] != b[x] ? 1 : 0;
        }
        EXPECT_EQ(differing, 0);
    }
}

// ---- when to draw again -----------------------------------------------------

TEST(ViewTest, AFrameIsDrawnAgainOnlyWhenSomethingVisibleChanged) {
    NoDisplaySdl sdl;
    desktop_test::Scratch scratch;
    hosts::desktop::Panels panels;
    hosts::AppHost app{scratch.options(), panels, desktop_test::showcase};
    panels.set_clock([&app] { return app.now(); });
    std::ostringstream out;
    hosts::ConsoleSession console{app, out};
    hosts::desktop::Offscreen target{54, 96};
    hosts::desktop::View view{target.renderer(), app, panels};

    EXPECT_TRUE(view.changed(54, 96, app.now()));
    view.draw(54, 96, app.now());
    EXPECT_FALSE(view.changed(54, 96, app.now()));
    EXPECT_TRUE(view.changed(60, 96, app.now())) << "a resized output";

    console.execute("wait 2");
    EXPECT_FALSE(view.changed(54, 96, app.now())) << "time alone changed nothing";

    console.execute("tap Canvas/s1/Next");
    EXPECT_TRUE(view.changed(54, 96, app.now()));
    view.draw(54, 96, app.now());

    panels.show_notice("Import started");
    EXPECT_TRUE(view.changed(54, 96, app.now()));
    view.draw(54, 96, app.now());
    console.execute("wait 3");
    EXPECT_TRUE(view.changed(54, 96, app.now())) << "the notice has gone";
}

}  // namespace
