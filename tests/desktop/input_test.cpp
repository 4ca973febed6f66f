// The pointer and the back key over the test scene, as the window hands them
// on: clicks, drags, and the panels taking what lands on them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "desktop/support.hpp"
#include "hosts/shared/app_host.hpp"
#include "hosts/desktop/input.hpp"
#include "hosts/desktop/panels.hpp"
#include "hosts/desktop/view.hpp"

namespace {

using hosts::desktop::Control;

constexpr platform::Vector2 next_button{0.0F, -750.0F};
constexpr platform::Vector2 picture{0.0F, 0.0F};
constexpr float half_scale = 0.5F;  // pixels per canvas unit of a 540 x 960 output

class InputTest : public ::testing::Test {
protected:
    bool visible(const char* path) {
        auto* node = app.engine().scene()->find(path);
        return node != nullptr && node->active_in_hierarchy();
    }
    float y_of(const char* path) { return app.engine().scene()->find(path)->rect->y; }
    void click(platform::Vector2 p) {
        input.down(p);
        input.up(p);
        app.settle();
    }
    // As the window does: the movement gathered, then a frame.
    void frame() {
        input.before_frame();
        app.settle();
    }
    void go_to_second_screen() {
        click(next_button);
        ASSERT_TRUE(visible("Canvas/s2"));
    }
    platform::MediationManager& show_rewarded() {
        auto& manager = app.platform().ads().build_manager().initialize();
        manager.load(platform::AdKind::Rewarded);
        app.advance(5.0);
        manager.show(platform::AdKind::Rewarded);
        app.settle();
        EXPECT_EQ(app.platform().advert_view().showing, platform::AdKind::Rewarded);
        return manager;
    }

    desktop_test::Scratch scratch;
    hosts::desktop::Panels panels;
    hosts::AppHost app{scratch.options(), panels, desktop_test::showcase};
    hosts::desktop::Input input{app, panels};
};

TEST_F(InputTest, AClickPressesTheButtonUnderItEvenThroughItsLabel) {
    ASSERT_TRUE(visible("Canvas/s1"));
    click(next_button);
    EXPECT_TRUE(visible("Canvas/s2"));
    EXPECT_FALSE(visible("Canvas/s1"));
}

TEST_F(InputTest, ReleasingAwayFromTheButtonIsNoClick) {
    input.down(next_button);
    input.up({0.0F, 0.0F});
    app.settle();
    EXPECT_TRUE(visible("Canvas/s1"));
    EXPECT_FALSE(visible("Canvas/s2"));
}

TEST_F(InputTest, DragsMoveThePictureOneStepPerFrameInTheDirectionOfTheMovement) {
    go_to_second_screen();
    const float picture_y = y_of("Canvas/s2/Picture");
    const float caption_y = y_of("Canvas/s2/Caption");

    // Within the threshold nothing is dragged yet.
    input.down(picture);
    input.move({0.0F, 4.0F}, half_scale);
    frame();
    EXPECT_FLOAT_EQ(y_of("Canvas/s2/Picture"), picture_y);

    // Beyond it, upward: one step up.
    input.move({0.0F, 20.0F}, half_scale);
    frame();
    EXPECT_FLOAT_EQ(y_of("Canvas/s2/Picture"), picture_y + 7.0F);
    EXPECT_FLOAT_EQ(y_of("Canvas/s2/Caption"), caption_y + 20.0F);

    // Two movements before one frame are one drag event: one step.
    input.move({0.0F, 30.0F}, half_scale);
    input.move({0.0F, 40.0F}, half_scale);
    frame();
    EXPECT_FLOAT_EQ(y_of("Canvas/s2/Picture"), picture_y + 14.0F);

    // Downward, then sideways only (which counts as downward).
    input.move({0.0F, 35.0F}, half_scale);
    frame();
    input.move({30.0F, 35.0F}, half_scale);
    frame();
    EXPECT_FLOAT_EQ(y_of("Canvas/s2/Picture"), picture_y);

    // No movement, no drag event.
    frame();
    EXPECT_FLOAT_EQ(y_of("Canvas/s2/Picture"), picture_y);
    input.up({30.0F, 35.0F});
    frame();
    EXPECT_FLOAT_EQ(y_of("Canvas/s2/Picture"), picture_y);
}

// A press held while the scene is replaced belonged to the old scene: its
// release, or its drag, must not reach the node of the same path in the new
// one, even when the new scene takes the old one's place in memory.
TEST_F(InputTest, APressHeldAcrossASceneChangeNeverReachesTheNewScene) {
    input.down(next_button);
    app.engine().load_scene_file(desktop_test::showcase);
    app.settle();
    ASSERT_TRUE(visible("Canvas/s1"));
    input.up(next_button);
    app.settle();
    EXPECT_TRUE(visible("Canvas/s1")) << "the release clicked the new scene's button";
    EXPECT_FALSE(visible("Canvas/s2"));

    go_to_second_screen();
    const float picture_y = y_of("Canvas/s2/Picture");
    input.down(picture);
    app.engine().load_scene_file(desktop_test::showcase);
    app.settle();
    // The same screen in the new scene, without a press of its own.
    app.engine().scene()->find("Canvas/s1")->set_active(false);
    app.engine().scene()->find("Canvas/s2")->set_active(true);
    app.settle();
    ASSERT_TRUE(visible("Canvas/s2"));
    input.move({0.0F, 20.0F}, half_scale);
    frame();
    input.move({0.0F, 40.0F}, half_scale);
    frame();
    input.up({0.0F, 40.0F});
    frame();
    EXPECT_FLOAT_EQ(y_of("Canvas/s2/Picture"), picture_y) << "the drag moved the new scene's picture";
}

// The click that changes the screen never acts on what comes up: neither its
// own release once the screen has changed under it, nor the second half of a
// double click. A later click of its own does.
TEST_F(InputTest, APressActsOnlyOnTheScreenItBeganOn) {
    auto& s1 = *app.engine().scene()->find("Canvas/s1");
    auto& s2 = *app.engine().scene()->find("Canvas/s2");
    // Released after another screen came up over it (Next would hide s1).
    input.down(next_button);
    s2.set_active(true);
    app.settle();
    input.up(next_button);
    app.settle();
    EXPECT_TRUE(visible("Canvas/s1")) << "the release acted on a screen that came up after the press";
    s2.set_active(false);
    app.settle();

    // A double click on Next: its first half changes the screen; its second
    // half lands where the new screen has a button (here Next again, shown
    // back as a stand-in for one).
    input.down(next_button, 1);
    input.up(next_button);
    app.settle();
    ASSERT_TRUE(visible("Canvas/s2"));
    s2.set_active(false);
    s1.set_active(true);
    app.settle();
    input.down(next_button, 2);
    input.up(next_button);
    app.settle();
    EXPECT_TRUE(visible("Canvas/s1")) << "the second half of the double click pressed a button";

    // A click of its own, later, presses.
    click(next_button);
    EXPECT_TRUE(visible("Canvas/s2"));
}

TEST_F(InputTest, TheBackKeyReachesTheApp) {
    go_to_second_screen();
    input.back();
    app.settle();
    EXPECT_TRUE(visible("Canvas/s1"));
    EXPECT_FALSE(visible("Canvas/s2"));
}

TEST_F(InputTest, TheShareSheetTakesTheBackKeyAndEveryPress) {
    panels.show_share_sheet("market://details?id=com.example", "Share via");
    input.back();
    app.settle();
    EXPECT_FALSE(panels.share_sheet_open());
    EXPECT_TRUE(visible("Canvas/s1"));

    panels.show_share_sheet("market://details?id=com.example", "Share via");
    click(next_button);  // under the sheet's panel
    EXPECT_TRUE(panels.share_sheet_open());
    EXPECT_TRUE(visible("Canvas/s1")) << "the press went through the sheet";
    const auto close = hosts::desktop::share_close_box();
    click({close.x, close.y});
    EXPECT_FALSE(panels.share_sheet_open());

    // Above the panel, a press only closes the sheet.
    panels.show_share_sheet("market://details?id=com.example", "Share via");
    click({0.0F, 500.0F});
    EXPECT_FALSE(panels.share_sheet_open());
}

TEST_F(InputTest, AFullScreenAdvertCoversTheSceneUntilClosed) {
    show_rewarded();
    click(next_button);
    EXPECT_FALSE(visible("Canvas/s2")) << "the press went through the advert";

    // A rewarded advert may be closed at once (forfeiting the reward).
    const auto close = hosts::desktop::advert_close_box();
    click({close.x, close.y});
    EXPECT_FALSE(app.platform().advert_view().showing);
    click(next_button);
    EXPECT_TRUE(visible("Canvas/s2"));
}

TEST_F(InputTest, TheBackKeyClosesAnAdvertOnlyOnceItMayClose) {
    auto& manager = app.platform().ads().build_manager().initialize();
    manager.load(platform::AdKind::Interstitial);
    app.advance(5.0);
    manager.show(platform::AdKind::Interstitial);
    app.settle();
    ASSERT_EQ(app.platform().advert_view().showing, platform::AdKind::Interstitial);
    ASSERT_FALSE(app.platform().advert_view().can_close);

    input.back();
    app.settle();
    EXPECT_EQ(app.platform().advert_view().showing, platform::AdKind::Interstitial);
    EXPECT_TRUE(visible("Canvas/s1")) << "the back key went to the app under the advert";

    app.advance(6.0);
    ASSERT_TRUE(app.platform().advert_view().can_close);
    input.back();
    app.settle();
    EXPECT_FALSE(app.platform().advert_view().showing);
}

// Which control lies where, for every state of the panels.
TEST(PanelsControls, ModalPanelsTakeEveryPress) {
    hosts::desktop::Panels panels;
    hosts::local::AdvertView none;
    hosts::local::AdvertView banner;
    banner.banner_visible = true;
    const auto b = hosts::desktop::banner_box(banner);
    EXPECT_GT(b.top(), 959.0F);  // at the top of the canvas
    EXPECT_EQ(panels.control_at({b.x, b.y}, banner), Control::BannerClick);
    EXPECT_EQ(panels.control_at({b.x, b.y}, none), Control::None);
    EXPECT_EQ(panels.control_at({0.0F, 0.0F}, banner), Control::None);

    hosts::local::AdvertView interstitial;
    interstitial.showing = platform::AdKind::Interstitial;
    const auto close = hosts::desktop::advert_close_box();
    EXPECT_EQ(panels.control_at({close.x, close.y}, interstitial), Control::Blocked);  // not yet
    interstitial.can_close = true;
    EXPECT_EQ(panels.control_at({close.x, close.y}, interstitial), Control::AdvertClose);
    EXPECT_EQ(panels.control_at({0.0F, 0.0F}, interstitial), Control::AdvertClick);
    EXPECT_EQ(panels.control_at({0.0F, -800.0F}, interstitial), Control::Blocked);

    panels.set_asking(true);
    const auto allow = hosts::desktop::dialog_allow_box();
    const auto deny = hosts::desktop::dialog_deny_box();
    EXPECT_EQ(panels.control_at({allow.x, allow.y}, interstitial), Control::Allow);
    EXPECT_EQ(panels.control_at({deny.x, deny.y}, interstitial), Control::Deny);
    EXPECT_EQ(panels.control_at({close.x, close.y}, interstitial), Control::Blocked);
}

TEST(PanelsControls, WithoutSomeoneToAskGalleryPermissionIsDenied) {
    hosts::desktop::Panels panels;
    EXPECT_EQ(panels.ask_gallery_permission(), platform::GalleryPermission::Denied);
    bool asked_while_showing = false;
    panels.set_permission_asker([&] {
        asked_while_showing = panels.asking();
        return platform::GalleryPermission::Granted;
    });
    EXPECT_EQ(panels.ask_gallery_permission(), platform::GalleryPermission::Granted);
    EXPECT_TRUE(asked_while_showing);
    EXPECT_FALSE(panels.asking());
}

TEST(PanelsLook, NoticesAndCountdownsChangeTheLookOnTime) {
    hosts::desktop::Panels panels;
    runtime::Nanos now{0};
    panels.set_clock([&] { return now; });
    hosts::local::AdvertView adverts;
    EXPECT_FALSE(panels.next_change(adverts, now));

    panels.show_notice("Import started");
    EXPECT_EQ(panels.look(adverts, now).notices, 0U) << "shown before it has a place";
    panels.arrange(nullptr, adverts, now);
    EXPECT_EQ(panels.look(adverts, now).notices, 1U);
    EXPECT_EQ(panels.next_change(adverts, now), hosts::desktop::Panels::notice_time);
    now = hosts::desktop::Panels::notice_time;
    panels.arrange(nullptr, adverts, now);
    EXPECT_EQ(panels.look(adverts, now).notices, 0U);
    EXPECT_FALSE(panels.next_change(adverts, now));

    // The SDK's view as of its last update, 2.25 s before the advert may be
    // closed; the host's clock has gone past the tick it announced since: the
    // change is due already, not a fraction of a second after every look.
    adverts.showing = platform::AdKind::Interstitial;
    adverts.seconds_left = 2.25;
    adverts.countdown = 3;
    adverts.next_tick = now + std::chrono::milliseconds(250);
    EXPECT_EQ(panels.look(adverts, now).countdown, 3);
    now += std::chrono::seconds(1);
    EXPECT_EQ(panels.next_change(adverts, now), adverts.next_tick);
}

// Notices over every screen of the app's main scene: two at once cover none
// of its visible controls, headings, nor the banner; while the scene's rating
// prompt is open over a screen they wait, and their time starts when it
// closes. A screen change takes away those on show.
TEST(Notices, CoverNoControlOfAnyScreenAndWaitForTheRatingPromptToClose) {
    desktop_test::Scratch scratch;
    hosts::desktop::Panels panels;
    runtime::Nanos now{0};
    panels.set_clock([&] { return now; });
    // One line each, as these words are drawn.
    panels.set_measure([](std::string_view, float size, float) { return size * 1.2F; });
    hosts::AppHost app(scratch.options(), panels, std::string(EMBERLEAF_ASSETS_DIR) + "/scenes/main.json");
    auto& scene = *app.engine().scene();
    hosts::local::AdvertView adverts;
    adverts.banner_visible = true;
    for (int slot = 1; slot <= 18; ++slot) {
        SCOPED_TRACE("screen s" + std::to_string(slot));
        for (int other = 1; other <= 18; ++other)
            scene.find("Canvas/s" + std::to_string(other))->set_active(other == slot);
        if (auto* install = scene.find("Canvas/s9/Install")) install->set_active(true);
        panels.show_notice("Import started");
        panels.show_notice("Successfully imported “Hearth Recipes”");
        panels.arrange(&scene, adverts, now);
        const auto shown = panels.notices_shown(now);
        EXPECT_FALSE(shown.empty()) << "no room anywhere";
        std::vector<hosts::desktop::Box> controls{hosts::desktop::banner_box(adverts)};
        scene.for_each_node([&](runtime::Node& n) {
            if (n.active_in_hierarchy() &&
                (n.button || n.receives_drags || (n.text && !n.text->text().empty() && n.text->size >= 56.0F)))
                controls.push_back(hosts::desktop::box_of(n));
        });
        for (const auto& b : shown)
            for (const auto& c : controls)
                EXPECT_FALSE(b.left() < c.right() && c.left() < b.right() && b.bottom() < c.top() && c.bottom() < b.top())
                    << "a notice at y " << b.y << " covers a control at " << c.x << "," << c.y;
        now += hosts::desktop::Panels::notice_time * 2;
        panels.arrange(&scene, adverts, now);
        EXPECT_TRUE(panels.notices_shown(now).empty());
    }

    // Told on one screen, gone with it.
    panels.show_notice("Import started");
    panels.arrange(&scene, adverts, now);
    ASSERT_EQ(panels.notices_shown(now).size(), 1U);
    scene.find("Canvas/s18")->set_active(false);
    scene.find("Canvas/s2")->set_active(true);
    panels.arrange(&scene, adverts, now);
    EXPECT_TRUE(panels.notices_shown(now).empty()) << "carried onto the next screen";

    scene.find("Canvas/RatePanel")->set_active(true);
    panels.show_notice("Import started");
    panels.arrange(&scene, adverts, now);
    EXPECT_TRUE(panels.notices_shown(now).empty()) << "drawn over the rating prompt";
    now += hosts::desktop::Panels::notice_time * 2;
    scene.find("Canvas/RatePanel")->set_active(false);
    panels.arrange(&scene, adverts, now);
    EXPECT_EQ(panels.notices_shown(now).size(), 1U) << "it waited, whole, for the prompt to close";
}

// A notice that comes a frame after another (an import's result after its
// start, when the machine is busy) lands where it would have landed had the
// two come in the same frame: the window's picture must not hang on how its
// frames fall. Heights of one, two and three lines of words; the installed
// screen below, its banner on.
// The About screen's language button changes the language of everything
// from then on, the toast of a link opened afterwards too.
TEST(Notices, ALinkOpenedAfterALanguageChangeOnAboutIsToldInTheNewLanguage) {
    desktop_test::Scratch scratch;
    hosts::desktop::Panels panels;
    hosts::AppHost app(scratch.options(), panels, std::string(EMBERLEAF_ASSETS_DIR) + "/scenes/main.json");
    auto& system = app.platform().system();
    panels.set_system(&system);
    system.set_app_language("en");
    const std::string url = "file:///usr/share/emberleaf/assets/privacy-policy.html";
    panels.url_opened(url);
    auto& scene = *app.engine().scene();
    for (int other = 1; other <= 18; ++other) scene.find("Canvas/s" + std::to_string(other))->set_active(other == 6);
    app.engine().press(*scene.find("Canvas/s6/Language"));
    app.settle();
    ASSERT_EQ(system.language().code, "ru") << "the button goes on to the next language";
    panels.url_opened(url);
    EXPECT_THAT(panels.notice_texts(),
                testing::ElementsAre("Link: " + url, "\xD0\xA1\xD1\x81\xD1\x8B\xD0\xBB\xD0\xBA\xD0\xB0: " + url));
}

TEST(Notices, OneAFrameLaterLandsWhereItWouldHaveComeWithTheOther) {
    desktop_test::Scratch scratch;
    hosts::desktop::Panels unused;
    hosts::AppHost app(scratch.options(), unused, std::string(EMBERLEAF_ASSETS_DIR) + "/scenes/main.json");
    auto& scene = *app.engine().scene();
    for (int slot = 1; slot <= 18; ++slot) scene.find("Canvas/s" + std::to_string(slot))->set_active(slot == 10);
    hosts::local::AdvertView adverts;
    adverts.banner_visible = true;
    for (const float words : {43.2F, 86.4F, 129.6F}) {
        SCOPED_TRACE("words " + std::to_string(words) + " high");
        const auto arranged = [&](bool a_frame_apart) {
            hosts::desktop::Panels panels;
            const runtime::Nanos now{0};
            panels.set_clock([&] { return now; });
            panels.set_measure([&](std::string_view, float, float) { return words; });
            panels.show_notice("Import started");
            if (a_frame_apart) panels.arrange(&scene, adverts, now);
            panels.show_notice("Successfully imported “Hearth Recipes”");
            panels.arrange(&scene, adverts, now);
            std::vector<std::pair<float, float>> places;
            for (const auto& b : panels.notices_shown(now)) places.emplace_back(b.y, b.height);
            return places;
        };
        const auto together = arranged(false);
        EXPECT_EQ(together.size(), 2U);
        EXPECT_EQ(arranged(true), together);
    }
}

}  // namespace

namespace {

// What the window draws of its own around the scene: a button held down
// darker until the pointer leaves it, the bands beside the canvas in the
// background's colours, and a scene's modal backdrop over the banner too.
TEST(HostLook, PressedButtonsBandsAndTheBannerUnderAPrompt) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    hosts::desktop::SdlLibraries sdl(SDL_INIT_VIDEO);
    desktop_test::Scratch scratch;
    hosts::desktop::Panels panels;
    hosts::AppHost app(scratch.options(), panels, std::string(EMBERLEAF_ASSETS_DIR) + "/scenes/main.json");
    panels.set_clock([&] { return app.now(); });
    hosts::desktop::Input input(app, panels);
    // 600 x 800: bands of 75 px on each side of a 450 x 800 canvas.
    hosts::desktop::Offscreen target(600, 800);
    hosts::desktop::View view(target.renderer(), app, panels);
    view.set_pressed([&] { return input.held(); });
    app.advance(13.0);  // the main menu, with the banner
    const auto pixel = [&](int x, int y) {
        view.draw(600, 800, app.now());
        const auto rgb = target.rgb();
        const auto* p = static_cast<const Uint8*>(rgb->pixels) + y * rgb->pitch + x * 3;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const auto sum = [](std::array<int, 3> c) { return c[0] + c[1] + c[2]; };

    // The bands: the background's dark red, not black, top to bottom.
    EXPECT_GT(sum(pixel(10, 10)), 30);
    EXPECT_GT(sum(pixel(590, 790)), sum(pixel(590, 10))) << "the band does not follow the background's gradient";

    const auto px = [&](float cx, float cy) {
        const auto f = hosts::desktop::Letterbox(600, 800).to_pixels({cx, cy, 1, 1});
        return std::pair{static_cast<int>(f.x), static_cast<int>(f.y)};
    };
    // The rating prompt's backdrop darkens the banner as well.
    const auto [bx, by] = px(0.0F, hosts::desktop::banner_box(app.platform().advert_view()).y);
    const auto banner = pixel(bx, by);
    app.engine().scene()->find("Canvas/RatePanel")->set_active(true);
    app.settle();
    EXPECT_LT(sum(pixel(bx, by)), sum(banner) / 2) << "the banner stays bright over the prompt's backdrop";
    app.engine().scene()->find("Canvas/RatePanel")->set_active(false);
    app.settle();

    // Skins, held down: darker; dragged off it: as before; released away: no press.
    auto& skins = *app.engine().scene()->find("Canvas/s2/Skins");
    const auto at = hosts::desktop::box_of(skins);
    const auto [sx, sy] = px(at.x - at.width / 2 + 40, at.y);
    const auto before = pixel(sx, sy);
    input.down({at.x - at.width / 2 + 40, at.y});
    const auto held = pixel(sx, sy);
    EXPECT_LT(sum(held), sum(before) * 0.9) << "a held button looks as it did";
    input.move({0.0F, 0.0F}, 1.0F);
    EXPECT_EQ(pixel(sx, sy), before) << "still drawn pressed with the pointer off it";
    input.up({0.0F, 0.0F});
    app.settle();
    EXPECT_TRUE(skins.active_in_hierarchy());
    // A click leaves nothing drawn pressed.
    input.down({at.x - at.width / 2 + 40, at.y});
    input.up({at.x - at.width / 2 + 40, at.y});
    EXPECT_EQ(pixel(sx, sy), before) << "still drawn pressed after the click";
    app.settle();

}

}  // namespace
