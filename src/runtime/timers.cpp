/*
 * Keeps armed timers in a binary min-heap of plain pointers, each timer storing its own slot so
 * that it can be taken out without a search. The queue does not own them: cancelling goes through
 * the timer's back pointer, and fire_due pops the earliest, then fires it or parks it until the
 * pass ends.
 */
#include "runtime/timers.hpp"

#include <utility>

namespace runtime {

void Timer::cancel() {
    if (queue_) queue_->remove(*this);
}

// Timers may outlive the queue, so their back pointers are cleared, or a later cancel would reach
// freed memory.
TimerQueue::~TimerQueue() {
    for (Timer* t : heap_) t->queue_ = nullptr;
    for (Timer* t : held_) t->queue_ = nullptr;
}

bool TimerQueue::before(const Timer& a, const Timer& b) {
    return a.due_ != b.due_ ? a.due_ < b.due_ : a.order_ < b.order_;
}

void TimerQueue::arm(Timer& timer, Nanos due, std::uint64_t not_before_frame) {
    // Leaves the heap before due_ changes, since the heap order depends on it.
    timer.cancel();
    timer.due_ = due;
    timer.order_ = next_order_++;
    timer.not_before_frame_ = not_before_frame;
    timer.queue_ = this;
    push(timer);
}

void TimerQueue::place(std::size_t i, Timer& timer) {
    heap_[i] = &timer;
    timer.index_ = i;
}

void TimerQueue::push(Timer& timer) {
    timer.held_ = false;
    heap_.push_back(&timer);
    timer.index_ = heap_.size() - 1;
    sift_up(timer.index_);
}

void TimerQueue::sift_up(std::size_t i) {
    Timer& t = *heap_[i];
    while (i > 0) {
        const std::size_t parent = (i - 1) / 2;
        if (!before(t, *heap_[parent])) break;
        place(i, *heap_[parent]);
        i = parent;
    }
    place(i, t);
}

void TimerQueue::sift_down(std::size_t i) {
    Timer& t = *heap_[i];
    const std::size_t n = heap_.size();
    while (true) {
        std::size_t child = 2 * i + 1;
        if (child >= n) break;
        if (child + 1 < n && before(*heap_[child + 1], *heap_[child])) ++child;
        if (!before(*heap_[child], t)) break;
        place(i, *heap_[child]);
        i = child;
    }
    place(i, t);
}

void TimerQueue::remove(Timer& timer) {
    std::vector<Timer*>& from = timer.held_ ? held_ : heap_;
    const std::size_t i = timer.index_;
    Timer* last = from.back();
    from.pop_back();
    if (last != &timer) {
        from[i] = last;
        last->index_ = i;
        if (!timer.held_) {
            // The moved element may come from another branch, so it can belong above or below slot
            // i. At most one of the two sifts moves it.
            sift_up(i);
            sift_down(last->index_);
        }
    }
    timer.queue_ = nullptr;
    timer.held_ = false;
}

Timer& TimerQueue::pop() {
    Timer& top = *heap_.front();
    remove(top);
    return top;
}

void TimerQueue::fire_due(Nanos now, std::uint64_t frame) {
    while (!heap_.empty() && heap_.front()->due_ <= now) {
        Timer& t = pop();
        if (t.not_before_frame_ > frame) {
            // Still armed, but out of the heap until this pass ends, so that
            // a loop of zero waits cannot hold the frame.
            t.queue_ = this;
            t.held_ = true;
            t.index_ = held_.size();
            held_.push_back(&t);
            continue;
        }
        // The timer may be gone after this call, so t is not touched again. It gets the planned
        // time: due 10, fired at 16, receives 10.
        t.fire(t.due_);
    }
    std::vector<Timer*> held = std::exchange(held_, {});
    // order_ is unchanged, so ties still go by arming order.
    for (Timer* t : held) push(*t);
    // Hands the vector back to keep its capacity for later frames.
    held_ = std::move(held);
    held_.clear();
}

std::optional<Nanos> TimerQueue::next_due() const {
    if (heap_.empty()) return std::nullopt;
    return heap_.front()->due_;
}

}  // namespace runtime
