#pragma once
// The UI-thread queue: work posted from any thread runs on the UI thread at
// the start of the next frame, in posting order.

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace runtime {

class UiQueue {
public:
    // Any thread.
    void post(std::function<void()> work);
    // UI thread: runs the work posted before the call, in order. Work posted
    // while draining waits for the next drain.
    std::size_t drain();
    bool empty() const;
    // Called after each post, on the posting thread, so that a host that sleeps
    // between frames can wake up.
    void set_wakeup(std::function<void()> wakeup);

private:
    mutable std::mutex mutex_;
    std::vector<std::function<void()>> pending_;
    std::vector<std::function<void()>> running_;
    std::function<void()> wakeup_;
};

}  // namespace runtime
