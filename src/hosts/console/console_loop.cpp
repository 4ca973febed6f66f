#include "hosts/console/console_loop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>

#include "platform/errors.hpp"
#include "runtime/clock.hpp"

namespace hosts {

TerminalWaiter::TerminalWaiter(runtime::Nanos start) : origin_(std::chrono::steady_clock::now() - start) {
    if (::pipe(wake_fds_) != 0) throw platform::Error(std::string("cannot make a pipe: ") + std::strerror(errno));
    for (int fd : wake_fds_) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

TerminalWaiter::~TerminalWaiter() {
    ::close(wake_fds_[0]);
    ::close(wake_fds_[1]);
}

runtime::Nanos TerminalWaiter::now() {
    return std::chrono::duration_cast<runtime::Nanos>(std::chrono::steady_clock::now() - origin_);
}

void TerminalWaiter::wake() {
    // A full pipe already wakes the sleeper.
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(wake_fds_[1], &byte, 1);
}

bool TerminalWaiter::sleep(std::optional<runtime::Nanos> until, bool input) {
    // A line the stream has read ahead is there without the descriptor.
    if (input && std::cin.rdbuf()->in_avail() > 0) return true;
    int timeout = -1;
    if (until) {
        // Rounded up: woken a moment early, the loop would find nothing due
        // and sleep again for less than a millisecond.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::max(*until - now(), runtime::Nanos{0}));
        timeout = static_cast<int>(std::min<long long>(left.count(), INT_MAX));
    }
    pollfd fds[2] = {{wake_fds_[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const int n = ::poll(fds, input ? 2 : 1, timeout);
    if (n < 0 && errno != EINTR) throw platform::Error(std::string("cannot wait for input: ") + std::strerror(errno));
    char buffer[64];
    while (::read(wake_fds_[0], buffer, sizeof buffer) > 0) {
    }
    // The end of the input, or a closed one, reads as its end.
    return n > 0 && input && (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

std::optional<std::string> TerminalWaiter::read_line() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    return line;
}

ConsoleLoop::ConsoleLoop(AppHost& app, LoopWaiter& waiter)
    : app_(app), waiter_(waiter), wakeup_(app.queue().wake_with([&waiter] { waiter.wake(); })) {}

std::optional<runtime::Nanos> ConsoleLoop::next_wake() const {
    std::optional<runtime::Nanos> at = app_.next_frame();
    // A countdown on show is no job of the SDK's, yet its number changes: a
    // frame then moves the SDK's clock on, so that what the app and the
    // console read of it is never a second behind.
    const auto tick = app_.platform().advert_view().next_tick;
    if (tick && (!at || *tick < *at)) at = tick;
    return at;
}

void ConsoleLoop::frame_if_due() {
    // What a frame asks for (an advert shown or closed) may answer at this
    // same moment; those frames run too, as a script's settling does. A
    // zero wait is due a frame later, so this ends.
    for (int i = 0; i < 100; ++i) {
        const runtime::Nanos now = waiter_.now();
        const auto due = next_wake();
        if (!due || *due > now) return;
        app_.frame(now);
    }
}

void ConsoleLoop::run(ConsoleSession& session, const std::function<void()>& prompt) {
    prompt();
    app_.frame(waiter_.now());
    while (!app_.quit_requested()) {
        if (waiter_.sleep(next_wake(), true)) {
            const auto line = waiter_.read_line();
            if (!line) return;
            // The command meets the app as it is now, whatever fell due since
            // the last frame (an advert's countdown included).
            app_.frame(waiter_.now());
            if (!session.execute(*line) || ended_ || app_.quit_requested()) return;
            prompt();
        }
        frame_if_due();
    }
}

platform::GalleryPermission ConsoleLoop::answer(ConsoleSession& session, const std::function<void()>& prompt) {
    session.open_question();
    prompt();
    while (!ended_ && !session.answered()) {
        // Work posted meanwhile wakes the sleep; it waits for the answer.
        if (!waiter_.sleep(std::nullopt, true)) continue;
        const auto line = waiter_.read_line();
        ended_ = !line || !session.execute(*line);
        if (!ended_ && !session.answered()) prompt();
    }
    return session.take_answer().value_or(platform::GalleryPermission::Denied);
}

void ConsoleLoop::pass(double seconds) {
    const runtime::Nanos end = waiter_.now() + runtime::to_nanos(seconds);
    for (;;) {
        frame_if_due();
        if (app_.quit_requested()) return;
        if (waiter_.now() >= end) break;
        auto until = next_wake();
        if (!until || *until > end) until = end;
        waiter_.sleep(until, false);
    }
    // What follows the wait sees the app at its end, as on virtual time.
    app_.frame(waiter_.now());
}

}  // namespace hosts
