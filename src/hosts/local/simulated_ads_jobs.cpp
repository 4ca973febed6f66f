/*
 * Runs queued jobs on one thread, ordered by due time, against a clock that moves only in
 * update(). That call wakes the thread through work_ and waits on idle_ until nothing due is left.
 */
#include "hosts/local/simulated_ads_jobs.hpp"

namespace hosts::local {

SdkJobs::SdkJobs() : thread_([this] { run(); }) {}

SdkJobs::~SdkJobs() { stop(); }

void SdkJobs::stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SdkJobs::at(runtime::Nanos due, std::function<void()> run) {
    jobs_.push(Job{due, order_++, std::move(run)});
    work_.notify_all();
}

void SdkJobs::update(runtime::Nanos now) {
    std::unique_lock lock(mutex_);
    // The clock never goes back; an earlier time is ignored.
    if (now > now_) now_ = now;
    work_.notify_all();
    idle_.wait(lock, [&] { return jobs_.empty() || jobs_.top().due > now_; });
}

std::optional<runtime::Nanos> SdkJobs::next_due() const {
    std::lock_guard lock(mutex_);
    if (jobs_.empty()) return std::nullopt;
    return jobs_.top().due;
}

void SdkJobs::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stop_ || (!jobs_.empty() && jobs_.top().due <= now_); });
        if (stop_) return;
        // Taken off the queue before it runs, because a job may queue others. The mutex stays held
        // throughout, so jobs must not lock it.
        Job job = jobs_.top();
        jobs_.pop();
        // A job happens at its own time, however late this thread got to it.
        clock_ = job.due;
        job.run();
        if (jobs_.empty() || jobs_.top().due > now_) idle_.notify_all();
    }
}

}  // namespace hosts::local
