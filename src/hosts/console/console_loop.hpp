#pragma once
// The interactive console's loop. It sleeps until the earliest of: a line
// typed, work posted to the UI thread from any thread (the queue's wakeup
// ends the sleep at once), and the app's next deadline (a timer or a
// sequence's step, the advert SDK's next job, the next tick of an advert's
// countdown); nothing polls. Between commands the app runs on the host's
// clock, and `wait` lets time pass the same way, so what a command shows is
// the app as it is at that moment.
//
// The clock and the sleep belong to a LoopWaiter: the terminal's in use
// (TerminalWaiter), a clock of the test's own in tests.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "hosts/shared/app_host.hpp"
#include "hosts/console/console_session.hpp"

namespace hosts {

class LoopWaiter {
public:
    virtual ~LoopWaiter() = default;
    // The host's clock, on the app's scale.
    virtual runtime::Nanos now() = 0;
    // Sleeps until wake() is called (during the sleep or since the last
    // one), now() reaches `until` (empty: no time limit) or, when `input`,
    // a line can be read. True when a line can be read.
    virtual bool sleep(std::optional<runtime::Nanos> until, bool input) = 0;
    // The next line; nothing at the end of the input. Called only after
    // sleep() said a line is there.
    virtual std::optional<std::string> read_line() = 0;
    // Any thread.
    virtual void wake() = 0;
};

// Standard input and the steady clock: poll(2) on the input and on a pipe
// that wake() writes to.
class TerminalWaiter final : public LoopWaiter {
public:
    // The clock goes on from `start`, the app's time now.
    explicit TerminalWaiter(runtime::Nanos start);
    ~TerminalWaiter() override;
    TerminalWaiter(const TerminalWaiter&) = delete;
    TerminalWaiter& operator=(const TerminalWaiter&) = delete;

    runtime::Nanos now() override;
    bool sleep(std::optional<runtime::Nanos> until, bool input) override;
    std::optional<std::string> read_line() override;
    void wake() override;

private:
    std::chrono::steady_clock::time_point origin_;
    int wake_fds_[2] = {-1, -1};
};

class ConsoleLoop {
public:
    // Hooks the app's queue to wake `waiter` until the loop is destroyed.
    ConsoleLoop(AppHost& app, LoopWaiter& waiter);
    ConsoleLoop(const ConsoleLoop&) = delete;
    ConsoleLoop& operator=(const ConsoleLoop&) = delete;

    // Runs the lines read until the input ends, `quit`, or the app ends;
    // `prompt` runs before each line is read.
    void run(ConsoleSession& session, const std::function<void()>& prompt);
    // Lets `seconds` pass on the clock with the app running; what is typed
    // meanwhile waits its turn. This is the console's `wait`; with 0 it runs
    // what is due at this moment, as after a tap.
    void pass(double seconds);
    // Opens the gallery question on `session` and runs the lines typed until
    // one answers it, with no frame meanwhile (the app waits inside the save
    // that asked); denied when the input ends first.
    platform::GalleryPermission answer(ConsoleSession& session, const std::function<void()>& prompt);
    // When the loop next has a frame to run, if ever.
    std::optional<runtime::Nanos> next_wake() const;

private:
    void frame_if_due();

    AppHost& app_;
    LoopWaiter& waiter_;
    bool ended_ = false;  // the input ended, or `quit`, while a question waited
    runtime::UiQueue::Wakeup wakeup_;
};

}  // namespace hosts
