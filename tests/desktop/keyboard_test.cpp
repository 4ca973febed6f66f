// The keyboard over the app's own screens, as the window hands it on: Tab
// and Shift+Tab go through the buttons in reading order (mirrored in a
// right-to-left language), arrows stay within a row, Enter presses, nothing
// under a modal takes the focus, and Up, Down and the wheel scroll.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/support.hpp"
#include "hosts/shared/app_host.hpp"
#include "hosts/desktop/focus.hpp"
#include "hosts/desktop/input.hpp"
#include "hosts/desktop/panels.hpp"

namespace {

using hosts::desktop::Control;
using Key = hosts::desktop::Input::Key;
using ::testing::ElementsAre;

class Keyboard : public ::testing::Test {
protected:
    void start(const std::string& language) {
        auto options = scratch.options();
        options.language = language;
        app = std::make_unique<hosts::AppHost>(options, panels, "");
        input = std::make_unique<hosts::desktop::Input>(*app, panels);
        app->advance(25.0);  // past the start screen, to the main menu
        ASSERT_TRUE(visible("Canvas/s2"));
    }
    bool visible(const char* path) {
        auto* node = app->engine().scene()->find(path);
        return node != nullptr && node->active_in_hierarchy();
    }
    // The path below Canvas/s2 of the button that has the focus.
    std::string focused() {
        const auto ring = input->focus_ring();
        if (!ring) return "-";
        for (const auto& t : hosts::desktop::keyboard_targets(app->engine().scene(), panels,
                                                                app->platform().advert_view(),
                                                                app->engine().language().right_to_left))
            if (t.box == *ring) {
                if (t.control != Control::None) return "panel " + std::to_string(static_cast<int>(t.control));
                const auto* n = app->engine().find(t.button);
                return n->parent()->name() == "s2" ? n->name() : n->parent()->name() + "/" + n->name();
            }
        return "?";
    }
    std::vector<std::string> tabbing(int times, Key k = Key::Next) {
        std::vector<std::string> out;
        for (int i = 0; i < times; ++i) {
            input->key(k);
            out.push_back(focused());
        }
        return out;
    }

    desktop_test::Scratch scratch;
    hosts::desktop::Panels panels;
    std::unique_ptr<hosts::AppHost> app;
    std::unique_ptr<hosts::desktop::Input> input;
};

TEST_F(Keyboard, TabGoesThroughTheButtonsInReadingOrderAndRoundTheEnd) {
    start("en");
    EXPECT_EQ(focused(), "-");  // no ring before a key
    EXPECT_THAT(tabbing(9), ElementsAre("Addon1/Open", "Addon2/Open", "Addon3/Open", "Skins", "Links/Rate",
                                        "Links/Share", "Links/Privacy", "Links/More", "Addon1/Open"));
    EXPECT_THAT(tabbing(2, Key::Previous), ElementsAre("Links/More", "Links/Privacy"));
}

TEST_F(Keyboard, InArabicEachRowReadsFromTheRightAndTheArrowsFollowIt) {
    start("ar");
    EXPECT_THAT(tabbing(8), ElementsAre("Addon1/Open", "Addon2/Open", "Addon3/Open", "Skins", "Links/More",
                                        "Links/Privacy", "Links/Share", "Links/Rate"));
    // Right goes back toward the row's start (its right end), Left on.
    EXPECT_THAT(tabbing(2, Key::Right), ElementsAre("Links/Share", "Links/Privacy"));
    EXPECT_THAT(tabbing(3, Key::Left), ElementsAre("Links/Share", "Links/Rate", "Links/Rate"));
}

TEST_F(Keyboard, ArrowsStayWithinTheRow) {
    start("en");
    tabbing(5);
    ASSERT_EQ(focused(), "Links/Rate");
    EXPECT_THAT(tabbing(4, Key::Right), ElementsAre("Links/Share", "Links/Privacy", "Links/More", "Links/More"));
    EXPECT_THAT(tabbing(1, Key::Left), ElementsAre("Links/Privacy"));
    tabbing(4, Key::Previous);
    ASSERT_EQ(focused(), "Addon3/Open");
    // A button alone in its row keeps the focus.
    EXPECT_THAT(tabbing(1, Key::Right), ElementsAre("Addon3/Open"));
}

TEST_F(Keyboard, EnterPressesTheFocusedButtonAndAPointerPressHidesTheRing) {
    start("en");
    tabbing(4);
    ASSERT_EQ(focused(), "Skins");
    input->key(Key::Press);
    app->settle();
    EXPECT_FALSE(visible("Canvas/s2"));
    // The new screen's buttons are new: nothing has the focus there yet.
    EXPECT_EQ(input->focus_ring(), std::nullopt);
    input->key(Key::Next);
    EXPECT_NE(input->focus_ring(), std::nullopt);
    input->down({-2000.0F, 0.0F});
    input->up({-2000.0F, 0.0F});
    EXPECT_EQ(input->focus_ring(), std::nullopt);
}

TEST_F(Keyboard, NothingUnderAModalTakesTheFocusOnlyThePanelsControls) {
    start("en");
    tabbing(2);
    // The share sheet over the screen: only its close control.
    panels.show_share_sheet("text", "title");
    EXPECT_THAT(tabbing(3), ElementsAre("panel " + std::to_string(static_cast<int>(Control::ShareClose)),
                                        "panel " + std::to_string(static_cast<int>(Control::ShareClose)),
                                        "panel " + std::to_string(static_cast<int>(Control::ShareClose))));
    input->key(Key::Press);
    EXPECT_FALSE(panels.share_sheet_open());
    // The permission question: its two answers, Deny first as they read.
    panels.set_asking(true);
    EXPECT_THAT(tabbing(2), ElementsAre("panel " + std::to_string(static_cast<int>(Control::Deny)),
                                        "panel " + std::to_string(static_cast<int>(Control::Allow))));
    EXPECT_EQ(input->focused_control(), Control::Allow);
    panels.set_asking(false);
}

TEST_F(Keyboard, ASceneOwnPromptKeepsTheFocusToItsButtons) {
    start("en");
    tabbing(5);
    ASSERT_EQ(focused(), "Links/Rate");
    input->key(Key::Press);
    app->advance(1.0);
    ASSERT_TRUE(visible("Canvas/RatePanel"));
    EXPECT_THAT(tabbing(7), ElementsAre("Card/Star1", "Card/Star2", "Card/Star3", "Card/Star4", "Card/Star5",
                                        "Card/NotNow", "Card/Star1"));
}

}  // namespace
