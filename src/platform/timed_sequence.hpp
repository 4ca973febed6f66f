#pragma once
// TimedSequence: a routine in steps, written as a C++20 coroutine.
//
//     platform::TimedSequence Controller::load() {
//         co_await platform::wait_seconds(0.05);
//         ...
//     }
//
// Creating a sequence runs nothing. A component starts it with
// `Component::run(seq)`: the first step runs at once, up to the first wait, and
// the runtime resumes later steps on the UI thread. The sequence object owns
// its coroutine frame until it is started; from then on the component that
// started it owns it, and it ends with the component or when the component's
// object is hidden. Destroying an unstarted or a waiting sequence destroys the
// frame, so every local (a pending asset read, say) is released, and its wait
// is taken out of the runtime's queue at once.

#include <atomic>
#include <coroutine>
#include <cstddef>
#include <exception>
#include <utility>

namespace platform {

class TimedSequence;

// Implemented by the runtime: where a waiting sequence goes until it is due.
class SequenceDriver {
public:
    virtual ~SequenceDriver() = default;
    // Resume `h` `seconds` after the moment the current step was due.
    virtual void resume_after(std::coroutine_handle<> h, double seconds) = 0;
    // Resume `h` now; called on the UI thread when an awaited event completed.
    virtual void resume_now(std::coroutine_handle<> h) = 0;
};

class [[nodiscard]] TimedSequence {
public:
    struct promise_type {
        SequenceDriver* driver = nullptr;
        void* runtime_slot = nullptr;  // the runtime's own bookkeeping
        std::exception_ptr error;

        promise_type() noexcept { live_frames_.fetch_add(1, std::memory_order_relaxed); }
        ~promise_type() { live_frames_.fetch_sub(1, std::memory_order_relaxed); }
        promise_type(const promise_type&) = delete;
        promise_type& operator=(const promise_type&) = delete;

        TimedSequence get_return_object() {
            return TimedSequence{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    TimedSequence() = default;
    TimedSequence(const TimedSequence&) = delete;
    TimedSequence& operator=(const TimedSequence&) = delete;
    TimedSequence(TimedSequence&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    TimedSequence& operator=(TimedSequence&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    ~TimedSequence() { reset(); }

    explicit operator bool() const { return static_cast<bool>(handle_); }
    Handle handle() const { return handle_; }
    // Hands the frame to the runtime, which then owns it.
    Handle release() { return std::exchange(handle_, {}); }

    // Coroutine frames of sequences alive in the process, started or not:
    // what tests count to see that nothing outlives its owner.
    static std::size_t live_frames() { return live_frames_.load(std::memory_order_relaxed); }

private:
    explicit TimedSequence(Handle h) : handle_(h) {}
    void reset() {
        if (handle_) {
            handle_.destroy();
            handle_ = {};
        }
    }
    Handle handle_;
    static inline std::atomic<std::size_t> live_frames_{0};
};

// `co_await wait_seconds(s)`: resume s seconds after this step was due.
struct WaitSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(TimedSequence::Handle h) const { h.promise().driver->resume_after(h, seconds); }
    void await_resume() const noexcept {}
};

inline WaitSeconds wait_seconds(double seconds) { return WaitSeconds{seconds}; }

}  // namespace platform
