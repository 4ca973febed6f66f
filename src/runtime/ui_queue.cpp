/*
 * Collects closures under one lock and runs them in batches on the draining thread, swapping the
 * whole pending list out so that posters wait only briefly. A second lock guards the optional
 * wake-up function, which is called once the work is already queued.
 */
#include "runtime/ui_queue.hpp"

#include <utility>

namespace runtime {

void UiQueue::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(work));
    }
    // The function runs under this lock, so it must not post or drop its own Wakeup.
    std::lock_guard lock(wakeup_mutex_);
    if (wakeup_) wakeup_();
}

std::size_t UiQueue::drain() {
    {
        std::lock_guard lock(mutex_);
        if (pending_.empty()) return 0;
        running_.swap(pending_);
    }
    // Run outside the lock: the work may post more, which waits for the next
    // drain. If one piece throws, the rest still run in a later drain.
    std::size_t ran = 0;
    struct Requeue {
        UiQueue& q;
        std::size_t& ran;
        ~Requeue() {
            if (ran == q.running_.size()) {
                q.running_.clear();
                return;
            }
            std::lock_guard lock(q.mutex_);
            std::vector<std::function<void()>> rest(std::make_move_iterator(q.running_.begin() + static_cast<std::ptrdiff_t>(ran)),
                                                    std::make_move_iterator(q.running_.end()));
            rest.insert(rest.end(), std::make_move_iterator(q.pending_.begin()), std::make_move_iterator(q.pending_.end()));
            q.pending_ = std::move(rest);
            q.running_.clear();
        }
    } requeue{*this, ran};
    while (ran < running_.size()) {
        auto work = std::move(running_[ran]);
        // Counted before the call, so a piece that throws is not run again: if the third of five
        // throws, the last two go back ahead of newer posts.
        ++ran;
        work();
    }
    return ran;
}

bool UiQueue::empty() const {
    std::lock_guard lock(mutex_);
    return pending_.empty();
}

UiQueue::Wakeup UiQueue::wake_with(std::function<void()> wakeup) {
    set_wakeup(std::move(wakeup));
    // The handle points back to this queue, so the queue must outlive it.
    return Wakeup{*this};
}

void UiQueue::set_wakeup(std::function<void()> wakeup) {
    std::lock_guard lock(wakeup_mutex_);
    wakeup_ = std::move(wakeup);
}

}  // namespace runtime
