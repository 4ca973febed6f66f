// The add-on page's picture scroller, drawn as the window draws it: for each
// add-on, at its start and at both ends of its travel, the picture fills its
// frame (no empty strip shows) and nothing of the scroller is drawn outside
// the frame (it covers no other element). Each add-on has a scroller of its
// own, so a drag on one leaves the others where they start.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/SelectMod.hpp"
#include "desktop/support.hpp"
#include "hosts/shared/app_host.hpp"
#include "hosts/desktop/canvas.hpp"
#include "hosts/desktop/panels.hpp"
#include "hosts/desktop/view.hpp"

namespace {

namespace fs = std::filesystem;
using hosts::desktop::Box;

const fs::path assets = EMBERLEAF_ASSETS_DIR;

class Scroller : public ::testing::Test {
protected:
    void SetUp() override {
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
        app = std::make_unique<hosts::AppHost>(scratch.options(), panels, (assets / "scenes" / "main.json").string());
        panels.set_clock([this] { return app->now(); });
        panels.set_system(&app->platform().system());
        target = std::make_unique<hosts::desktop::Offscreen>(1080, 1920);
        view = std::make_unique<hosts::desktop::View>(target->renderer(), *app, panels);
        // Past the start sequence, with the banner up.
        app->advance(13.0);
    }

    runtime::Node& node(const std::string& path) {
        auto* n = app->engine().scene()->find(path);
        if (n == nullptr) throw std::runtime_error("no object at " + path);
        return *n;
    }
    void open_addon(int mod) {
        Tallowick::Ads::SelectMod::MOD = mod;
        for (int i = 1; i <= 18; ++i) node("Canvas/s" + std::to_string(i)).set_active(false);
        node("Canvas/s4").set_active(true);
        app->settle();
    }
    // Drag events one frame each; returns how many moved the picture.
    int drag(const std::string& frame, float dy, int events) {
        auto& picture = *node(frame + "/Track/Picture").find_image();
        int moved = 0;
        app->engine().begin_drag(node(frame), {});
        for (int i = 0; i < events; ++i) {
            const float before = picture.local_position().y;
            app->engine().drag(node(frame), platform::PointerEvent{{0, 0}, {0, dy}});
            app->settle();
            if (picture.local_position().y != before) ++moved;
        }
        return moved;
    }
    std::vector<Uint8> pixels() {
        view->draw(1080, 1920, app->now());
        auto rgb = target->rgb();
        const auto* p = static_cast<const Uint8*>(rgb->pixels);
        std::vector<Uint8> out;
        for (int y = 0; y < rgb->h; ++y) out.insert(out.end(), p + y * rgb->pitch, p + y * rgb->pitch + rgb->w * 3);
        return out;
    }

    hosts::desktop::SdlLibraries sdl{SDL_INIT_VIDEO};
    desktop_test::Scratch scratch;
    hosts::desktop::Panels panels;
    std::unique_ptr<hosts::AppHost> app;
    std::unique_ptr<hosts::desktop::Offscreen> target;
    std::unique_ptr<hosts::desktop::View> view;
};

const char* const kFrames[] = {"Canvas/s4/Scroller/a1024", "Canvas/s4/Scroller/b1024", "Canvas/s4/Scroller/c1024"};

TEST_F(Scroller, EachAddOnsPictureFillsItsFrameAtTheStartAndBothEndsAndStaysInside) {
    const Box frame = hosts::desktop::box_of(node("Canvas/s4/Scroller"));
    // The frame itself lies clear of everything else on the page.
    for (const char* other : {"Canvas/s4/Header", "Canvas/s4/Help", "Canvas/s4/Shots", "Canvas/s4/About",
                              "Canvas/s4/Download", "Canvas/s4/Back"}) {
        const Box o = hosts::desktop::box_of(node(other));
        EXPECT_TRUE(o.bottom() >= frame.top() || o.top() <= frame.bottom() || o.right() <= frame.left() ||
                    o.left() >= frame.right())
            << other << " overlaps the scroller's frame";
    }
    const int frame_left = static_cast<int>(frame.left() + 540), frame_right = static_cast<int>(frame.right() + 540);
    const int frame_top = static_cast<int>(960 - frame.top()), frame_bottom = static_cast<int>(960 - frame.bottom());
    const auto outside_frame_equal = [&](const std::vector<Uint8>& a, const std::vector<Uint8>& b) {
        for (int y = 0; y < 1920; ++y)
            for (int x = 0; x < 1080; ++x) {
                if (x >= frame_left && x < frame_right && y >= frame_top && y < frame_bottom) continue;
                const auto i = static_cast<std::size_t>((y * 1080 + x) * 3);
                if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) return false;
            }
        return true;
    };

    for (int mod = 1; mod <= 3; ++mod) {
        SCOPED_TRACE("add-on " + std::to_string(mod));
        const std::string own = kFrames[mod - 1];
        open_addon(mod);
        ASSERT_TRUE(node(own).active_in_hierarchy()) << own << " is not the page's scroller for this add-on";
        auto& picture = node(own + "/Track/Picture");
        auto& caption = node(own + "/Caption");
        // Every add-on's scroller is at its start when its page opens,
        // whatever was dragged on another's.
        EXPECT_EQ(picture.find_image()->local_position().y, 0.0F);
        EXPECT_EQ(caption.find_image()->local_position().y, caption.rect->y);
        const auto start = pixels();

        const auto fills = [&](const char* where) {
            const Box p = hosts::desktop::box_of(picture);
            EXPECT_TRUE(p.left() <= frame.left() && p.right() >= frame.right() && p.top() >= frame.top() &&
                        p.bottom() <= frame.bottom())
                << where << ": the picture (" << p.bottom() << " to " << p.top() << ") leaves part of the frame ("
                << frame.bottom() << " to " << frame.top() << ") empty";
        };
        fills("at the start");
        // Up to the end of the range, where further drags do nothing.
        EXPECT_EQ(drag(own, 3.0F, 120), 43);  // 0 to 301
        EXPECT_EQ(drag(own, 3.0F, 3), 0);
        EXPECT_GE(picture.find_image()->local_position().y, 300.0F);
        fills("at the upper end");
        const auto upper = pixels();
        EXPECT_NE(upper, start) << "the picture did not move on screen";
        EXPECT_TRUE(outside_frame_equal(start, upper)) << "at the upper end the scroller draws outside its frame";
        // A drag with no vertical movement counts as downward, to the other end.
        EXPECT_EQ(drag(own, 0.0F, 200), 79);  // 301 to -252
        EXPECT_EQ(drag(own, -3.0F, 3), 0);
        EXPECT_LE(picture.find_image()->local_position().y, -250.0F);
        fills("at the lower end");
        EXPECT_TRUE(outside_frame_equal(start, pixels())) << "at the lower end the scroller draws outside its frame";
        // The others were not moved.
        for (int other = 1; other <= 3; ++other) {
            if (other == mod) continue;
            const std::string o = kFrames[other - 1];
            EXPECT_EQ(node(o + "/Track/Picture").find_image()->local_position().y, other < mod ? -252.0F : 0.0F)
                << o << " moved with " << own;
        }
    }
}

}  // namespace
