// The advert controller over the SDK: set-up, forwarding, the event log and
// callback lists, and unsubscription.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ads/AdsController.hpp"
#include "hosts/headless/headless_host.hpp"

namespace core_test {
namespace {

using Tallowick::Ads::AdsController;
using testing::ElementsAre;
using testing::IsEmpty;
using Line = hosts::RecordingLog::Line;
using platform::LogLevel;

// The smallest scene that creates the controller: one node that carries only this component.
constexpr const char* kScene = R"({"roots": [{"name": "Ads", "components": [{"type": "AdsController"}]}]})";

// Counts which of the seven callback lists ran.
struct ListRecorder {
    // Keeps the names in the order the lists ran, so a test can check the sequence as well as the
    // choice.
    std::vector<std::string> ran;
    // Each handler records the name of the list it is added to; the expected names in the tests
    // must be spelled the same.
    void interstitial_show_failed() { ran.emplace_back("InterstitialShowFailed"); }
    void interstitial_closed() { ran.emplace_back("InterstitialClosed"); }
    void interstitial_opened() { ran.emplace_back("InterstitialOpened"); }
    void rewarded_shown() { ran.emplace_back("RewardedShown"); }
    void rewarded_show_failed() { ran.emplace_back("RewardedShowFailed"); }
    void rewarded_completed() { ran.emplace_back("RewardedCompleted"); }
    void rewarded_closed() { ran.emplace_back("RewardedClosed"); }

    // The lists are handed this recorder's address and nothing here takes it out again, so the
    // recorder must stay where it is while events are raised.
    void subscribe(AdsController& c) {
        c.InterstitialShowFailed.add(this, &ListRecorder::interstitial_show_failed);
        c.InterstitialClosed.add(this, &ListRecorder::interstitial_closed);
        c.InterstitialOpened.add(this, &ListRecorder::interstitial_opened);
        c.RewardedShown.add(this, &ListRecorder::rewarded_shown);
        c.RewardedShowFailed.add(this, &ListRecorder::rewarded_show_failed);
        c.RewardedCompleted.add(this, &ListRecorder::rewarded_completed);
        c.RewardedClosed.add(this, &ListRecorder::rewarded_closed);
    }
};

class AdsControllerTest : public testing::Test {
protected:
    // Loading the scene creates the controller, which sets itself up without a further call. If
    // the component is not found, the fatal failure keeps the test body from running on a null
    // pointer.
    void SetUp() override {
        host.load_scene_json(kScene);
        controller = host.component<AdsController>("Ads");
        ASSERT_NE(controller, nullptr);
    }

    // Runs each of the fourteen signals once, directly on the manager, so that no advert has to be
    // loaded or ready. The arguments are mere fillers, since the caller checks only that nothing
    // is logged.
    void raise_every_event() {
        auto& m = host.ads.manager;
        m.banner.loaded.run(m.banner);
        m.banner.failed_to_load.run(m.banner, platform::AdError{"NoFill"});
        m.banner.clicked.run(m.banner);
        m.interstitial_shown.run();
        m.interstitial_opening.run(platform::ImpressionData{"x"});
        m.interstitial_show_failed.run("e");
        m.interstitial_clicked.run();
        m.interstitial_closed.run();
        m.rewarded_shown.run();
        m.rewarded_opening.run(platform::ImpressionData{"x"});
        m.rewarded_show_failed.run("e");
        m.rewarded_clicked.run();
        m.rewarded_completed.run();
        m.rewarded_closed.run();
    }

    hosts::HeadlessHost host;
    // Borrowed from the loaded scene. It dangles once another scene is loaded, so it must not be
    // used after that.
    AdsController* controller = nullptr;
};

TEST_F(AdsControllerTest, CreationBuildsTheManagerWithTheDataProcessingExtraAndPlacesTheBanner) {
    // ElementsAre fixes the order as well as the calls: the extra has to be set before initialize,
    // and the banner view is asked for after it.
    EXPECT_THAT(host.ads.calls, ElementsAre("build", "extra FB_dp=", "initialize", "banner view Standard"));
    EXPECT_EQ(host.ads.extras, (std::map<std::string, std::string>{{"FB_dp", ""}}));
    EXPECT_EQ(host.ads.manager.banner_size, platform::BannerSize::Standard);
    EXPECT_EQ(host.ads.manager.banner.position, platform::BannerPosition::TopCenter);
    EXPECT_FALSE(host.ads.manager.banner.active) << "the banner waits for ShowBanner";
    // Addresses are compared, to show that the controller works on the host's own manager and
    // banner and not on copies.
    EXPECT_EQ(controller->_manager, &host.ads.manager);
    EXPECT_EQ(controller->_bannerView, &host.ads.manager.banner);
    EXPECT_THAT(host.log.lines, IsEmpty());
}

TEST_F(AdsControllerTest, EachEventLogsItsLineAndRunsItsList) {
    struct Case {
        const char* event;
        // Takes the manager as an argument, so the table can be built without capturing the
        // fixture.
        std::function<void(hosts::FakeManager&)> raise;
        Line line;
        const char* list;  // nullptr: none
    };
    // Sixteen cases for fourteen events: the two opening events come a second time without
    // metadata, where the line simply ends after "is ". Failures are logged as warnings and
    // everything else as information. The two kinds differ in their lists: an interstitial has one
    // for opening and none for shown, a rewarded advert the reverse.
    const std::vector<Case> cases{
        {"banner loaded", [](auto& m) { m.banner.loaded.run(m.banner); }, {LogLevel::Info, "Banner is loaded"}, nullptr},
        {"banner failed",
         [](auto& m) { m.banner.failed_to_load.run(m.banner, platform::AdError{"NetworkError"}); },
         {LogLevel::Warning, "Banner is failed to load because of NetworkError"},
         nullptr},
        {"banner clicked", [](auto& m) { m.banner.clicked.run(m.banner); }, {LogLevel::Info, "Banner is being clicked"},
         nullptr},
        {"interstitial shown", [](auto& m) { m.interstitial_shown.run(); }, {LogLevel::Info, "Interstitial is shown"},
         nullptr},
        {"interstitial opening",
         [](auto& m) { m.interstitial_opening.run(platform::ImpressionData{"{\"network\":\"a\"}"}); },
         {LogLevel::Info, "Interstitial ad is {\"network\":\"a\"}"},
         "InterstitialOpened"},
        {"interstitial opening without metadata",
         [](auto& m) { m.interstitial_opening.run(std::nullopt); },
         {LogLevel::Info, "Interstitial ad is "},
         "InterstitialOpened"},
        {"interstitial show failed",
         [](auto& m) { m.interstitial_show_failed.run("Ad is not ready"); },
         {LogLevel::Warning, "Interstitial is failed to show because of Ad is not ready"},
         "InterstitialShowFailed"},
        {"interstitial clicked", [](auto& m) { m.interstitial_clicked.run(); },
         {LogLevel::Info, "Interstitial is being clicked"}, nullptr},
        {"interstitial closed", [](auto& m) { m.interstitial_closed.run(); },
         {LogLevel::Info, "Interstitial is being closed"}, "InterstitialClosed"},
        {"rewarded shown", [](auto& m) { m.rewarded_shown.run(); }, {LogLevel::Info, "Rewarded is shown"},
         "RewardedShown"},
        {"rewarded opening", [](auto& m) { m.rewarded_opening.run(platform::ImpressionData{"imp"}); },
         {LogLevel::Info, "Rewarded ad is imp"}, nullptr},
        {"rewarded opening without metadata", [](auto& m) { m.rewarded_opening.run(std::nullopt); },
         {LogLevel::Info, "Rewarded ad is "}, nullptr},
        {"rewarded show failed", [](auto& m) { m.rewarded_show_failed.run("No fill"); },
         {LogLevel::Warning, "Rewarded is failed to show because of No fill"}, "RewardedShowFailed"},
        {"rewarded clicked", [](auto& m) { m.rewarded_clicked.run(); }, {LogLevel::Info, "Rewarded is being clicked"},
         nullptr},
        {"rewarded completed", [](auto& m) { m.rewarded_completed.run(); }, {LogLevel::Info, "Rewarded is completed"},
         "RewardedCompleted"},
        {"rewarded closed", [](auto& m) { m.rewarded_closed.run(); }, {LogLevel::Info, "Rewarded is closed"},
         "RewardedClosed"},
    };
    // Subscribed once for the whole table; a second subscription would make each list record its
    // name twice.
    ListRecorder recorder;
    recorder.subscribe(*controller);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        // Both records are emptied before each event, so the exact matches below see this event
        // alone: one line, and one list or none.
        host.log.clear();
        recorder.ran.clear();
        c.raise(host.ads.manager);
        EXPECT_THAT(host.log.lines, ElementsAre(c.line));
        if (c.list != nullptr) {
            EXPECT_THAT(recorder.ran, ElementsAre(c.list));
        } else {
            EXPECT_THAT(recorder.ran, IsEmpty());
        }
    }
}

TEST_F(AdsControllerTest, RewardedAdvertClosedEarlyRunsClosedButNotCompleted) {
    ListRecorder recorder;
    recorder.subscribe(*controller);
    // Closing runs in both plays, so RewardedClosed alone does not tell a watched advert from an
    // abandoned one; RewardedCompleted does, and it comes before RewardedClosed.
    host.ads.play_rewarded(/*completed=*/false);
    EXPECT_THAT(recorder.ran, ElementsAre("RewardedShown", "RewardedClosed"));
    recorder.ran.clear();
    host.ads.play_rewarded(/*completed=*/true);
    EXPECT_THAT(recorder.ran, ElementsAre("RewardedShown", "RewardedCompleted", "RewardedClosed"));
}

TEST_F(AdsControllerTest, OperationsForwardToTheSdkWithoutLoggingOrCheckingReadiness) {
    struct Case {
        const char* operation;
        std::function<void(AdsController&)> call;
        const char* sdk_call;
    };
    // No advert kind is marked ready in this test, yet both show calls have to reach the SDK, and
    // no readiness query may appear beside them. The two readiness cases drop the answer, which
    // ReadinessIsTheManagersAnswerPerKind checks.
    const std::vector<Case> cases{
        {"ShowBanner", [](auto& c) { c.ShowBanner(); }, "banner active true"},
        {"HideBanner", [](auto& c) { c.HideBanner(); }, "banner active false"},
        {"LoadInterstitial", [](auto& c) { c.LoadInterstitial(); }, "load Interstitial"},
        {"ShowInterstitial", [](auto& c) { c.ShowInterstitial(); }, "show Interstitial"},
        {"LoadRewarded", [](auto& c) { c.LoadRewarded(); }, "load Rewarded"},
        {"ShowRewarded", [](auto& c) { c.ShowRewarded(); }, "show Rewarded"},
        {"RestartInterstitialInterval", [](auto& c) { c.RestartInterstitialInterval(); }, "restart interval"},
        {"IsReadyInterstitial", [](auto& c) { (void)c.IsReadyInterstitial(); }, "ready Interstitial"},
        {"IsReadyRewarded", [](auto& c) { (void)c.IsReadyRewarded(); }, "ready Rewarded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        // Cleared for each operation, so that it must cause exactly one SDK call and the calls
        // made during set-up do not count.
        host.ads.calls.clear();
        c.call(*controller);
        EXPECT_THAT(host.ads.calls, ElementsAre(c.sdk_call));
    }
    // The log is not cleared in this test, so one check at the end covers all nine operations.
    EXPECT_THAT(host.log.lines, IsEmpty());
}

TEST_F(AdsControllerTest, ReadinessIsTheManagersAnswerPerKind) {
    EXPECT_FALSE(controller->IsReadyInterstitial());
    EXPECT_FALSE(controller->IsReadyRewarded());
    // Marks one kind only, so a controller that mixed up the two kinds or gave one answer for both
    // would fail.
    host.ads.manager.ready = {platform::AdKind::Rewarded};
    EXPECT_FALSE(controller->IsReadyInterstitial());
    EXPECT_TRUE(controller->IsReadyRewarded());
}

// A listener of our own on every SDK signal, so that removal can be seen to
// take out the controller's entries and nothing else.
struct SdkListener {
    // One total for all signals. It shows that the listener is still reached, not which signal
    // reached it.
    int heard = 0;
    // One handler for each argument list the signals use, since a handler must fit the signal it
    // is added to; each does no more than count.
    void view(platform::BannerView&) { ++heard; }
    void view_error(platform::BannerView&, const platform::AdError&) { ++heard; }
    void plain() { ++heard; }
    void data(const platform::ImpressionData&) { ++heard; }
    void text(const std::string&) { ++heard; }

    // Adds exactly one entry to each of the fourteen signals, which the expected sizes of one and
    // two in the test below build on.
    void subscribe(hosts::FakeManager& m) {
        m.banner.loaded.add(this, &SdkListener::view);
        m.banner.failed_to_load.add(this, &SdkListener::view_error);
        m.banner.clicked.add(this, &SdkListener::view);
        // The signals without arguments share a type, so pointers to them can stand in one list.
        for (auto* s : {&m.interstitial_shown, &m.interstitial_clicked, &m.interstitial_closed, &m.rewarded_shown,
                        &m.rewarded_clicked, &m.rewarded_completed, &m.rewarded_closed})
            s->add(this, &SdkListener::plain);
        m.interstitial_opening.add(this, &SdkListener::data);
        m.rewarded_opening.add(this, &SdkListener::data);
        m.interstitial_show_failed.add(this, &SdkListener::text);
        m.rewarded_show_failed.add(this, &SdkListener::text);
    }
    // Must name the same signals as subscribe(), and as many as the 14 in the expected vectors. A
    // signal added to the manager needs an entry here, in subscribe() and in raise_every_event().
    static std::vector<std::size_t> sizes(const hosts::FakeManager& m) {
        return {m.banner.loaded.size(),        m.banner.failed_to_load.size(), m.banner.clicked.size(),
                m.interstitial_shown.size(),   m.interstitial_opening.size(),  m.interstitial_show_failed.size(),
                m.interstitial_clicked.size(), m.interstitial_closed.size(),   m.rewarded_shown.size(),
                m.rewarded_opening.size(),     m.rewarded_show_failed.size(),  m.rewarded_clicked.size(),
                m.rewarded_completed.size(),   m.rewarded_closed.size()};
    }
};

TEST(AdsControllerLifetime, DestroyingTheControllerRemovesExactlyItsOwnHandlers) {
    // Uses a host of its own, not the fixture, whose SetUp() would have created the controller
    // before the listener could subscribe.
    hosts::HeadlessHost host;
    SdkListener listener;
    listener.subscribe(host.ads.manager);
    // One entry per signal is the listener alone; two are the listener and the controller.
    const std::vector<std::size_t> one(14, 1U);
    const std::vector<std::size_t> two(14, 2U);

    host.load_scene_json(kScene);
    EXPECT_EQ(SdkListener::sizes(host.ads.manager), two) << "every event has the controller's handler";

    // Drops the calls made during set-up, so whatever is recorded from here on comes from
    // destroying the controller.
    host.ads.calls.clear();
    // The new scene has no controller, so loading it destroys the old one together with its scene.
    host.load_scene_json(R"({"roots": [{"name": "Elsewhere"}]})", "elsewhere");
    EXPECT_EQ(SdkListener::sizes(host.ads.manager), one);
    EXPECT_THAT(host.ads.calls, IsEmpty()) << "the banner and the manager are left as they are";

    // Equal sizes do not tell whose entry was removed. Raising events settles it: the log must
    // stay empty while the listener is still reached.
    host.log.clear();
    host.ads.play_rewarded();
    host.ads.manager.banner.loaded.run(host.ads.manager.banner);
    EXPECT_THAT(host.log.lines, IsEmpty()) << "events no longer reach the destroyed controller";
    // One from the banner's loaded signal and four from play_rewarded(). A change in the signals
    // that call raises changes this number.
    EXPECT_EQ(listener.heard, 5);
}

TEST_F(AdsControllerTest, SecondInitializeIsUndoneAsWellWhenTheControllerGoes) {
    // The controller was already set up when the scene was loaded, so this is its second
    // Initialize. Whatever the second call adds has to be gone after destruction too.
    controller->Initialize();
    host.load_scene_json(R"({"roots": [{"name": "Elsewhere"}]})", "elsewhere");
    // Lines logged before this point are of no interest; what counts is that the events raised
    // next leave none.
    host.log.clear();
    raise_every_event();
    EXPECT_THAT(host.log.lines, IsEmpty());
}

}  // namespace
}  // namespace core_test
