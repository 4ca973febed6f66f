#pragma once
// Timers that belong to what they serve. A Timer is a member of the sequence
// or delayed call it resumes: while armed it sits in its queue, and cancelling
// or destroying it takes it out at once, so nothing that has ended stays
// queued and nobody unschedules by hand.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/clock.hpp"

namespace runtime {

class TimerQueue;

class Timer {
public:
    Timer() = default;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    bool armed() const { return queue_ != nullptr; }
    Nanos due() const { return due_; }
    void cancel();

protected:
    // Cancels: a timer never outlives its owner in a queue.
    virtual ~Timer() { cancel(); }

private:
    friend class TimerQueue;
    // Called once per arming, out of the queue already; it may arm this timer
    // again or destroy its owner.
    virtual void fire(Nanos due) = 0;

    TimerQueue* queue_ = nullptr;
    Nanos due_{0};
    std::uint64_t order_ = 0;
    std::uint64_t not_before_frame_ = 0;
    std::size_t index_ = 0;  // in the heap, or in `held_` while held
    bool held_ = false;
};

// Armed timers in order of due time, ties in order of arming; taking one out
// at any position costs a heap step, and a steady frame allocates nothing.
class TimerQueue {
public:
    TimerQueue() = default;
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;
    ~TimerQueue();

    // Arms `timer` for `due`, moving it if it was armed; it fires no earlier
    // than the frame numbered `not_before_frame`.
    void arm(Timer& timer, Nanos due, std::uint64_t not_before_frame);
    // Fires every timer due by `now` that may fire in `frame`, including those
    // armed meanwhile for a moment already past (a late frame catches up).
    void fire_due(Nanos now, std::uint64_t frame);
    std::optional<Nanos> next_due() const;
    std::size_t size() const { return heap_.size() + held_.size(); }

private:
    static bool before(const Timer& a, const Timer& b);
    void push(Timer& timer);
    void remove(Timer& timer);
    Timer& pop();
    void place(std::size_t i, Timer& timer);
    void sift_up(std::size_t i);
    void sift_down(std::size_t i);
    friend class Timer;

    std::vector<Timer*> heap_;
    // During fire_due: timers due but kept for a later frame (zero waits).
    std::vector<Timer*> held_;
    std::uint64_t next_order_ = 1;
};

}  // namespace runtime
