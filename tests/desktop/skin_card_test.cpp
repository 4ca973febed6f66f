// The skin card in the app: drawn as the model only while it is turned, the
// same pixels as the shipped views at rest at the sizes the window shows
// them, turned from the console, and not mirrored in Arabic.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

#include "desktop/support.hpp"
#include "hosts/shared/app_host.hpp"
#include "hosts/console/console_session.hpp"
#include "hosts/desktop/canvas.hpp"
#include "hosts/desktop/painter.hpp"
#include "hosts/desktop/panels.hpp"
#include "hosts/desktop/view.hpp"
#include "hosts/headless/headless_host.hpp"
#include "runtime/services_scope.hpp"
#include "runtime/skin_model.hpp"

namespace {

namespace fs = std::filesystem;
using hosts::desktop::Box;
using hosts::desktop::Offscreen;
using hosts::desktop::SurfacePtr;

Uint32 video_without_display() {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    return SDL_INIT_VIDEO;
}

std::uint32_t rgb_at(const SDL_Surface& s, int x, int y) {
    const auto* p = static_cast<const std::uint8_t*>(s.pixels) + y * s.pitch + x * 3;
    return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
}

// Pixels that differ between two pictures of one size, within `r` (whole
// picture when empty).
int differing(const SDL_Surface& a, const SDL_Surface& b, SDL_Rect r = {}) {
    if (r.w == 0) r = {0, 0, a.w, a.h};
    int n = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) n += rgb_at(a, x, y) != rgb_at(b, x, y) ? 1 : 0;
    return n;
}

// The app on the skin screen of the third skin (s13), as the screenshot of
// a skin is taken, drawn by the window's own view on the software renderer.
struct SkinScreen {
    explicit SkinScreen(const char* lang = "en") {
        panels.set_clock([this] { return app.now(); });
        const std::string lines[] = {std::string("lang ") + lang, "wait 25", "tap Canvas/s2/Skins", "wait 6", "advert close",
                                     "tap Canvas/s8/Skin3"};
        for (const std::string& line : lines)
            EXPECT_TRUE(console.execute(line) && !console.failed()) << line << ": " << console.error();
    }
    SurfacePtr frame(int w = 540, int h = 960) {
        Offscreen target(w, h);
        hosts::desktop::View view(target.renderer(), app, panels);
        view.draw(w, h, app.now());
        return target.rgb();
    }
    // Where the front view lies in a frame of w x h.
    SDL_Rect front(int w = 540, int h = 960, bool mirrored = false) {
        const Box box = hosts::desktop::box_of(*app.engine().scene()->find("Canvas/s13/Views/one2"));
        const auto r = hosts::desktop::Letterbox(w, h, mirrored).to_pixels(box);
        return {static_cast<int>(r.x + 0.5F), static_cast<int>(r.y + 0.5F), static_cast<int>(r.w + 0.5F),
                static_cast<int>(r.h + 0.5F)};
    }

    struct Sdl {
        hosts::desktop::SdlLibraries libraries{video_without_display()};
    } sdl;
    desktop_test::Scratch scratch;
    hosts::desktop::Panels panels;
    hosts::AppHost app{scratch.options(), panels};
    std::ostringstream out;
    hosts::ConsoleSession console{app, out};
};

// At rest the card shows its pictures; the model, drawn at rest in their
// place, must give the same pixels at every size the window shows them, so
// that the first frame of a turn starts where the picture was.
TEST(SkinCard, AtRestTheModelIsThePictureAtEverySizeShown) {
    SkinScreen screen;
    hosts::HeadlessHost host;
    const runtime::Scene& scene = *screen.app.engine().scene();
    struct View {
        const char* node;
        bool back;
    };
    const View views[] = {{"Canvas/s13/Views/one2", false}, {"Canvas/s13/Views/Back", true}};
    const std::pair<int, int> sizes[] = {{540, 960}, {1080, 1920}, {720, 1280}, {1280, 720}, {405, 720}};
    for (const auto& [w, h] : sizes)
        for (const View& v : views) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " + v.node);
            const runtime::Node& node = *scene.find(v.node);
            const Box box = hosts::desktop::box_of(node);
            const std::string& path = node.image->picture;
            ASSERT_TRUE(runtime::skin_view_picture(screen.app.platform().catalogue(), path)) << path;
            const auto draw = [&](bool as_model) {
                Offscreen target(w, h);
                hosts::desktop::Painter painter(target.renderer(), EMBERLEAF_ASSETS_DIR, host.log);
                painter.set_skin_models(nullptr, &screen.app.platform().catalogue());
                painter.begin(w, h);
                // On the card's colour, so that the edges' blending shows.
                painter.fill(box, {0.9F, 0.8F, 0.6F, 1.0F});
                if (as_model)
                    painter.skin_model(box, path, runtime::turning_pose(0.0F, 0.0F, v.back), {1, 1, 1, 1});
                else
                    painter.picture(box, path, {1, 1, 1, 1});
                painter.end();
                return target.rgb();
            };
            const SurfacePtr picture = draw(false), model = draw(true);
            EXPECT_EQ(differing(*picture, *model), 0);
            EXPECT_TRUE(host.log.texts(platform::LogLevel::Error).empty());
        }
}

TEST(SkinCard, TurnedFromTheConsoleItShowsTheModelAndAtZeroThePictureAgain) {
    SkinScreen screen;
    const SurfacePtr rest = screen.frame();
    EXPECT_NE(screen.console.screen().find("emberleaf_skin3_front.png> [model turned 0°]"), std::string::npos)
        << screen.console.screen();

    ASSERT_TRUE(screen.console.execute("turn 45"));
    EXPECT_FALSE(screen.console.failed()) << screen.console.error();
    EXPECT_NE(screen.console.screen().find("[model turned 45°]"), std::string::npos);
    EXPECT_FALSE(screen.app.skin_turn().moving()) << "a held turn asks for no frames";
    const SurfacePtr turned = screen.frame();
    const SDL_Rect front = screen.front();
    // The model drawn turned: much of the view differs, nothing outside it
    // and the back view.
    EXPECT_GT(differing(*rest, *turned, front), front.w * front.h / 10);
    EXPECT_EQ(differing(*rest, *turned, {0, 0, rest->w, front.y}), 0) << "above the card";

    ASSERT_TRUE(screen.console.execute("turn 0"));
    EXPECT_EQ(differing(*rest, *screen.frame()), 0);

    for (const char* bad : {"turn", "turn left", "turn 1 2", "turn 1e9"}) {
        screen.console.execute(bad);
        EXPECT_TRUE(screen.console.failed()) << bad;
        EXPECT_EQ(screen.console.error(), screen.console.text("console_turn_needs")) << bad;
    }
}

// Frames are asked for only while the model goes back to rest: at rest, and
// held where the console put it, the app sleeps as it did before.
TEST(SkinCard, OnlyAModelOnItsWayBackAsksForFrames) {
    SkinScreen screen;
    hosts::AppHost& app = screen.app;
    const auto at_once = [&app] {
        const auto due = app.next_frame();
        return due && *due <= app.now();
    };
    EXPECT_FALSE(at_once());
    ASSERT_TRUE(screen.console.execute("turn 30"));
    EXPECT_FALSE(at_once()) << "held from the console";

    auto& turn = app.skin_turn();
    turn.grab();
    turn.drag(100.0F, 0.0F);
    turn.release(app.now());
    EXPECT_TRUE(at_once()) << "on its way back";
    Offscreen target(540, 960);
    hosts::desktop::View view(target.renderer(), app, screen.panels);
    view.draw(540, 960, app.now());
    ASSERT_TRUE(screen.console.execute("wait 0.1"));
    EXPECT_TRUE(view.changed(540, 960, app.now())) << "each frame of the return is a new picture";
    ASSERT_TRUE(screen.console.execute("wait 1"));
    EXPECT_TRUE(turn.at_rest());
    EXPECT_FALSE(at_once()) << "back at rest";
}

// In Arabic the card is laid out from the right, like the rest of the
// screen; the model in it is the same model, not its mirror image.
TEST(SkinCard, InArabicTheCardIsMirroredAndTheModelIsNot) {
    // One app at a time: the app's state is the process's.
    struct Shown {
        SurfacePtr turned, rest;
        SDL_Rect front;
    };
    const auto shown = [](const char* lang, bool mirrored) {
        runtime::reset_process_state();
        SkinScreen screen(lang);
        Shown s;
        s.rest = screen.frame();
        EXPECT_TRUE(screen.console.execute("turn 60"));
        s.turned = screen.frame();
        s.front = screen.front(540, 960, mirrored);
        return s;
    };
    const Shown en = shown("en", false);
    const Shown ar = shown("ar", true);
    ASSERT_NE(en.front.x, ar.front.x) << "the card is laid out from the right";
    ASSERT_EQ(en.front.w, ar.front.w);
    int same = 0, same_as_mirror = 0, model = 0;
    const SDL_Rect& e = en.front;
    const SDL_Rect& a = ar.front;
    for (int y = 0; y < e.h; ++y)
        for (int x = 0; x < e.w; ++x) {
            // Only where the English model covers the card.
            if (rgb_at(*en.turned, e.x + x, e.y + y) == rgb_at(*en.rest, e.x + x, e.y + y)) continue;
            ++model;
            const auto shown_ar = rgb_at(*ar.turned, a.x + x, a.y + y);
            same += shown_ar == rgb_at(*en.turned, e.x + x, e.y + y) ? 1 : 0;
            same_as_mirror += shown_ar == rgb_at(*en.turned, e.x + e.w - 1 - x, e.y + y) ? 1 : 0;
        }
    ASSERT_GT(model, e.w * e.h / 10);
    EXPECT_GT(same, model * 95 / 100);
    EXPECT_LT(same_as_mirror, model / 2);
}

}  // namespace
