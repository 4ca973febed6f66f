#pragma once
// The simulated advert SDK's own thread: it does each job once the host's
// clock has reached the job's time, in order of time and then of asking, and
// at that time however late the thread got to it. One mutex guards the jobs
// and everything the jobs touch: the SDK's whole state.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>
#include <vector>

#include "runtime/clock.hpp"

namespace hosts::local {

class SdkJobs {
public:
    SdkJobs();
    ~SdkJobs();
    SdkJobs(const SdkJobs&) = delete;
    SdkJobs& operator=(const SdkJobs&) = delete;

    // Ends the thread; no job runs once it returns. Its owner stops it before
    // anything a job may touch goes.
    void stop();

    std::mutex& mutex() const { return mutex_; }

    // With mutex() held.
    void at(runtime::Nanos due, std::function<void()> run);
    // The host's clock as of its last update.
    runtime::Nanos now() const { return now_; }
    // The time of what is being done now: a job's own time, or the host's
    // clock for what the app asks (after follow_host()).
    runtime::Nanos clock() const { return clock_; }
    void follow_host() { clock_ = now_; }

    // UI thread, without the mutex. update() moves the clock on and returns
    // once every job due by then is done, so a frame at the same time always
    // sees the same events.
    void update(runtime::Nanos now);
    std::optional<runtime::Nanos> next_due() const;

private:
    struct Job {
        runtime::Nanos due;
        std::uint64_t order;
        std::function<void()> run;
    };
    struct Later {
        bool operator()(const Job& a, const Job& b) const { return a.due != b.due ? a.due > b.due : a.order > b.order; }
    };

    void run();

    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable idle_;
    bool stop_ = false;
    runtime::Nanos now_{0};
    runtime::Nanos clock_{0};
    std::priority_queue<Job, std::vector<Job>, Later> jobs_;
    std::uint64_t order_ = 0;
    std::thread thread_;  // last: it starts once the rest is there
};

}  // namespace hosts::local
