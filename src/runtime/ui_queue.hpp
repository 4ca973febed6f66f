#pragma once
// The UI-thread queue: work posted from any thread runs on the UI thread at
// the start of the next frame, in posting order.

#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>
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

    // While it lives, the queue calls its function after each post, on the
    // posting thread, so that a host that sleeps between frames can wake up;
    // once its destructor has returned, never again. One at a time.
    class [[nodiscard]] Wakeup {
    public:
        Wakeup() = default;
        Wakeup(Wakeup&& other) noexcept : queue_(std::exchange(other.queue_, nullptr)) {}
        Wakeup& operator=(Wakeup&& other) noexcept {
            if (this != &other) {
                release();
                queue_ = std::exchange(other.queue_, nullptr);
            }
            return *this;
        }
        ~Wakeup() { release(); }

    private:
        friend class UiQueue;
        explicit Wakeup(UiQueue& queue) : queue_(&queue) {}
        void release() {
            if (queue_) std::exchange(queue_, nullptr)->set_wakeup({});
        }
        UiQueue* queue_ = nullptr;
    };
    Wakeup wake_with(std::function<void()> wakeup);

private:
    void set_wakeup(std::function<void()> wakeup);

    mutable std::mutex mutex_;
    std::vector<std::function<void()>> pending_;
    std::vector<std::function<void()>> running_;
    // Held while the function runs, so that taking it away waits for a call
    // in progress on another thread.
    std::mutex wakeup_mutex_;
    std::function<void()> wakeup_;
};

}  // namespace runtime
