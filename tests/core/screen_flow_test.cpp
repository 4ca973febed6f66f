// The screen controller's switching, start sequence and back navigation, and
// the back key.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "catalogue/SelectMod.hpp"
#include "flow/Controller.hpp"
#include "main_scene.hpp"

namespace core_test {
namespace {

using Tallowick::Ads::Controller;
using Tallowick::Ads::SelectMod;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

using ScreenFlowTest = MainSceneTest;

// Walks the clock across both deadlines, stopping a millisecond short of each and then stepping
// onto it: 5.999 + 0.001 gives 6 seconds, and the same pair again gives 12. Until the second
// deadline s1 stays the visible slot.
TEST_F(ScreenFlowTest, StartSequenceAsksForBothAdvertsAtSixSecondsAndShowsTheMainScreenAtTwelve) {
    host.advance(5.999);
    EXPECT_THAT(host.ads.calls, IsEmpty());

    host.advance(0.001);
    EXPECT_THAT(host.ads.calls, ElementsAre("load Interstitial", "load Rewarded"));
    // Emptying the record here means the list compared at twelve seconds holds only what that step
    // did, without the two loads.
    host.ads.calls.clear();

    host.advance(5.999);
    EXPECT_THAT(host.ads.calls, IsEmpty());
    EXPECT_THAT(visible_slots(), ElementsAre("s1"));
    EXPECT_FALSE(host.visible(kBackAds));

    host.advance(0.001);
    EXPECT_THAT(host.ads.calls, ElementsAre("enable BackAds", "banner active true", "disable s1", "enable s2"));
    EXPECT_THAT(visible_slots(), ElementsAre("s2"));
    EXPECT_TRUE(host.ads.manager.banner.active);

    host.ads.calls.clear();
    host.advance(30.0);
    EXPECT_THAT(host.ads.calls, IsEmpty()) << "the start sequence runs once per start";
}

// The scene is replaced one second before the banner is due. The clock then runs to 31 seconds, so
// a sequence that outlived its scene would have had time to show it.
TEST_F(ScreenFlowTest, LeavingTheSceneBeforeTwelveSecondsNeverShowsThatRunsBanner) {
    host.advance(11.0);
    host.load_scene_json(R"({"roots": [{"name": "Elsewhere"}]})", "elsewhere");
    host.advance(20.0);
    EXPECT_THAT(host.ads.calls, Not(Contains("banner active true")));
    EXPECT_FALSE(host.ads.manager.banner.active);
}

TEST_F(ScreenFlowTest, EachStartOfTheMainSceneRequestsTheAdvertsAndShowsTheBannerAgain) {
    host.advance(12.0);
    host.load_scene_json(main_scene_json(), "main-scene-again");
    // Cleared after the reload, otherwise the calls of the first twelve seconds would satisfy both
    // Contains checks.
    host.ads.calls.clear();
    host.advance(12.0);
    EXPECT_THAT(host.ads.calls, Contains("load Interstitial"));
    EXPECT_THAT(host.ads.calls, Contains("banner active true"));
}

TEST_F(ScreenFlowTest, StartingClearsAPendingInstallAndArmsTheNextLoadingFile) {
    host.press("Canvas/Buttons/LoadingFile");
    // Has to hold before the reload, or finding the flag false afterwards would prove nothing.
    ASSERT_TRUE(Controller::isDown);

    host.load_scene_json(main_scene_json(), "main-scene-again");
    EXPECT_FALSE(Controller::isDown);

    host.press("Canvas/Buttons/LoadingFile");
    EXPECT_TRUE(Controller::isDown) << "a start leaves LoadA set, so LoadingFile marks an install again";
    EXPECT_THAT(visible_slots(), ElementsAre("s18"));
}

// ElementsAre also checks order, so the advert request must come first, then hiding s1, then
// showing s5.
TEST_F(ScreenFlowTest, LoadSceneAsksForAnInterstitialBeforeSwitching) {
    host.press("Canvas/Buttons/LoadScene5");
    EXPECT_THAT(host.ads.calls, ElementsAre("show Interstitial", "disable s1", "enable s5"));
    EXPECT_THAT(visible_slots(), ElementsAre("s5"));
}

TEST_F(ScreenFlowTest, NotAdSwitchesWithoutAnAdvert) {
    host.press("Canvas/Buttons/NotAd3");
    EXPECT_THAT(host.ads.calls, ElementsAre("disable s1", "enable s3"));
    EXPECT_THAT(visible_slots(), ElementsAre("s3"));
}

// With every slot showing, each way of switching must take down all eighteen,
// s1 first, and the advert request must sit where each operation puts it.
TEST_F(ScreenFlowTest, EverySwitchHidesAllEighteenSlotsInOrder) {
    std::vector<std::string> hidden_in_order;
    // Builds "disable s1" up to "disable s18", the middle part shared by all four cases.
    for (int n = 1; n <= 18; ++n) hidden_in_order.push_back("disable s" + std::to_string(n));
    struct Case {
        const char* how;
        // Each action captures the fixture and runs only inside the loop, after the slots have
        // been shown and the record cleared.
        std::function<void()> act;
        std::vector<std::string> before;  // advert calls before the slots go
        std::vector<std::string> after;   // and after, up to the shown screen
    };
    const std::vector<Case> cases{
        {"NotAd", [this] { host.press("Canvas/Buttons/NotAd3"); }, {}, {"enable s3"}},
        {"LoadScene", [this] { host.press("Canvas/Buttons/LoadScene5"); }, {"show Interstitial"}, {"enable s5"}},
        {"Back", [this] { host.press("Canvas/Buttons/Back"); }, {}, {"show Interstitial", "enable s2"}},
        {"back key", [this] { host.back_key(); }, {}, {"enable s5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // The previous case leaves a single slot showing, so all are shown again each round. A
        // switch records a disable only for slots that were visible, as the single-slot tests here
        // show.
        for (int n = 1; n <= 18; ++n) host.node(slot(n)).show();
        host.ads.calls.clear();

        c.act();

        // Joins the three parts into one exact list. For Back that is 18 disables, then "show
        // Interstitial", then "enable s2", 20 entries in all; NotAd has 19, as it asks for no
        // advert.
        std::vector<std::string> expected = c.before;
        expected.insert(expected.end(), hidden_in_order.begin(), hidden_in_order.end());
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(host.ads.calls, expected);
        EXPECT_EQ(visible_slots().size(), 1U);
    }
}

// The target gets no special treatment: s3 is hidden with the rest and then shown, so both calls
// appear though the screen ends up the same.
TEST_F(ScreenFlowTest, SwitchingToTheVisibleSlotActivatesItAgain) {
    host.press("Canvas/Buttons/NotAd3");
    host.ads.calls.clear();
    host.press("Canvas/Buttons/NotAd3");
    EXPECT_THAT(host.ads.calls, ElementsAre("disable s3", "enable s3"));
    EXPECT_THAT(visible_slots(), ElementsAre("s3"));
}

// The slots are hidden even when the target is not one of them, and the target itself is still
// shown.
TEST_F(ScreenFlowTest, SwitchingToAnObjectOutsideTheSlotsLeavesEverySlotHidden) {
    host.press("Canvas/Buttons/NotAdOutside");
    EXPECT_THAT(visible_slots(), IsEmpty());
    EXPECT_TRUE(host.visible(kOutside));
}

TEST_F(ScreenFlowTest, BackShowsTheSlotChosenBySkinWithAnInterstitialBetweenHidingAndShowing) {
    struct Case {
        std::int32_t skin;
        const char* shown;  // nullptr: no slot
    };
    // Four skins lead to a slot. The others cover the gap between them (2 and 3), both edges (0
    // and 7) and a negative value; for these Back hides the current screen and shows nothing.
    for (const Case c : {Case{1, "s2"}, Case{4, "s8"}, Case{5, "s9"}, Case{6, "s10"}, Case{2, nullptr},
                         Case{3, nullptr}, Case{0, nullptr}, Case{7, nullptr}, Case{-1, nullptr}}) {
        SCOPED_TRACE(c.skin);
        // Puts s3 back as the only visible slot, so each round begins with "disable s3", even
        // after a round that left no slot showing.
        host.press("Canvas/Buttons/NotAd3");
        host.ads.calls.clear();
        SelectMod::SKIN = c.skin;

        host.press("Canvas/Buttons/Back");

        // The interstitial is expected in every case, including skins that lead nowhere.
        std::vector<std::string> expected{"disable s3", "show Interstitial"};
        if (c.shown != nullptr) expected.push_back(std::string("enable ") + c.shown);
        EXPECT_EQ(host.ads.calls, expected);
        if (c.shown != nullptr) {
            EXPECT_THAT(visible_slots(), ElementsAre(c.shown));
        } else {
            EXPECT_THAT(visible_slots(), IsEmpty());
        }
    }
}

// SKIN is not set here, so its starting value must act like 1, which leads to s2. SKIN is static,
// so the test also relies on that value being back in place after tests that change it.
TEST_F(ScreenFlowTest, BeforeAnySelectionBackReturnsToTheMainScreen) {
    host.press("Canvas/Buttons/Back");
    EXPECT_THAT(visible_slots(), ElementsAre("s2"));
}

TEST_F(ScreenFlowTest, BackKeySwitchesToItsScreenOnlyOnAndroidAndInTheEditor) {
    struct Case {
        platform::PlatformKind kind;
        bool switches;
    };
    for (const Case c : {Case{platform::PlatformKind::Android, true}, Case{platform::PlatformKind::DesktopEditor, true},
                         Case{platform::PlatformKind::Other, false}}) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        host.press("Canvas/Buttons/NotAd3");
        host.ads.calls.clear();
        host.system.kind = c.kind;

        host.back_key();

        if (c.switches) {
            EXPECT_THAT(visible_slots(), ElementsAre("s5"));
            EXPECT_THAT(host.ads.calls, ElementsAre("disable s3", "enable s5")) << "no advert on the back key";
        } else {
            EXPECT_THAT(visible_slots(), ElementsAre("s3"));
            EXPECT_THAT(host.ads.calls, IsEmpty());
        }
    }
}

// The clock stays well below six seconds, so the start sequence cannot add a switch of its own.
TEST_F(ScreenFlowTest, FramesWithoutTheBackKeyDoNotSwitch) {
    host.press("Canvas/Buttons/NotAd3");
    host.frame();
    host.frame();
    host.advance(1.0);
    EXPECT_THAT(visible_slots(), ElementsAre("s3"));
}

TEST_F(ScreenFlowTest, BackKeyDuringTheStartSequenceLeavesItsScreenBesideTheMainScreen) {
    host.advance(3.0);
    host.back_key();
    EXPECT_THAT(visible_slots(), ElementsAre("s5"));

    // Brings the clock to 3 + 9 = 12 seconds. The sequence's own step takes down only s1 and shows
    // s2, so the s5 that the key brought up stays visible next to it.
    host.advance(9.0);
    EXPECT_THAT(visible_slots(), ElementsAre("s2", "s5"));
}

}  // namespace
}  // namespace core_test
