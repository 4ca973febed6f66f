// The runtime's lifecycle, sequences, time and input, on the headless host,
// with small probe components registered only here.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

#include "hosts/headless/headless_host.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"
#include "runtime/scene_loader.hpp"

using ::testing::ElementsAre;

namespace runtime {
// Googletest finds this by argument-dependent lookup, so it has to stand in the namespace of
// LiveCounts. It names the four counts when a comparison fails.
void PrintTo(const LiveCounts& c, std::ostream* os) {
    *os << "{sequences " << c.sequences << ", delayed calls " << c.delayed_calls << ", timers " << c.timers
        << ", nodes " << c.nodes << "}";
}
}  // namespace runtime

namespace {

// Shared by the probes, the sequences and the delayed calls, so that the order between different
// objects can be checked in one list. The Runtime fixture empties it before each test.
std::vector<std::string> g_events;

// Records every lifecycle call as "<name> <call>".
class Probe : public platform::Component, public platform::PerFrame {
public:
    std::string label;
    void on_create() override { note("create"); }
    void on_enable() override { note("enable"); }
    void on_start() override { note("start"); }
    void on_frame() override {
        if (record_frames) note("frame");
    }
    void on_disable() override { note("disable"); }
    void on_destroy() override { note("destroy"); }
    // Off by default, because a line for each frame would break the exact event lists that most
    // tests here compare.
    bool record_frames = false;

    // These operations cover the kinds of argument a button binding can carry: an object, a whole
    // number, a bool, a text, and none at all.
    void Hide(platform::UiObject* o) { o->hide(); }
    void Show(platform::UiObject* o) { o->show(); }
    void Count(std::int32_t n) { g_events.push_back(label + " count " + std::to_string(n)); }
    void Flag(bool b) { g_events.push_back(label + " flag " + (b ? "true" : "false")); }
    void Say(std::string s) { g_events.push_back(label + " say " + s); }
    void Throw() { throw std::runtime_error("handler broke"); }
    // Only asks for the scene: bindings after this one on the same button still run before the
    // scene is replaced.
    void Load(std::int32_t index) { platform::app().load_scene(index); }

private:
    void note(const char* what) { g_events.push_back(label + " " + what); }
};

// The names given here are the ones the scene JSON in these tests uses for the type, its fields
// and its operations, so renaming one means changing those texts too.
const platform::Registration<Probe> probe_registration{"Probe", [](auto& t) {
    t.field("label", &Probe::label);
    t.field("record_frames", &Probe::record_frames);
    t.operation("Hide", &Probe::Hide);
    t.operation("Show", &Probe::Show);
    t.operation("Count", &Probe::Count);
    t.operation("Flag", &Probe::Flag);
    t.operation("Say", &Probe::Say);
    t.operation("Throw", &Probe::Throw);
    t.operation("Load", &Probe::Load);
}};

// Runs sequences on demand from tests.
class Runner : public platform::Component {
public:
    platform::TextLabel* out = nullptr;
    // Waits count times for step seconds and adds one to done after each wait, so done tells how
    // many waits have ended. The arguments are taken by value and live in the coroutine frame
    // across the waits.
    platform::TimedSequence ticks(int count, double step) {
        for (int i = 0; i < count; ++i) {
            co_await platform::wait_seconds(step);
            ++done;
        }
        // The field starts at 1, so a 0 shows two things: the loop ran to its end, and the app
        // could be reached from a resumed step.
        finished_at = platform::app().primary_button_down() ? -1 : 0;  // touches the app from a step
    }
    // The path is taken by value because callers pass a temporary, and a reference to it would
    // dangle once the coroutine has been suspended.
    platform::TimedSequence read_then_note(std::string path) {
        // A local of the coroutine, so destroying a suspended sequence destroys the read as well.
        // The tests see that through live_reads().
        auto read = platform::files().read(path);
        g_events.push_back("read sent");
        co_await read;
        g_events.push_back(read.failed() ? "read failed: " + read.error() : "read " + std::to_string(read.bytes().size()));
    }
    platform::TimedSequence throws_after(double seconds) {
        // This read is not awaited. It is held only so that live_reads() shows whether the locals
        // were destroyed when the exception left the coroutine.
        auto read = platform::files().read(platform::files().join(platform::files().packed_assets_path(), "x.bin"));
        co_await platform::wait_seconds(seconds);
        throw std::runtime_error("step broke");
    }
    // Belongs to the component, not to one sequence: two runs of ticks on the same Runner add to
    // the same count.
    int done = 0;
    int finished_at = 1;
};

const platform::Registration<Runner> runner_registration{"Runner", [](auto& t) { t.field("out", &Runner::out); }};

// Gives the JSON of one Probe component to splice into a scene. The label goes in as it is, so it
// must not hold quotes or backslashes.
std::string probe(const std::string& label) {
    return R"({"type": "Probe", "fields": {"label": ")" + label + R"("}})";
}

class Runtime : public ::testing::Test {
protected:
    // Clearing before the test rather than after it also drops whatever the host of the test
    // before recorded while it was torn down.
    void SetUp() override { g_events.clear(); }
    hosts::HeadlessHost host;
};

TEST_F(Runtime, SceneLoadCreatesEverythingBeforeAnyStartAndSkipsHiddenObjects) {
    host.load_scene_json(R"({"roots": [
        {"name": "A", "components": [)" + probe("a") + R"(], "children": [
            {"name": "B", "components": [)" + probe("b") + R"(]},
            {"name": "Hidden", "active": false, "components": [)" + probe("h") + R"(]}]}]})");
    // Creating and enabling go object by object, parent first, and the starts follow once both
    // objects exist, so a start may rely on its neighbours. The inactive object is not even
    // created yet.
    EXPECT_THAT(g_events, ElementsAre("a create", "a enable", "b create", "b enable", "a start", "b start"));

    g_events.clear();
    host.node("A/Hidden").show();
    host.frame();
    host.node("A/Hidden").hide();
    host.node("A/Hidden").show();
    host.frame();
    // The first showing creates and enables, and start follows once. The second showing only
    // enables again: create and start come once in a component's life.
    EXPECT_THAT(g_events, ElementsAre("h create", "h enable", "h start", "h disable", "h enable"));

    g_events.clear();
    host.load_scene_json(R"({"roots": [{"name": "Next"}]})");
    // The old scene goes parent first, with each disable directly before its destroy. The hidden
    // object was shown again above, so it gets a disable too.
    EXPECT_THAT(g_events, ElementsAre("a disable", "a destroy", "b disable", "b destroy", "h disable", "h destroy"));
}

TEST_F(Runtime, HidingAParentDeactivatesChildrenAndShowingAHiddenChildUnderHiddenParentDoesNothing) {
    host.load_scene_json(R"({"roots": [{"name": "P", "children": [
        {"name": "C", "components": [)" + probe("c") + R"(]}]}]})");
    g_events.clear();
    host.node("P").hide();
    host.node("P/C").hide();
    host.node("P/C").show();  // still under a hidden parent
    EXPECT_FALSE(host.visible("P/C"));
    host.node("P").show();
    // Hiding and showing C under the hidden parent adds no event, but show() does set C's own
    // state back to active. That is why showing P enables it again; the four calls give just one
    // disable and one enable.
    EXPECT_THAT(g_events, ElementsAre("c disable", "c enable"));
}

TEST_F(Runtime, StartComesBeforeTheFirstFrameCall) {
    host.load_scene_json(R"({"roots": [{"name": "A", "active": false, "components": [
        {"type": "Probe", "fields": {"label": "a", "record_frames": true}}]}]})");
    host.node("A").show();
    host.frame();
    host.frame();
    // Two frames give two frame calls, so the frame that brings the start is not lost for
    // on_frame.
    EXPECT_THAT(g_events, ElementsAre("a create", "a enable", "a start", "a frame", "a frame"));
}

TEST_F(Runtime, SequenceRunsItsFirstStepAtOnceAndWaitsDoNotDrift) {
    host.load_scene_json(R"({"roots": [{"name": "R", "components": [{"type": "Runner"}]}]})");
    auto* r = host.component<Runner>("R");
    r->run(r->ticks(100, 0.05));
    // The first step has run only up to its first co_await, which comes before the count.
    EXPECT_EQ(r->done, 0);
    host.advance(4.999);
    // The 99th wait is due at 99 * 0.05 = 4.95 s and the 100th at 5 s, so a drift of even a
    // millisecond early would show here.
    EXPECT_EQ(r->done, 99);
    host.advance(0.001);
    EXPECT_EQ(r->done, 100);
    EXPECT_EQ(r->finished_at, 0);
    // Exact to the nanosecond: 4'999'000'000 and 1'000'000 are added as whole numbers.
    EXPECT_EQ(host.engine().now(), runtime::Nanos{5'000'000'000});
}

TEST_F(Runtime, WaitsAreMeasuredFromTheirDueTimeEvenWhenFramesRunLate) {
    host.load_scene_json(R"({"roots": [{"name": "R", "components": [{"type": "Runner"}]}]})");
    auto* r = host.component<Runner>("R");
    r->run(r->ticks(100, 0.05));
    // A real-time host whose frames come every 0.3 s: each frame catches up
    // on what is due, and the chain still ends at 5 s, not later.
    for (int i = 1; i <= 16; ++i) host.engine().frame(runtime::Nanos{300'000'000LL * i});
    // 4.8 / 0.05 = 96, or six waits a frame. Had each wait been counted from the frame that
    // resumed it, every frame would end just one wait, giving 16.
    EXPECT_EQ(r->done, 96);  // 4.8 s
    // One nanosecond short of 5 s, so the last wait must still hold.
    host.engine().frame(runtime::Nanos{4'999'999'999LL});
    EXPECT_EQ(r->done, 99);
    host.engine().frame(runtime::Nanos{5'000'000'000LL});
    EXPECT_EQ(r->done, 100);
}

TEST_F(Runtime, HidingTheOwnerEndsItsSequencesAndReleasesTheirReads) {
    host.files.put_packed("pack.bin", "bytes");
    host.load_scene_json(R"({"roots": [{"name": "R", "components": [{"type": "Runner"}]}]})");
    auto* r = host.component<Runner>("R");
    r->run(r->ticks(10, 1.0));
    r->run(r->read_then_note(host.files.join(host.files.packed_assets_path(), "pack.bin")));
    EXPECT_EQ(host.files.live_reads(), 1);
    host.node("R").hide();
    // Checked before any frame runs: hiding destroys the suspended coroutine at once, and the read
    // goes with it.
    EXPECT_EQ(host.files.live_reads(), 0);
    host.advance(20);
    // The component itself is only hidden, not destroyed, so r may still be read here.
    EXPECT_EQ(r->done, 0);
    EXPECT_THAT(g_events, ElementsAre("read sent"));  // never resumed
}

TEST_F(Runtime, ReadCompletesOnTheNextFrameAndTheOwnersDestructionEndsWaitingSequences) {
    host.files.put_packed("pack.bin", "12345");
    host.load_scene_json(R"({"roots": [{"name": "R", "components": [{"type": "Runner"}]}]})");
    auto* r = host.component<Runner>("R");
    r->run(r->read_then_note(host.files.join(host.files.packed_assets_path(), "pack.bin")));
    r->run(r->read_then_note(host.files.join(host.files.packed_assets_path(), "missing.bin")));
    host.frame();
    // Each sequence runs to its co_await as soon as it is started, so the two "read sent" lines
    // come first, at 0 and 1, and the results follow in starting order at 2 and 3.
    EXPECT_EQ(g_events.size(), 4U);
    EXPECT_EQ(g_events[2], "read 5");
    // A missing file comes back through failed() and error() on the read; it does not throw into
    // the step.
    EXPECT_THAT(g_events[3], ::testing::StartsWith("read failed: "));
    EXPECT_EQ(host.files.live_reads(), 0);

    r->run(r->ticks(3, 1.0));
    r->run(r->read_then_note(host.files.join(host.files.packed_assets_path(), "pack.bin")));
    // This destroys the Runner, so r dangles from here on. The checks below therefore use the
    // events and the host, not r->done.
    host.load_scene_json(R"({"roots": [{"name": "Other"}]})");
    EXPECT_EQ(host.files.live_reads(), 0);
    // Holds five lines by now: the four from above and the "read sent" of the last sequence.
    const auto before = g_events;
    host.advance(5);  // past every wait and read of the old scene
    EXPECT_EQ(g_events, before) << "a step of a destroyed component ran";
    EXPECT_TRUE(host.log.texts(platform::LogLevel::Error).empty());
}

TEST_F(Runtime, AnExceptionInAStepEndsThatSequenceAloneAfterItsCleanup) {
    host.load_scene_json(R"({"roots": [{"name": "R", "components": [{"type": "Runner"}]}]})");
    auto* r = host.component<Runner>("R");
    r->run(r->throws_after(1.0));
    r->run(r->ticks(3, 1.0));
    EXPECT_EQ(host.files.live_reads(), 1);
    // At 1 s the first sequence throws, while ticks on the same component goes on to its third
    // wait at 3 s.
    host.advance(3);
    EXPECT_EQ(host.files.live_reads(), 0);
    EXPECT_EQ(r->done, 3);
    const auto errors = host.log.texts(platform::LogLevel::Error);
    ASSERT_EQ(errors.size(), 1U);
    // The message has to name the component type, its object and the exception's text, since the
    // exception itself goes no further.
    EXPECT_THAT(errors[0], ::testing::HasSubstr("Runner on R"));
    EXPECT_THAT(errors[0], ::testing::HasSubstr("step broke"));
}

TEST_F(Runtime, DueWaitsResumeInOrderOfDueTimeThenOfStarting) {
    host.load_scene_json(R"({"roots": [{"name": "R", "components": [{"type": "Runner"}]}]})");
    auto* r = host.component<Runner>("R");
    // The lambda captures nothing on purpose. A coroutine reads captures through the lambda
    // object, which may be gone when it resumes, while parameters are kept in the coroutine frame.
    auto note_after = [](double s, std::string what) -> platform::TimedSequence {
        co_await platform::wait_seconds(s);
        g_events.push_back(what);
    };
    r->run(note_after(2.0, "late"));
    r->run(note_after(1.0, "first tie"));
    r->run(note_after(1.0, "second tie"));
    host.engine().frame(runtime::Nanos{3'000'000'000LL});  // all due in one frame
    // The one started first is due last, at 2 s, so it comes last. The two due at 1 s keep the
    // order in which they were started.
    EXPECT_THAT(g_events, ElementsAre("first tie", "second tie", "late"));
}

TEST_F(Runtime, AZeroWaitResumesInTheNextFrameWhichOnVirtualTimeIsAFrameLater) {
    host.load_scene_json(R"({"roots": [{"name": "R", "components": [{"type": "Runner"}]}]})");
    auto* r = host.component<Runner>("R");
    // Loops without end, so only the end of its owner's sequences stops it. The counter is passed
    // as a pointer and has to outlive the sequence.
    auto spin = [](int* turns) -> platform::TimedSequence {
        for (;;) {
            co_await platform::wait_seconds(0);
            ++*turns;
        }
    };
    int turns = 0;
    r->run(spin(&turns));
    EXPECT_EQ(turns, 0);
    host.frame();
    EXPECT_EQ(turns, 1);
    host.frame();
    EXPECT_EQ(turns, 2);
    // A late frame catches up on timed waits, but a zero wait only once.
    host.engine().frame(host.engine().now() + runtime::Nanos{10'000'000'000LL});
    // Ten seconds late, yet one turn: if zero waits were caught up like timed ones, the loop would
    // be due again at once and the frame would not end.
    EXPECT_EQ(turns, 3);
    // On virtual time the loop lets time pass, a turn a frame, and the
    // advance ends on time (it never returned while each frame ran at the
    // same moment).
    const std::uint64_t frames_before = host.engine().frame_count();
    const int turns_before = turns;
    const runtime::Nanos end = host.engine().now() + runtime::Nanos{1'000'000'000};
    host.advance(1.0);
    EXPECT_EQ(host.engine().now(), end);
    // More than one turn means that advance made several frames within the second, and the next
    // check ties each turn to one of them.
    EXPECT_GT(turns, turns_before + 1);
    EXPECT_EQ(static_cast<std::uint64_t>(turns - turns_before), host.engine().frame_count() - frames_before);
    // Ends the endless loop, so that the chain below runs alone.
    host.node("R").hide();

    // The wait after a zero wait counts from the zero wait's due time, not
    // from the (late) frame that resumed it.
    host.node("R").show();
    // The checks above have moved the clock on, so the chain's times are counted from here.
    const runtime::Nanos t0 = host.engine().now();
    const auto at = [t0](double seconds) { return t0 + runtime::to_nanos(seconds); };
    auto chain = [](int* steps) -> platform::TimedSequence {
        co_await platform::wait_seconds(1.0);
        ++*steps;
        co_await platform::wait_seconds(0);
        ++*steps;
        co_await platform::wait_seconds(1.0);
        ++*steps;
    };
    int steps = 0;
    r->run(chain(&steps));
    host.engine().frame(at(1.0));
    EXPECT_EQ(steps, 1);
    host.engine().frame(at(1.5));
    // The zero wait was due at 1.0 s but resumed by the frame at 1.5 s. The last wait is then due
    // at 1.0 + 1.0 = 2.0 s; counted from the late frame it would be 2.5 s.
    EXPECT_EQ(steps, 2);
    host.engine().frame(at(1.999));
    EXPECT_EQ(steps, 2);
    host.engine().frame(at(2.0));
    EXPECT_EQ(steps, 3);
}

TEST_F(Runtime, HidingOrReplacingTakesSequencesAndTheirWaitsOutAtOnce) {
    host.load_scene_json(R"({"roots": [
        {"name": "A", "components": [{"type": "Runner"}]},
        {"name": "B", "components": [{"type": "Runner"}]}]})");
    auto* a = host.component<Runner>("A");
    auto* b = host.component<Runner>("B");
    a->run(a->ticks(10, 1.0));
    a->run(a->ticks(10, 0.5));
    a->invoke_later(3.0, [] { g_events.push_back("a called"); });
    b->run(b->ticks(4, 1.0));
    // In the order sequences, delayed calls, timers, nodes. The four timers are one wait for each
    // of the three sequences and one for the delayed call.
    EXPECT_EQ(host.engine().live_counts(), (runtime::LiveCounts{3, 1, 4, 2}));
    EXPECT_EQ(platform::TimedSequence::live_frames(), 3U);

    // No frame runs in between: the waits leave the queue with the hiding.
    host.node("A").hide();
    // What is left is the sequence of B and the delayed call of A, with a timer each. A hidden
    // object still counts as a node.
    EXPECT_EQ(host.engine().live_counts(), (runtime::LiveCounts{1, 1, 2, 2}));
    // This count is static, so it tells that the coroutine frames themselves were destroyed and
    // not merely dropped from the engine's lists.
    EXPECT_EQ(platform::TimedSequence::live_frames(), 1U);

    host.advance(4.0);
    EXPECT_EQ(a->done, 0);
    EXPECT_EQ(b->done, 4);
    EXPECT_THAT(g_events, ElementsAre("a called"));  // a delayed call outlives hiding
    EXPECT_EQ(host.engine().live_counts(), (runtime::LiveCounts{0, 0, 0, 2}));

    host.node("A").show();
    a->run(a->ticks(10, 1.0));
    a->invoke_later(3.0, [] { g_events.push_back("never"); });
    host.load_scene_json(R"({"roots": [{"name": "Other"}]})");
    // Replacing the scene, unlike hiding, also takes out the delayed call, since its component is
    // destroyed.
    EXPECT_EQ(host.engine().live_counts(), (runtime::LiveCounts{0, 0, 0, 1}));
    EXPECT_EQ(platform::TimedSequence::live_frames(), 0U);
    host.advance(20.0);
    EXPECT_THAT(g_events, ElementsAre("a called"));
}

TEST_F(Runtime, InputQueuedForASceneThatWentFindsNothingInTheNextOne) {
    const std::string scene = R"({"roots": [{"name": "P", "components": [)" + probe("p") + R"(]},
        {"name": "Btn", "button": [{"target": "P", "component": "Probe", "operation": "Say", "arg": "pressed"}]}]})";
    host.load_scene_json(scene);
    // A copy of the handle outlives the button, where a pointer or reference to the node would
    // dangle after the next load.
    const runtime::Handle old_button = host.node("Btn").handle();
    EXPECT_EQ(host.engine().find(old_button), &host.node("Btn"));

    // Queued for the old scene, delivered after the same file was loaded again.
    host.engine().press(host.node("Btn"));
    host.engine().load_scene_text(scene, "again");
    host.frame();
    EXPECT_THAT(g_events, ::testing::Not(::testing::Contains("p say pressed")));
    // The new button has the same name and comes from the same text, but the old handle does not
    // lead to it. This is what keeps the queued press from reaching it.
    EXPECT_EQ(host.engine().find(old_button), nullptr);
    EXPECT_EQ(host.engine().find(host.node("Btn").handle()), &host.node("Btn"));
    host.press("Btn");
    EXPECT_THAT(g_events, ::testing::Contains("p say pressed"));
}

TEST(HandleTable, AFreedSlotIsTakenAgainWithANewGenerationSoOldHandlesFindNothing) {
    // The table keeps the address of what is added and find gives that address back, so a, b and c
    // must outlive their entries.
    runtime::HandleTable<int> table;
    int a = 1, b = 2, c = 3;
    const runtime::Handle ha = table.add(a);
    const runtime::Handle hb = table.add(b);
    table.remove(ha);
    table.remove(ha);  // twice is harmless
    const runtime::Handle hc = table.add(c);
    // Both handles carry the same index, so only the generation tells the old one from the new
    // one.
    EXPECT_EQ(hc.index, ha.index);
    EXPECT_EQ(table.find(ha), nullptr);
    EXPECT_EQ(table.find(hc), &c);
    EXPECT_EQ(table.find(hb), &b);
    EXPECT_EQ(table.find(runtime::Handle{}), nullptr);
    // An index past the end of the table is answered with null as well.
    EXPECT_EQ(table.find(runtime::Handle{99, 1}), nullptr);
    // Counts what is in the table, here b and c. The second removal of ha must not have lowered it
    // again.
    EXPECT_EQ(table.size(), 2U);
}

TEST_F(Runtime, DelayedCallsRunOnceAndEndWithTheirComponent) {
    host.load_scene_json(R"({"roots": [{"name": "R", "components": [{"type": "Runner"}]}]})");
    auto* r = host.component<Runner>("R");
    r->invoke_later(0.5, [] { g_events.push_back("called"); });
    host.advance(0.49);
    // The clock stands at 0.49 s here and at 0.51 s after the next advance; the extra second shows
    // that the call does not repeat.
    EXPECT_TRUE(g_events.empty());
    host.advance(0.02);
    host.advance(1);
    EXPECT_THAT(g_events, ElementsAre("called"));

    r->invoke_later(0.5, [] { g_events.push_back("never"); });
    host.load_scene_json(R"({"roots": [{"name": "Other"}]})");
    host.advance(1);
    EXPECT_THAT(g_events, ElementsAre("called"));
}

TEST_F(Runtime, ButtonBindingsRunInOrderWithEachKindOfArgumentAndSurviveAThrowingOne) {
    host.load_scene_json(R"({"roots": [
        {"name": "P", "components": [)" + probe("p") + R"(]},
        {"name": "Target"},
        {"name": "Btn", "button": [
            {"target": "P", "component": "Probe", "operation": "Count", "arg": 7},
            {"target": "P", "component": "Probe", "operation": "Throw"},
            {"target": "P", "component": "Probe", "operation": "Flag", "arg": true},
            {"target": "P", "component": "Probe", "operation": "Say", "arg": "hi"},
            {"target": "P", "component": "Probe", "operation": "Hide", "arg": "Target"}]}]})");
    g_events.clear();
    host.press("Btn");
    // The binding that throws leaves no event, and the ones after it still run in the order of the
    // file.
    EXPECT_THAT(g_events, ElementsAre("p count 7", "p flag true", "p say hi"));
    EXPECT_FALSE(host.visible("Target"));
    ASSERT_EQ(host.log.texts(platform::LogLevel::Error).size(), 1U);
    EXPECT_THAT(host.log.texts(platform::LogLevel::Error)[0], ::testing::HasSubstr("handler broke"));
}

TEST_F(Runtime, PressingAHiddenButtonDoesNothing) {
    host.load_scene_json(R"({"roots": [
        {"name": "P", "components": [)" + probe("p") + R"(]},
        {"name": "Btn", "active": false, "button": [{"target": "P", "component": "Probe", "operation": "Count", "arg": 1}]}]})");
    g_events.clear();
    host.press("Btn");
    EXPECT_TRUE(g_events.empty());
}

// A shown modal object takes every press outside it, whether it comes as a
// tap or from code pressing a button; hidden, it takes none.
TEST_F(Runtime, AShownModalObjectTakesEveryPressOutsideIt) {
    host.load_scene_json(R"({"roots": [
        {"name": "P", "components": [)" + probe("p") + R"(]},
        {"name": "Below", "button": [{"target": "P", "component": "Probe", "operation": "Count", "arg": 1}]},
        {"name": "Prompt", "modal": true, "children": [
            {"name": "Inside", "button": [{"target": "P", "component": "Probe", "operation": "Count", "arg": 2}]}]}]})");
    g_events.clear();
    host.press("Below");
    // The direct call skips the host's way of pressing, so the modal check has to hold for both
    // routes.
    host.node("Below").button->press();
    EXPECT_TRUE(g_events.empty());
    host.press("Prompt/Inside");
    EXPECT_EQ(g_events.size(), 1U);
    // A hidden modal object must stop blocking, or nothing below it could be pressed again.
    host.node("Prompt").set_active(false);
    g_events.clear();
    host.press("Below");
    EXPECT_EQ(g_events.size(), 1U);
}

TEST_F(Runtime, LoadByIndexTakesEffectAtTheEndOfTheFrame) {
    const std::string dir = host.files.root.string();
    {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete on disk before it is loaded.
        std::ofstream(dir + "/one.json") << R"({"roots": [{"name": "One", "components": [)" + probe("one") + R"(],
            "button": [{"target": "One", "component": "Probe", "operation": "Load", "arg": 2},
                       {"target": "One", "component": "Probe", "operation": "Say", "arg": "after load"}]}]})";
        std::ofstream(dir + "/two.json") << R"({"roots": [{"name": "Two", "components": [)" + probe("two") + R"(]}]})";
    }
    host.set_build_list({{1, "one.json"}, {2, "two.json"}}, dir);
    host.load_scene_file(dir + "/one.json");
    g_events.clear();
    host.press("One");
    // The binding after Load still runs on the old scene, which goes only then. No start of the
    // new scene is seen, because the press ends before the next frame.
    EXPECT_THAT(g_events, ElementsAre("one say after load", "one disable", "one destroy", "two create", "two enable"));
    EXPECT_NE(host.find("Two"), nullptr);

    host.engine().load_scene(9);
    host.frame();
    EXPECT_NE(host.find("Two"), nullptr);
    EXPECT_TRUE(host.log.contains("Scene 9 is not in the build list"));
    // Nothing more would ever happen on the scene that asked: the app ends.
    EXPECT_TRUE(host.engine().quit_requested());
    EXPECT_EQ(host.engine().failure(), "Scene 9 is not in the build list");
}

TEST_F(Runtime, DragsReachTheNearestHandlerWithTheirMovement) {
    struct Dragged : platform::Component, platform::DragHandler {
        void OnBeginDrag(const platform::PointerEvent&) override { g_events.emplace_back("begin"); }
        void OnDrag(const platform::PointerEvent& e) override { g_events.push_back("drag " + std::to_string(int(e.delta.y))); }
    };
    // Static, so that the type is registered once and stays registered for as long as scenes may
    // name it.
    static const platform::Registration<Dragged> reg{"Dragged", [](auto&) {}};
    host.load_scene_json(R"({"roots": [{"name": "Panel", "components": [{"type": "Dragged"}],
        "children": [{"name": "Picture"}]}]})");
    // Two moves of 12 each. Picture has no handler of its own, so the drag goes up to its parent,
    // Panel.
    host.drag("Panel/Picture", 12.0F, 2);
    EXPECT_THAT(g_events, ElementsAre("begin", "drag 12", "drag 12"));
}

TEST(UiQueue, WorkPostedFromAnotherThreadRunsOnTheDrainingThreadInPostingOrder) {
    runtime::UiQueue queue;
    std::vector<int> order;
    std::thread::id ran_on;
    int wakeups = 0;
    // Kept in an optional so that the hook can be destroyed further down while the queue lives on.
    std::optional<runtime::UiQueue::Wakeup> wakeup{queue.wake_with([&] { ++wakeups; })};
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            queue.post([&, i] {
                order.push_back(i);
                ran_on = std::this_thread::get_id();
            });
    });
    worker.join();
    // The worker has ended and nothing ran, so post only stores the work. The join also makes it
    // sound to read order and wakeups here without a lock.
    EXPECT_TRUE(order.empty());
    queue.post([&] { queue.post([&] { order.push_back(1000); }); });  // waits for the next drain
    queue.drain();
    // The inner post is not in yet: a drain runs only what was queued when it began, so work that
    // keeps posting itself cannot hold it up.
    ASSERT_EQ(order.size(), 100U);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    // That is 100 from the worker, one for the outer post and one for the inner.
    EXPECT_EQ(wakeups, 102);  // one per post, the one made while draining too
    queue.drain();
    EXPECT_EQ(order.back(), 1000);

    wakeup.reset();  // once the hook has gone, posts wake nobody
    std::thread late([&] { queue.post([] {}); });
    late.join();
    EXPECT_EQ(wakeups, 102);
    // Without the hook the work is still queued, and drain returns how many pieces it ran.
    EXPECT_EQ(queue.drain(), 1U);
}

}  // namespace
