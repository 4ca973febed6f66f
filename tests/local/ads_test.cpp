// The simulated advert SDK: configuration, loading on its own thread on the
// host's clock, the event order of every path, and delivery on the UI thread.
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hosts/local/local_log.hpp"
#include "hosts/local/simulated_ads.hpp"
#include "runtime/texts.hpp"
#include "support.hpp"

namespace {

// The status line in the build's own words.
const runtime::TextTables& build_texts() {
    // Loaded from the assets folder on the first call and kept for the rest of the process, so the
    // reference stays valid and later lookups read no files.
    static const auto tables = runtime::TextTables::load(std::filesystem::path(EMBERLEAF_ASSETS_DIR) / "texts");
    return tables;
}
std::string in_english(std::string_view key) { return build_texts().text("en", key); }
std::string in_russian(std::string_view key) { return build_texts().text("ru", key); }

using hosts::local::SimulatedAds;
using platform::AdKind;
using testing::ElementsAre;
using testing::HasSubstr;

// The times that the paths below count from. With manual loading a full-screen advert loads when a
// test asks for it, while the banner loads by itself at 0.5 s. A refresh of 0 leaves no later
// banner load due, so the banner adds just one event to a run.
constexpr const char* kConfig = R"({
  "app_keys": ["test-key-1", "test-key-2"],
  "test_mode": true,
  "loading_mode": "manual",
  "seed": 7,
  "banner": {"load_seconds": 0.5, "fill": "always", "refresh_seconds": 0},
  "interstitial": {"load_seconds": 1, "fill": "always", "min_interval_seconds": 30, "close_after_seconds": 5},
  "rewarded": {"load_seconds": 1, "fill": "always", "complete_after_seconds": 10}
})";

// Subscribes to every event and notes each with the thread it ran on; an
// event of one kind raised on the other's signal reads as the wrong kind.
struct Recorder {
    // The handlers capture `this`, so a recorder has to stay at one address while connected; the
    // fixture holds it through a unique_ptr for that reason. Both references must come from an SDK
    // that is still alive.
    Recorder(platform::MediationManager& m, platform::BannerView& b) {
        listen(b.loaded, [this](platform::BannerView&) { note("banner loaded"); });
        listen(b.failed_to_load, [this](platform::BannerView&, const platform::AdError& e) { note("banner failed " + e.name); });
        listen(b.clicked, [this](platform::BannerView&) { note("banner clicked"); });
        full_screen("interstitial", m.interstitial_opening, m.interstitial_shown, m.interstitial_show_failed,
                    m.interstitial_clicked, m.interstitial_closed);
        full_screen("rewarded", m.rewarded_opening, m.rewarded_shown, m.rewarded_show_failed, m.rewarded_clicked,
                    m.rewarded_closed);
        listen(m.rewarded_completed, [this] { note("rewarded completed"); });
    }
    // Dropping the connections is what disconnects the handlers. The events and threads noted so
    // far stay readable.
    void unsubscribe() { connections.clear(); }

    // A template because the signals carry different arguments. Each connection is kept, since
    // letting go of it would end the subscription at once.
    template <class Signal, class F>
    void listen(Signal& signal, F f) {
        connections.push_back(signal.connect(std::move(f)));
    }
    void full_screen(const std::string& kind, platform::Signal<const platform::ImpressionData&>& opening,
                     platform::Signal<>& shown, platform::Signal<const std::string&>& failed, platform::Signal<>& clicked,
                     platform::Signal<>& closed) {
        // `kind` is captured by value: the parameter refers to a temporary made from a literal in
        // the constructor, which is gone long before an event is raised.
        listen(opening, [this, kind](const platform::ImpressionData& d) {
            note(kind + " opening");
            // Each opening overwrites the one before, so this holds the metadata of the latest
            // advert of either kind.
            metadata = d;
        });
        listen(shown, [this, kind] { note(kind + " shown"); });
        listen(failed, [this, kind](const std::string& why) { note(kind + " failed: " + why); });
        listen(clicked, [this, kind] { note(kind + " clicked"); });
        listen(closed, [this, kind] { note(kind + " closed"); });
    }
    // Runs inside the handler, so the thread id is that of whichever thread delivered the event.
    // As the ids form a set, a single entry equal to the test's own thread proves that no event
    // came from elsewhere.
    void note(std::string event) {
        events.push_back(std::move(event));
        threads.insert(std::this_thread::get_id());
    }

    std::vector<std::string> events;
    std::set<std::thread::id> threads;
    platform::ImpressionData metadata;
    std::vector<platform::Connection> connections;  // last: they go first
};

// Drives the SDK as a host would: `start` builds it from a configuration, `frame` moves its clock
// and delivers events, and the recorder keeps what arrived. The driving methods are public because
// the lambdas of the path table call them from outside the class.
class AdsTest : public testing::Test {
public:
    // The file has to be written before the SDK is built, as its constructor reads it. A second
    // call in one test replaces the SDK, so reset the recorder first; otherwise its connections
    // would outlive the signals they belong to.
    void start(const std::string& config = kConfig) {
        local_test::put_file(dir_ / "ads" / "mediation.json", config);
        ads_ = std::make_unique<SimulatedAds>(dir_ / "ads" / "mediation.json", queue_, log_);
        manager_ = &ads_->build_manager().add_mediation_extra("FB_dp", "").initialize();
        banner_ = &manager_->banner_view(platform::BannerSize::Standard);
        recorder_ = std::make_unique<Recorder>(*manager_, *banner_);
    }
    // One host frame at `seconds` on the host's clock.
    void frame(double seconds) {
        // The update comes first because it puts the events on the queue, and the drain then runs
        // their handlers on this thread. The other way round, each event would arrive one frame
        // late.
        ads_->update(runtime::to_nanos(seconds));
        queue_.drain();
    }
    // The step every show starts with: `kind` asked to load, and shown in the
    // frame at `at`, once loaded (the test configuration loads in 1 s). Its
    // opening and shown events follow, unless the show fails.
    void on_screen(AdKind kind, double at = 1.5) {
        // The load counts from the clock's present time, so the first frame must lie at least the
        // load time later. The second frame, at the same time, delivers the show's events without
        // moving the clock: with the defaults, an advert asked for at 0 s is on the screen at 1.5
        // s.
        manager().load(kind);
        frame(at);
        manager().show(kind);
        frame(at);
    }
    platform::MediationManager& manager() { return *manager_; }
    const std::vector<std::string>& events() { return recorder_->events; }

protected:
    // The order of these members matters, as they are destroyed from the last to the first: the
    // recorder disconnects while the SDK is alive, and the SDK goes before the queue and log it
    // was given. The manager and banner pointers are borrowed from the SDK and dangle once it is
    // reset.
    local_test::ScratchDir dir_;
    runtime::UiQueue queue_;
    hosts::local::LocalLog log_{nullptr};
    std::unique_ptr<SimulatedAds> ads_;
    platform::MediationManager* manager_ = nullptr;
    platform::BannerView* banner_ = nullptr;
    std::unique_ptr<Recorder> recorder_;
};

// One row of the table. `events` is the complete expected list, so an extra event fails the row as
// surely as a missing one. A name that starts with "Banner" also keeps banner events in the
// comparison.
struct Path {
    const char* name;
    const char* config;  // nullptr: the test configuration
    std::function<void(AdsTest& host, platform::MediationManager& m, SimulatedAds& sdk)> run;
    std::vector<std::string> events;
};

class AdsPathTest : public AdsTest, public testing::WithParamInterface<Path> {};

// Each path as the host and app drive it, with the events that reach the app.
TEST_P(AdsPathTest, RaisesItsEventsInOrder) {
    // The null check has to come before the call, since `start` takes a std::string, which cannot
    // be made from a null pointer.
    start(GetParam().config != nullptr ? GetParam().config : kConfig);
    GetParam().run(*this, manager(), *ads_);
    // A copy, so that filtering leaves the recorder's list whole for the thread check below, which
    // also covers the banner's events.
    auto seen = events();
    if (!std::string(GetParam().name).starts_with("Banner")) {
        // The banner's own load runs beside these paths.
        std::erase_if(seen, [](const std::string& e) { return e.starts_with("banner"); });
    }
    EXPECT_EQ(seen, GetParam().events);
    // Without any event the set of threads is empty, and expecting exactly one id would fail.
    if (!events().empty()) {
        EXPECT_THAT(recorder_->threads, ElementsAre(std::this_thread::get_id()));
    }
}

const auto R = AdKind::Rewarded;
const auto I = AdKind::Interstitial;

INSTANTIATE_TEST_SUITE_P(
    Table, AdsPathTest,
    testing::Values(
        Path{"RewardedWatchedToTheEnd", nullptr,
             [](auto& host, auto&, auto& sdk) {
                 host.on_screen(R);
                 // Watching ends the advert at once: the reward arrives at 1.5 s, without the
                 // clock passing through the 10 s.
                 sdk.watch();
                 host.frame(1.5);
             },
             {"rewarded opening", "rewarded shown", "rewarded completed", "rewarded closed"}},
        Path{"RewardedPlayedLongEnoughThenClosed", nullptr,
             [](auto& host, auto&, auto& sdk) {
                 host.on_screen(R);
                 // Shown at 1.5 s with 10 s to complete, the advert earns its reward at exactly
                 // 11.5 s, so the limit itself counts as long enough.
                 host.frame(11.5);
                 sdk.close();
                 host.frame(12.0);
             },
             {"rewarded opening", "rewarded shown", "rewarded completed", "rewarded closed"}},
        Path{"RewardedClosedEarly", nullptr,
             [](auto& host, auto&, auto& sdk) {
                 host.on_screen(R);
                 host.frame(11.0);  // half a second short of the reward
                 sdk.close();
                 host.frame(11.0);
             },
             {"rewarded opening", "rewarded shown", "rewarded closed"}},
        Path{"RewardedClicked", nullptr,
             [](auto& host, auto&, auto& sdk) {
                 host.on_screen(R);
                 // A click leaves the advert on the screen, so it can still be watched to the end
                 // for the reward.
                 sdk.click();
                 host.frame(3.0);
                 sdk.watch();
                 host.frame(3.0);
             },
             {"rewarded opening", "rewarded shown", "rewarded clicked", "rewarded completed", "rewarded closed"}},
        Path{"RewardedNotLoaded", nullptr,
             [](auto& host, auto& m, auto&) {
                 m.show(R);
                 host.frame(0.5);
             },
             {"rewarded failed: no advert loaded yet"}},
        Path{"RewardedStillLoading", nullptr,
             [](auto& host, auto& m, auto&) {
                 m.load(R);
                 m.show(R);
                 // Short of the 1 s load time, so the advert cannot have become ready by the time
                 // the refusal is delivered.
                 host.frame(0.9);
             },
             {"rewarded failed: the advert still loading"}},
        Path{"NoFill", R"({"app_keys": ["k"], "ad_kinds": ["rewarded"], "rewarded": {"fill": "never"}})",
             [](auto& host, auto&, auto&) { host.on_screen(R); },
             {"rewarded failed: no advert loaded yet"}},
        Path{"KindSwitchedOff", R"({"app_keys": ["k"], "ad_kinds": ["interstitial"]})",
             [](auto& host, auto& m, auto&) {
                 m.load(R);
                 m.show(R);
                 host.frame(0.5);
             },
             {"rewarded failed: Rewarded adverts being switched off in the SDK's configuration"}},
        Path{"InterstitialShownClickedAndClosed", nullptr,
             [](auto& host, auto&, auto& sdk) {
                 host.on_screen(I);
                 host.frame(7.0);
                 sdk.click();
                 host.frame(7.0);
                 sdk.close();
                 host.frame(7.0);
             },
             {"interstitial opening", "interstitial shown", "interstitial clicked", "interstitial closed"}},
        Path{"InterstitialWatched", nullptr,
             [](auto& host, auto&, auto& sdk) {
                 host.on_screen(I, 1.0);
                 // An interstitial also ends when watched, but has no completed event; that
                 // belongs to rewarded adverts.
                 sdk.watch();
                 host.frame(1.0);
             },
             {"interstitial opening", "interstitial shown", "interstitial closed"}},
        Path{"InterstitialInsideTheMinimumInterval", nullptr,
             [](auto& host, auto& m, auto& sdk) {
                 host.on_screen(I, 1.0);
                 sdk.close();
                 host.frame(6.0);
                 m.load(I);
                 host.frame(7.0);
                 m.show(I);  // 6 s after the first show
                 // The time left is worked out when the show is asked for, not when the failure is
                 // delivered: 30 - (7 - 1) = 24.0 s, although this frame is at 11 s.
                 host.frame(11.0);
             },
             {"interstitial opening", "interstitial shown", "interstitial closed",
              "interstitial failed: the minimum time between interstitials (24.0 s left)"}},
        Path{"InterstitialAfterTheMinimumInterval", nullptr,
             [](auto& host, auto& m, auto& sdk) {
                 host.on_screen(I, 1.0);
                 sdk.close();
                 host.frame(6.0);
                 m.load(I);
                 // The first show was at 1 s, so 1 + 30 = 31 s is the earliest moment at which
                 // another is allowed. The load asked for at 6 s has long finished.
                 host.frame(31.0);
                 m.show(I);
                 host.frame(31.0);
             },
             {"interstitial opening", "interstitial shown", "interstitial closed", "interstitial opening",
              "interstitial shown"}},
        Path{"InterstitialAfterARestartedInterval", nullptr,
             [](auto& host, auto& m, auto& sdk) {
                 m.load(I);
                 host.frame(2.0);
                 // The advert has been ready since 1 s and none was shown before, so only the
                 // restarted interval can refuse the show. It counts from 2 s, which leaves the
                 // full 30.0 s.
                 sdk.restart_interstitial_interval();
                 m.show(I);
                 host.frame(2.0);
             },
             {"interstitial failed: the minimum time between interstitials (30.0 s left)"}},
        Path{"AnotherAdvertIsShowing", nullptr,
             [](auto& host, auto& m, auto&) {
                 // Both adverts load side by side and are ready at 1 s, so the rewarded one is
                 // refused for the occupied screen and not for being unloaded.
                 m.load(R);
                 host.on_screen(I, 1.0);
                 m.show(R);
                 host.frame(1.0);
             },
             {"interstitial opening", "interstitial shown", "rewarded failed: another advert already on the screen"}},
        Path{"BannerLoadedShownAndClicked", nullptr,
             [](auto& host, auto& m, auto& sdk) {
                 host.frame(0.4);
                 host.frame(0.5);
                 EXPECT_FALSE(sdk.click());  // hidden: nothing to click
                 m.banner_view(platform::BannerSize::Standard).set_active(true);
                 // The click is accepted immediately, but its event waits in the queue for the
                 // next frame.
                 EXPECT_TRUE(sdk.click());
                 host.frame(0.6);
             },
             {"banner loaded", "banner clicked"}},
        Path{"BannerNoFill", R"({"app_keys": ["k"], "banner": {"fill": "never", "load_seconds": 0.5}})",
             [](auto& host, auto&, auto&) { host.frame(0.5); },
             {"banner failed NoFill"}},
        Path{"BannerSwitchedOff", R"({"app_keys": ["k"], "ad_kinds": ["rewarded"]})",
             [](auto& host, auto&, auto&) { host.frame(0.0); },
             {"banner failed AdUnitDisabled"}}),
    local_test::CaseName{});

TEST_F(AdsTest, EventsReachTheAppOnlyThroughTheUiQueue) {
    start();
    manager().load(R);
    // Calls update directly, because `frame` would also drain the queue. The first update finishes
    // the load; the second lets the show raise its events.
    ads_->update(runtime::Nanos{std::chrono::seconds(2)});
    manager().show(R);
    ads_->update(runtime::Nanos{std::chrono::seconds(2)});
    // Raised on the SDK's thread, but not run until the UI thread drains.
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(queue_.empty());
    std::thread::id ui = std::this_thread::get_id();
    queue_.drain();
    EXPECT_THAT(events(), testing::Contains("rewarded shown"));
    EXPECT_THAT(recorder_->threads, ElementsAre(ui));
}

TEST_F(AdsTest, LoadsCompleteAtTheirTimeOnTheHostsClock) {
    start();
    manager().load(I);
    EXPECT_EQ(ads_->next_due(), runtime::Nanos{std::chrono::milliseconds(500)});  // the banner first
    frame(0.5);
    EXPECT_EQ(ads_->next_due(), runtime::Nanos{std::chrono::seconds(1)});
    frame(0.999);
    EXPECT_FALSE(manager().is_ready(I));
    frame(1.0);
    EXPECT_TRUE(manager().is_ready(I));
    // Nothing is due any more: both loads are done, the banner does not refresh, and manual
    // loading starts no further advert.
    EXPECT_EQ(ads_->next_due(), std::nullopt);
}

TEST_F(AdsTest, AutoLoadingLoadsTheNextAdvertAfterAClose) {
    start(R"({"app_keys": ["k"], "loading_mode": "auto", "interstitial": {"load_seconds": 2}})");
    on_screen(I, 2.0);
    // Showing an advert uses it up, so the kind is not ready again until another has loaded.
    EXPECT_FALSE(manager().is_ready(I));
    ads_->close();
    // The close takes effect at 2 s and starts the next load by itself. With a load time of 2 s it
    // is still missing at 3.9 s and ready at 4 s.
    frame(2.0);
    frame(3.9);
    EXPECT_FALSE(manager().is_ready(I));
    frame(4.0);
    EXPECT_TRUE(manager().is_ready(I));
}

TEST_F(AdsTest, ALoadAskedWhileShowingStartsAfterTheClose) {
    start();
    on_screen(R, 1.0);
    // The request is kept until the slot is free: the close at 1 s starts the load, which is ready
    // at 2 s.
    manager().load(R);  // what the app does from its closed handler, but early
    ads_->watch();
    frame(1.0);
    frame(2.0);
    EXPECT_TRUE(manager().is_ready(R));
}

TEST_F(AdsTest, ASeededFillRatioGivesTheSameAnswersEachRun) {
    const std::string config =
        R"({"app_keys": ["k"], "seed": 42, "rewarded": {"load_seconds": 1, "fill": 0.5}, "banner": {"refresh_seconds": 0}})";
    std::vector<bool> first;
    for (int run = 0; run < 2; ++run) {
        // Each run builds a new SDK from the same seed, so its random answers begin again from the
        // start.
        start(config);
        std::vector<bool> answers;
        for (int i = 0; i < 24; ++i) {
            manager().load(R);
            // Load `i` is asked for at `i` seconds and answered one load time later, at `i + 1`.
            frame(i + 1.0);
            answers.push_back(manager().is_ready(R));
            // A loaded advert has to be shown and closed, or it would still be ready in the next
            // round and that round would not give a fresh answer.
            if (answers.back()) {
                manager().show(R);
                frame(i + 1.0);
                ads_->close();
                frame(i + 1.0);
            }
        }
        // Must go before the next `start` destroys the SDK that its handlers are connected to.
        recorder_.reset();
        // The first run is compared with itself and passes trivially; the second run is the real
        // check.
        if (run == 0) first = answers;
        EXPECT_EQ(answers, first);
    }
    // Both answers must occur, as a ratio treated as "always" or "never" would also repeat itself
    // perfectly.
    EXPECT_THAT(first, testing::Contains(true));
    EXPECT_THAT(first, testing::Contains(false));
}

TEST_F(AdsTest, TheOpeningCarriesTheImpressionsMetadata) {
    start();
    on_screen(R, 1.0);
    // An assertion that stops the test, because the lines below dereference the optional.
    ASSERT_TRUE(recorder_->metadata.has_value());
    EXPECT_THAT(*recorder_->metadata, HasSubstr(R"("ad_unit":"rewarded")"));
    EXPECT_THAT(*recorder_->metadata, HasSubstr(R"("test":true)"));
}

TEST_F(AdsTest, TheHostSeesWhatIsShowing) {
    start();
    // The status takes its wording from the lookup function passed in, so one state can be read in
    // either language.
    EXPECT_EQ(ads_->status(in_english),
              "Showing: nothing. Interstitial: not loaded. Rewarded: not loaded. Banner: hidden.");
    EXPECT_EQ(ads_->status(in_russian), "На экране: ничего. Полноэкранная: не загружено. С наградой: не загружено. "
                                       "Баннер: скрыт.");
    manager().load(I);
    frame(0.5);
    banner_->set_active(true);
    EXPECT_EQ(ads_->status(in_english),
              "Showing: nothing. Interstitial: loading (0.5 s). Rewarded: not loaded. Banner: visible at the top.");
    frame(1.0);
    manager().show(I);
    frame(1.0);
    frame(3.0);
    auto view = ads_->view();
    EXPECT_TRUE(view.banner_visible);
    EXPECT_EQ(view.banner_width, 320);
    EXPECT_EQ(view.banner_height, 50);
    ASSERT_EQ(view.showing, I);
    // Shown at 1 s and closable after 5 s, the advert can be closed at 6 s; at 3 s that leaves 3.0
    // s.
    EXPECT_DOUBLE_EQ(view.seconds_left, 3.0);
    EXPECT_EQ(view.countdown, 3);
    EXPECT_EQ(view.next_tick, runtime::Nanos{std::chrono::seconds(4)}) << "3 turns into 2 at 4 s";
    EXPECT_FALSE(view.can_close);
    EXPECT_EQ(ads_->status(in_english),
              "Showing: interstitial (closable in 3.0 s). Interstitial: showing. Rewarded: not loaded. Banner: "
              "visible at the top.");
    frame(5.5);
    // The countdown rounds up: the 0.5 s left at 5.5 s still reads 1, and it turns to 0 at 6 s,
    // when closing becomes possible.
    EXPECT_EQ(ads_->view().countdown, 1);
    EXPECT_EQ(ads_->view().next_tick, runtime::Nanos{std::chrono::seconds(6)});
    frame(6.0);
    EXPECT_TRUE(ads_->view().can_close);
    EXPECT_EQ(ads_->view().countdown, 0);
    EXPECT_FALSE(ads_->view().next_tick);
    EXPECT_TRUE(ads_->close());
    // The first close counts at once, before any frame has delivered its event, so a repeated
    // press cannot close the advert twice.
    EXPECT_FALSE(ads_->close()) << "a second close of the same advert";
    frame(6.0);
    EXPECT_FALSE(ads_->view().showing);
    EXPECT_FALSE(ads_->watch());
}

TEST_F(AdsTest, UnsubscribedHandlersHearNothing) {
    start();
    recorder_->unsubscribe();
    // With nothing loaded this show would normally report a failure, and the banner loads by 1 s
    // too, so the silence comes from the unsubscribing.
    manager().show(R);
    frame(1.0);
    EXPECT_TRUE(events().empty());
}

TEST_F(AdsTest, KeepsTheMediationExtrasAndTheFirstAppKey) {
    start();
    EXPECT_EQ(ads_->mediation_extras(), (std::map<std::string, std::string>{{"FB_dp", ""}}));
    EXPECT_TRUE(ads_->configured());
}

TEST_F(AdsTest, EventsStillQueuedWhenTheSdkGoesAreDropped) {
    start();
    // Subscribed and never removed, so it would hear an event that the SDK's
    // end failed to drop (the recorder unsubscribes as it goes).
    struct Witness {
        int calls = 0;
        void hit(const std::string&) { ++calls; }
    } witness;
    manager().rewarded_show_failed.add(&witness, &Witness::hit);
    manager().show(R);  // nothing is loaded: the show fails
    ads_->update(runtime::Nanos{std::chrono::seconds(1)});
    ASSERT_FALSE(queue_.empty()) << "the show's events should be waiting for the UI thread";
    recorder_.reset();
    ads_.reset();
    // The queue outlives the SDK, so the work waiting in it must cope with the SDK being gone.
    // Drain returns how much work it ran, which shows that the event was dropped on delivery and
    // not merely left waiting.
    EXPECT_GT(queue_.drain(), 0U) << "the queued work still runs";
    EXPECT_EQ(witness.calls, 0) << "but reaches no handler of the SDK that went";
    EXPECT_TRUE(queue_.empty());
}

TEST_F(AdsTest, AMissingConfigurationIsAClearErrorAndEveryShowFails) {
    // Built by hand, since `start` would write the file. The constructor does not throw: it logs
    // the error and leaves an SDK that can still be driven.
    ads_ = std::make_unique<SimulatedAds>(dir_ / "ads" / "mediation.json", queue_, log_);
    EXPECT_FALSE(ads_->configured());
    ASSERT_FALSE(log_.recent().empty());
    EXPECT_EQ(log_.recent().back().level, platform::LogLevel::Error);
    EXPECT_THAT(log_.recent().back().text, HasSubstr((dir_ / "ads" / "mediation.json").string()));
    EXPECT_THAT(log_.recent().back().text, HasSubstr("No such file or directory"));

    manager_ = &ads_->build_manager().initialize();
    banner_ = &manager_->banner_view(platform::BannerSize::Standard);
    recorder_ = std::make_unique<Recorder>(*manager_, *banner_);
    manager().load(R);
    manager().show(R);
    frame(1.0);
    // The app gets an answer to everything it asks for, so it is not left waiting for an advert
    // that cannot come.
    EXPECT_THAT(events(), ElementsAre("banner failed NotConfigured", HasSubstr("rewarded failed: a missing advert configuration")));
    EXPECT_THAT(ads_->status(in_english), HasSubstr("Adverts are off"));
}

// `message` is a fragment that must appear somewhere in the error, so the rest of the wording can
// change without touching the table.
struct BadConfig {
    const char* name;
    const char* json;
    const char* message;
};

class AdsConfigTest : public testing::TestWithParam<BadConfig> {};

TEST_P(AdsConfigTest, NamesTheFileAndTheSetting) {
    try {
        hosts::local::parse_ads_config(GetParam().json, "ads/mediation.json");
        // Reached only when the configuration was accepted. FAIL records the failure and returns
        // instead of throwing, so the handler below cannot swallow it.
        FAIL() << "accepted";
    } catch (const platform::Error& e) {
        EXPECT_THAT(e.what(), testing::StartsWith("ads/mediation.json: "));
        EXPECT_THAT(e.what(), HasSubstr(GetParam().message));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdsConfigTest,
    testing::Values(BadConfig{"NotJson", "{\"app_keys\": [", "not valid JSON"},
                    BadConfig{"NotAnObject", "[1]", "not a JSON object"},
                    BadConfig{"NoAppKey", R"({"test_mode": true})", "app_keys must list"},
                    BadConfig{"EmptyAppKey", R"({"app_keys": [""]})", "app_keys must hold"},
                    BadConfig{"UnknownSetting", R"({"app_keys": ["k"], "bannr": {}})", "bannr is not a setting"},
                    BadConfig{"UnknownUnitSetting", R"({"app_keys": ["k"], "rewarded": {"play": 3}})",
                              "rewarded.play is not a setting"},
                    BadConfig{"BadFill", R"({"app_keys": ["k"], "banner": {"fill": "sometimes"}})", "banner.fill"},
                    BadConfig{"FillAboveOne", R"({"app_keys": ["k"], "banner": {"fill": 1.5}})", "banner.fill"},
                    BadConfig{"NegativeTime", R"({"app_keys": ["k"], "interstitial": {"load_seconds": -1}})",
                              "interstitial.load_seconds"},
                    BadConfig{"BadKind", R"({"app_keys": ["k"], "ad_kinds": ["video"]})", "ad_kinds"},
                    BadConfig{"BadMode", R"({"app_keys": ["k"], "loading_mode": "eager"})", "loading_mode"},
                    BadConfig{"BadTestMode", R"({"app_keys": ["k"], "test_mode": "yes"})", "test_mode"}),
    local_test::CaseName{});

TEST(AdsShippedConfig, IsValidAndInTestMode) {
    const std::string path = std::string(EMBERLEAF_ASSETS_DIR) + "/ads/mediation.json";
    // The path is passed a second time so that a parse error names the file.
    const auto config = hosts::local::parse_ads_config(local_test::file_text(path), path);
    EXPECT_TRUE(config.test_mode);
    EXPECT_FALSE(config.app_key.empty());
    EXPECT_TRUE(config.banner.enabled && config.interstitial.enabled && config.rewarded.enabled);
}

}  // namespace
