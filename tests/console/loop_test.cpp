// The interactive console's loop on a clock of the test's own: lines typed at
// given moments, sleeps that end at once on the clock. The app runs the
// build's own scenes and adverts, so what each command shows is the app at
// that moment of its clock.

#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include <atomic>
#include <deque>
#include <filesystem>
#include <set>
#include <sstream>

#include "hosts/console/console_loop.hpp"
#include "runtime/services_scope.hpp"
#include "support/test_folder.hpp"

using ::testing::HasSubstr;
using runtime::Nanos;

namespace {

Nanos seconds(double s) { return runtime::to_nanos(s); }

// Typed lines, each at its moment; a sleep moves the clock on to its end at
// once, after the work on other threads has posted what it had to post.
class ScriptedWaiter final : public hosts::LoopWaiter {
public:
    struct Sleep {
        Nanos at;
        std::optional<Nanos> until;
        bool input;
    };

    Nanos now() override { return clock_; }
    bool sleep(std::optional<Nanos> until, bool input) override {
        sleeps.push_back({clock_, until, input});
        if (before_sleep) before_sleep();
        // Work posted since the last frame: the loop looks again at once.
        if (woken_.exchange(false)) return false;
        if (input && (lines_.empty() || !until || lines_.front().first <= *until)) {
            if (!lines_.empty()) clock_ = std::max(clock_, lines_.front().first);
            return true;
        }
        if (!until) {
            ADD_FAILURE() << "a sleep with no end and no input to wait for";
            return true;
        }
        clock_ = std::max(clock_, *until);
        return false;
    }
    std::optional<std::string> read_line() override {
        if (lines_.empty()) return std::nullopt;
        auto line = std::move(lines_.front().second);
        lines_.pop_front();
        return line;
    }
    void wake() override { woken_ = true; }

    void type(double at, std::string line) { lines_.emplace_back(seconds(at), std::move(line)); }

    std::function<void()> before_sleep;
    std::vector<Sleep> sleeps;

private:
    Nanos clock_{0};
    std::deque<std::pair<Nanos, std::string>> lines_;
    std::atomic<bool> woken_{false};
};

class ConsoleLoop : public ::testing::Test {
protected:
    // One app at a time: it installs the process's services.
    std::unique_ptr<hosts::AppHost> make_app(const std::string& name = "app") {
        return std::make_unique<hosts::AppHost>(support::scratch_options(dir / name), ui);
    }

    // Runs the interactive loop over what `waiter` types; what it printed.
    std::string run_loop(hosts::AppHost& app, ScriptedWaiter& waiter) {
        std::ostringstream out;
        hosts::ConsoleLoop loop(app, waiter);
        waiter.before_sleep = [&app] { app.platform().wait_idle(std::chrono::seconds(30)); };
        hosts::ConsoleSession session(app, out, [&loop](double s) { loop.pass(s); });
        loop.run(session, [&out] { out << "> "; });
        return out.str();
    }

    // The same lines on virtual time, as a script runs them.
    std::string run_script(const std::vector<std::string>& lines) {
        // A new process, as far as the app can tell.
        runtime::reset_process_state();
        auto app = make_app("script");
        std::ostringstream out;
        hosts::ConsoleSession session(*app, out);
        app->settle();
        for (const auto& line : lines) {
            out << "> ";
            session.execute(line);
        }
        return out.str();
    }

    support::TestFolder dir{"loop"};
    support::QuietUi ui;
};

// What `advert` says of the interstitial on show, line by line.
std::vector<std::string> showing_parts(const std::string& out) {
    std::vector<std::string> parts;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto at = line.find("Showing: ");
        if (at != std::string::npos) parts.push_back(line.substr(at, line.find(". ", at) - at));
    }
    return parts;
}

TEST_F(ConsoleLoop, AnAdvertsCountdownFollowsTheClockAndEveryTickWakesTheLoop) {
    auto app = make_app();
    ScriptedWaiter waiter;
    waiter.type(30, "tap Canvas/s2/Addon1/Open");
    struct Moment {
        double at;
        const char* line;
        const char* showing;
    };
    const std::vector<Moment> moments = {
        {30.5, "advert", "interstitial (closable in 4.5 s)"},
        {32.0, "advert", "interstitial (closable in 3.0 s)"},
        {34.9, "advert", "interstitial (closable in 0.1 s)"},
        {35.0, "advert", "interstitial (closable)"},
        {40.0, "advert", "interstitial (closable)"},
        // The answer comes once the close has run.
        {40.5, "advert close", "nothing"},
    };
    for (const auto& m : moments) waiter.type(m.at, m.line);
    // Never past the app's next timer or SDK job, nor past a countdown's
    // tick. (Work that other threads post meanwhile wakes the sleep.)
    std::set<Nanos> ends;
    auto check = [&] {
        const auto due = app->next_due();
        const auto tick = app->platform().advert_view().next_tick;
        const auto& s = waiter.sleeps.back();
        if (due) {
            EXPECT_TRUE(s.until && *s.until <= std::max(*due, s.at)) << s.at.count();
        }
        if (tick) {
            EXPECT_TRUE(s.until && *s.until <= std::max(*tick, s.at)) << s.at.count();
        }
        if (s.until) ends.insert(*s.until);
    };

    std::ostringstream out;
    {
        hosts::ConsoleLoop loop(*app, waiter);
        waiter.before_sleep = [&] {
            check();
            app->platform().wait_idle(std::chrono::seconds(30));
        };
        hosts::ConsoleSession session(*app, out, [&loop](double s) { loop.pass(s); });
        loop.run(session, [&out] { out << "> "; });
    }
    const auto parts = showing_parts(out.str());
    ASSERT_EQ(parts.size(), moments.size()) << out.str();
    for (std::size_t i = 0; i < moments.size(); ++i)
        EXPECT_EQ(parts[i], std::string("Showing: ") + moments[i].showing) << "at " << moments[i].at;
    // The countdown's ticks, each a whole second after the advert came.
    for (double tick : {31.0, 32.0, 33.0, 34.0, 35.0}) EXPECT_TRUE(ends.contains(seconds(tick))) << tick;
}

// `wait` lets the start sequence, the splashes and the adverts' loads run,
// on the clock: the app ends where a script on virtual time ends.
TEST_F(ConsoleLoop, WaitLetsTheAppRunAsAScriptsWaitDoes) {
    const std::vector<std::string> lines = {"wait 30", "screen", "advert", "tap Canvas/s2/Addon1/Open",
                                            "wait 2.5", "screen", "advert", "quit", "screen"};
    auto app = make_app();
    ScriptedWaiter waiter;
    for (const auto& line : lines) waiter.type(0, line);
    const std::string interactive = run_loop(*app, waiter);
    EXPECT_EQ(app->now(), seconds(32.5));
    app.reset();
    EXPECT_THAT(interactive, HasSubstr("Interstitial: loaded"));
    EXPECT_THAT(interactive, HasSubstr("closable in 2.5 s"));
    // `quit` ended the loop: the last line never ran.
    const std::string scripted = run_script({lines.begin(), lines.end() - 2});
    EXPECT_EQ(interactive, scripted + "> ");
    // No typed line was read while the wait ran.
    for (const auto& s : waiter.sleeps) {
        if (s.at > Nanos{0} && s.at < seconds(30)) {
            EXPECT_FALSE(s.input) << s.at.count();
        }
    }
}

}  // namespace
