// Completion of the paid actions when a rewarded advert closes, the install
// flow's flags, the progress bar and the toast.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "delivery/SaveSkin.hpp"
#include "flow/Controller.hpp"
#include "main_scene.hpp"
#include "support/languages.hpp"

namespace core_test {
namespace {

using Tallowick::Ads::Controller;
using Tallowick::Ads::SaveSkin;
using testing::ElementsAre;
using testing::IsEmpty;

// Returns the addresses of the flags, so that a loop can set and clear the real ones. Skin k is at
// index k - 1.
std::array<platform::ProcessStatic<bool>*, 6> skin_flags() {
    return {&SaveSkin::isSkin1, &SaveSkin::isSkin2, &SaveSkin::isSkin3,
            &SaveSkin::isSkin4, &SaveSkin::isSkin5, &SaveSkin::isSkin6};
}

// Lists the numbers of the raised flags in rising order, whatever order they were set in.
std::vector<int> pending_skins() {
    std::vector<int> out;
    for (int k = 1; k <= 6; ++k)
        if (*skin_flags()[static_cast<std::size_t>(k - 1)]) out.push_back(k);
    return out;
}

using RewardTest = MainSceneTest;

// Raises both kinds of pending work at once and closes two adverts. The first must go to the
// install, the second to the skin that was left waiting.
TEST_F(RewardTest, ClosedAdvertCompletesAPendingInstallBeforeAnyPendingSkin) {
    host.press("Canvas/Buttons/LoadingFile");
    ASSERT_THAT(visible_slots(), ElementsAre("s18"));
    SaveSkin::isSkin3 = true;

    host.ads.play_rewarded(/*completed=*/false);  // closed before its end still pays

    EXPECT_THAT(visible_slots(), ElementsAre("s9"));
    EXPECT_FALSE(Controller::isDown);
    EXPECT_THAT(pending_skins(), ElementsAre(3)) << "the install branch leaves pending skins alone";
    EXPECT_FALSE(install_shown());

    // The advances add up from the first close: the skin is saved by 0.5 s, the toast shows at 1.0
    // s and the install button is there at 5.0 s.
    host.advance(0.5);
    EXPECT_THAT(saved_skins(), ElementsAre(1)) << "the install branch saves the first skin";
    EXPECT_FALSE(toast_visible());
    host.advance(0.5);
    EXPECT_TRUE(toast_visible());
    EXPECT_EQ(toast_text(), "Saved to Gallery");
    host.advance(4.0);
    EXPECT_TRUE(install_shown());
    // BackSkin logs this line when skin 1 is not pending, so its absence shows that BackSkin was
    // not run.
    EXPECT_FALSE(host.log.contains("isSkin1 2False")) << "the install branch does not call BackSkin";

    // isDown is now false, so this advert reaches the skin branch: skin 3 is saved and its screen,
    // slot 10 + 3, is shown.
    host.ads.play_rewarded();
    host.advance(0.5);
    EXPECT_THAT(saved_skins(), ElementsAre(1, 3));
    EXPECT_TRUE(host.visible(slot(13)));
    EXPECT_THAT(pending_skins(), IsEmpty());
}

// One advert pays for one skin. With 2 and 5 pending, the first close saves 2 and shows s12, and 5
// has to wait for the second close, which also replaces s12 with s15.
TEST_F(RewardTest, OneClosedAdvertCompletesOnlyTheLowestPendingSkin) {
    SaveSkin::isSkin2 = true;
    SaveSkin::isSkin5 = true;

    host.ads.play_rewarded();
    host.advance(0.5);
    EXPECT_THAT(saved_skins(), ElementsAre(2));
    EXPECT_TRUE(host.visible(slot(12)));
    EXPECT_THAT(pending_skins(), ElementsAre(5));
    host.advance(0.5);
    EXPECT_TRUE(toast_visible());

    host.ads.play_rewarded();
    host.advance(0.5);
    EXPECT_THAT(saved_skins(), ElementsAre(2, 5));
    EXPECT_TRUE(host.visible(slot(15)));
    EXPECT_FALSE(host.visible(slot(12)));
    EXPECT_THAT(pending_skins(), IsEmpty());
}

TEST_F(RewardTest, EachPendingSkinIsSavedAndShownOnItsOwnScreen) {
    for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE(k);
        // saved_skins reads the whole gallery list, so without this the second round would see
        // skins 1 and 2.
        host.gallery.saved.clear();
        *skin_flags()[static_cast<std::size_t>(k - 1)] = true;
        host.ads.play_rewarded();
        // Three seconds let the toast of this round run out before the next one starts.
        host.advance(3.0);
        EXPECT_THAT(saved_skins(), ElementsAre(k));
        EXPECT_TRUE(host.visible(slot(10 + k)));
        EXPECT_THAT(pending_skins(), IsEmpty());
    }
}

// The log check covers BackSkin as well: with nothing pending it must not even be called.
TEST_F(RewardTest, ClosedAdvertWithNothingPendingChangesNothing) {
    host.ads.play_rewarded();
    host.advance(4.0);
    EXPECT_THAT(host.gallery.saved, IsEmpty());
    EXPECT_EQ(host.gallery.requests, 0);
    EXPECT_FALSE(toast_visible());
    EXPECT_EQ(toast_text(), "");
    EXPECT_FALSE(host.log.contains("isSkin1 2False"));
}

TEST_F(RewardTest, FailedRewardedAdvertCompletesNothing) {
    host.press("Canvas/Buttons/LoadingFile");
    SaveSkin::isSkin4 = true;
    // Raises the failure event alone, with no closing event, so both the install mark and the skin
    // flag must survive.
    host.ads.manager.rewarded_show_failed.run("No ad to show");
    host.advance(4.0);
    EXPECT_TRUE(Controller::isDown);
    EXPECT_THAT(pending_skins(), ElementsAre(4));
    EXPECT_THAT(host.gallery.saved, IsEmpty());
}

TEST_F(RewardTest, ReloadedMainSceneCompletesAPendingSkinInsteadOfTheDroppedInstall) {
    host.press("Canvas/Buttons/LoadingFile");
    SaveSkin::isSkin2 = true;
    // The skin flag outlives the reload, but the install mark does not count any more. If it did,
    // the close would show s9 and save skin 1 instead of showing s12 and saving skin 2.
    host.load_scene_json(main_scene_json(), "main-scene-again");

    host.ads.play_rewarded();
    host.advance(0.5);
    EXPECT_THAT(saved_skins(), ElementsAre(2));
    EXPECT_TRUE(host.visible(slot(12)));
    EXPECT_FALSE(host.visible(slot(9)));
}

TEST_F(RewardTest, BackSkinShowsTheFirstPendingSkinsScreenAndClearsOnlyItsFlag) {
    for (int first = 1; first <= 7; ++first) {  // 7: no flag set
        SCOPED_TRACE(first);
        runtime::reset_process_state();
        // Starts each round with the same screens: s2 is outside the range BackSkin handles and
        // must stay, while s17 is inside it and must give way as soon as a skin is pending.
        for (int n = 11; n <= 17; ++n) host.node(slot(n)).hide();
        host.node(slot(2)).show();
        host.node(slot(17)).show();
        if (first <= 6) *skin_flags()[static_cast<std::size_t>(first - 1)] = true;
        // A second, later flag shows that only the first one is cleared. For 6 there is no later
        // skin, so round 6 ends with nothing pending.
        if (first < 6) SaveSkin::isSkin6 = true;
        host.log.clear();

        host.press("Canvas/Buttons/BackSkin");

        // BackSkin writes exactly one line in each round, and it tells only whether skin 1 was
        // pending, so rounds 2 to 7 log the same text.
        EXPECT_THAT(host.log.lines, ElementsAre(hosts::RecordingLog::Line{
                                        platform::LogLevel::Info, first == 1 ? "isSkin1 2True" : "isSkin1 2False"}));
        std::vector<std::string> expected_visible{"s1", "s2"};  // s1 and s2 lie outside the skin screens
        if (first <= 6) {
            expected_visible.push_back("s" + std::to_string(10 + first));
        } else {
            expected_visible.push_back("s17");  // nothing pending: nothing changes
        }
        EXPECT_EQ(visible_slots(), expected_visible);
        const std::vector<int> expected_pending = first < 6 ? std::vector<int>{6} : std::vector<int>{};
        EXPECT_EQ(pending_skins(), expected_pending);
    }
}

TEST_F(RewardTest, IsSkinFalseDropsEveryPendingSkin) {
    // The flags are raised together so that one press has to clear all six, and the advert below
    // then finds nothing to complete.
    for (auto* flag : skin_flags()) *flag = true;
    host.press("Canvas/Buttons/isSkinFalse");
    EXPECT_THAT(pending_skins(), IsEmpty());
    host.ads.play_rewarded();
    host.advance(1.0);
    EXPECT_THAT(host.gallery.saved, IsEmpty());
}

// LoadingFile answers in two ways. Until a bar has finished it raises isDown and shows s18; the
// first press after a finished bar moves on to s10 instead and does not touch isDown.
TEST_F(RewardTest, LoadingFileMarksAnInstallUntilTheProgressBarHasRunToItsEnd) {
    host.press("Canvas/Buttons/LoadingFile");
    EXPECT_TRUE(Controller::isDown);
    EXPECT_THAT(visible_slots(), ElementsAre("s18"));

    host.press("Canvas/Buttons/loadFile");
    EXPECT_FALSE(Controller::isDown);

    host.advance(2.5);
    host.press("Canvas/Buttons/LoadingFile");  // the bar is still running
    EXPECT_TRUE(Controller::isDown);
    EXPECT_THAT(visible_slots(), ElementsAre("s18"));

    // loadFile was not pressed again, so this is the same run reaching 2.5 + 2.5 = 5 seconds.
    // Pressing LoadingFile in between did not stop it.
    host.advance(2.5);  // the bar ends
    ASSERT_TRUE(install_shown());
    host.press("Canvas/Buttons/LoadingFile");
    EXPECT_THAT(visible_slots(), ElementsAre("s10"));
    EXPECT_TRUE(Controller::isDown) << "moving on leaves the mark as it was";

    // Lowered by hand so that the last check proves the press raises it again. That press shows
    // s18 because the one before it used up the finished bar.
    Controller::isDown = false;
    host.press("Canvas/Buttons/LoadingFile");
    EXPECT_THAT(visible_slots(), ElementsAre("s18"));
    EXPECT_TRUE(Controller::isDown);
}

TEST_F(RewardTest, ProgressBarFillsAHundredTimesAndShowsTheInstallButtonAtFiveSeconds) {
    // Shown first so that the next check sees loadFile hide it.
    host.node(kInstall).show();
    host.press("Canvas/Buttons/loadFile");
    EXPECT_FALSE(install_shown());
    // 0.5 is the fill that the scene JSON gives the bar.
    EXPECT_EQ(bar_fill(), 0.5F) << "the bar keeps its old fill until the first step";

    std::vector<float> fills;
    // A hundred steps of 0.05 s make the five seconds. The fill is recorded after each step, and
    // the button may appear at the last one only.
    for (int step = 1; step <= 100; ++step) {
        host.advance(0.05);
        fills.push_back(bar_fill());
        if (step < 100) {
            ASSERT_FALSE(install_shown()) << "step " << step;
        }
    }
    EXPECT_TRUE(install_shown());
    EXPECT_EQ(fills.front(), 0.01F);
    // Adding 0.01F a hundred times in float ends just short of 1. The comparison is exact, so
    // computing the fill as step / 100 would end at 1 and fail here.
    EXPECT_EQ(fills.back(), 0.99999934F);
    for (std::size_t i = 1; i < fills.size(); ++i) {
        EXPECT_NEAR(fills[i] - fills[i - 1], 0.01F, 1e-5F) << "step " << i + 1;
    }

    // No step follows the hundredth, so the fill stays where it was.
    host.advance(1.0);
    EXPECT_EQ(bar_fill(), 0.99999934F);
    host.press("Canvas/Buttons/LoadingFile");
    EXPECT_THAT(visible_slots(), ElementsAre("s10")) << "the finished bar clears LoadA";
}

TEST_F(RewardTest, TwoProgressBarsStepTheSameInstallButtonEachToItsOwnEnd) {
    host.press("Canvas/Buttons/loadFile");
    // The first run steps at multiples of 0.05 s. Starting the second at 1.02 s puts its steps at
    // 1.07, 1.12 and so on, so the two never fall on the same moment.
    host.advance(1.02);  // off the first run's step times
    host.press("Canvas/Buttons/loadFile");

    host.advance(3.98);  // 5.0 s: the first run ends
    EXPECT_TRUE(install_shown());
    // Reaches 5.02 s, which is the second run's step 80, since 1.02 + 80 * 0.05 = 5.02.
    host.advance(0.02);  // the second run is still stepping
    EXPECT_FALSE(install_shown()) << "every step of a running bar hides the button";
    host.advance(0.98);
    EXPECT_FALSE(install_shown());
    host.advance(0.02);  // 6.02 s: the second run ends
    EXPECT_TRUE(install_shown());
    // The fill is one run's full total although both wrote to the same bar, so each run counts its
    // own progress.
    EXPECT_EQ(bar_fill(), 0.99999934F);
}

// Every way out of the install screens calls cancelInstall: a bar that was
// running stops where it is and never offers the install; a later one does.
TEST_F(RewardTest, CancelledBarStopsWhereItIsAndOffersNoInstall) {
    host.press("Canvas/Buttons/loadFile");
    host.advance(2.0);
    // Read before the cancel and compared exactly afterwards, so a single further step would be
    // noticed.
    const float left_at = bar_fill();
    // Called directly because the test scene has no button for it.
    controller->cancelInstall();
    host.advance(4.0);
    EXPECT_FALSE(install_shown());
    EXPECT_EQ(bar_fill(), left_at);
    // A cancelled bar does not count as finished, otherwise this press would show s10.
    host.press("Canvas/Buttons/LoadingFile");
    EXPECT_THAT(visible_slots(), ElementsAre("s18")) << "the next Download marks an install again";

    host.press("Canvas/Buttons/loadFile");
    host.advance(5.0);
    EXPECT_TRUE(install_shown());
}

// Checks a millisecond before and then exactly on both edges: the toast is visible from 1.0 s and
// already gone at 3.0 s.
TEST_F(RewardTest, ToastIsVisibleFromOneToThreeSecondsAfterItStarts) {
    host.press("Canvas/Buttons/Toast");
    host.advance(0.999);
    EXPECT_FALSE(toast_visible());
    host.advance(0.001);
    EXPECT_TRUE(toast_visible());
    EXPECT_EQ(toast_text(), "Saved to Gallery");
    host.advance(1.999);
    EXPECT_TRUE(toast_visible());
    host.advance(0.001);
    EXPECT_FALSE(toast_visible());
}

TEST_F(RewardTest, ToastChoosesItsLanguageWhenItIsShown) {
    for (const auto& c : test_support::by_device_language(&test_support::SpokenLanguage::saved_to_gallery)) {
        SCOPED_TRACE(c.language);
        host.system.language = "en";
        host.press("Canvas/Buttons/Toast");
        host.advance(0.5);
        // The language changes halfway between the press and the moment the toast appears. A text
        // chosen at the press would still be English.
        host.system.language = c.language;
        host.advance(0.5);
        EXPECT_EQ(toast_text(), c.text);
        // Brings the round to three seconds, where the toast hides, so the next press starts with
        // none running.
        host.advance(2.0);
    }
}

// Both presses drive the same toast object and neither cancels the other. The first hides it at
// 3.0 s, although the second, started at 1.5 s, would keep it until 4.5 s. The later checks make
// sure that it does not come back.
TEST_F(RewardTest, EarlierToastHidesTheToastWhileTheLaterOneIsStillShowing) {
    host.press("Canvas/Buttons/Toast");
    host.advance(1.5);
    host.press("Canvas/Buttons/Toast");
    host.advance(1.0);  // 2.5 s: the second one has shown it
    EXPECT_TRUE(toast_visible());
    host.advance(0.5);  // 3.0 s: the first one hides it
    EXPECT_FALSE(toast_visible());
    host.advance(1.0);  // 4.0 s: the second is still in its display time
    EXPECT_FALSE(toast_visible());
    host.advance(1.0);
    EXPECT_FALSE(toast_visible());
}

// A save that failed says why at once, and for longer than the toast: four
// seconds, with nothing claimed as saved.
TEST_F(RewardTest, FailedSaveSaysWhyForFourSeconds) {
    host.gallery.permission = platform::GalleryPermission::Denied;
    SaveSkin::isSkin2 = true;
    host.ads.play_rewarded();
    // Far less than the one second a successful save waits before its toast, so this message must
    // take a different path.
    host.advance(0.01);
    ASSERT_TRUE(toast_visible());
    EXPECT_EQ(toast_text(), "Not saved: allow access to the gallery.");
    // Stops at 3.99 s, just before the end. The next advance goes to 4.01 s, just past it.
    host.advance(3.98);
    EXPECT_TRUE(toast_visible());
    host.advance(0.02);
    EXPECT_FALSE(toast_visible());
    EXPECT_THAT(saved_skins(), IsEmpty());
}

TEST_F(RewardTest, RewardedClosedHandlerAsksForANewAdvertAndLogs) {
    host.press("Canvas/Buttons/RewardedClosedTrue");
    // The scene has a button for true only, so false is passed by a direct call. Each call must
    // ask for one new advert, whatever the value.
    controller->onRewardedVideoClosed(false);
    EXPECT_THAT(host.ads.calls, ElementsAre("load Rewarded", "load Rewarded"));
    EXPECT_THAT(host.log.texts(platform::LogLevel::Info),
                ElementsAre("onRewardedVideoClosed. Finished - True", "onRewardedVideoClosed. Finished - False"));
}

TEST_F(RewardTest, ControllerListensToRewardedClosedExactlyWhileItLives) {
    EXPECT_TRUE(ads->RewardedClosed.contains(controller, &Controller::onRewardedVideoFinished));
    EXPECT_EQ(ads->RewardedClosed.size(), 1U);

    // A second listener on the same event, to show that the controller takes away its own entry
    // and no other.
    struct Other {
        int calls = 0;
        void closed() { ++calls; }
    } other;
    ads->RewardedClosed.add(&other, &Other::closed);

    controller->on_destroy();  // as the runtime does when the scene goes

    EXPECT_FALSE(ads->RewardedClosed.contains(controller, &Controller::onRewardedVideoFinished));
    EXPECT_TRUE(ads->RewardedClosed.contains(&other, &Other::closed));
    SaveSkin::isSkin1 = true;
    host.ads.play_rewarded();
    // The event was really raised, so the flag that is still up below is due to the missing
    // controller and not to a missing event.
    EXPECT_EQ(other.calls, 1);
    EXPECT_TRUE(SaveSkin::isSkin1) << "a destroyed controller completes nothing";
    // other is a local and ends with this test body, while the AdsController lives on in the
    // fixture's host. Left in place, the entry would point at a dead object.
    ads->RewardedClosed.remove(&other, &Other::closed);
}

}  // namespace
}  // namespace core_test
