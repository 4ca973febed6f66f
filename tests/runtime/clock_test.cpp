// Seconds to nanoseconds and back, and a virtual clock that moves on with what
// a host drives beside the engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hosts/headless/headless_host.hpp"
#include "runtime/clock.hpp"

namespace {

using runtime::Nanos;
using testing::ElementsAre;

// A hundred years of 365 days, leap days left out: 3'153'600'000 s, or about 3.15e18 ns. That fits
// std::int64_t, whose limit is about 9.22e18, and the leading LL keeps the product in 64 bits from
// the first factor on.
constexpr std::int64_t kCentury = 100LL * 365 * 24 * 3600 * 1'000'000'000;

struct Span {
    const char* name;
    double seconds;
    std::int64_t nanos;
};

class ToNanos : public testing::TestWithParam<Span> {};

TEST_P(ToNanos, GivesTheNearestWholeNanosecondOfASpan) {
    // The result is rounded, so 1.0 / 60 s, which is 16'666'666.67 ns, becomes 16'666'667.
    // Negative spans and NaN give zero, and anything longer than a century gives kCentury: in C++
    // it is undefined to convert a double that is too big for the integer type.
    EXPECT_EQ(runtime::to_nanos(GetParam().seconds), Nanos{GetParam().nanos}) << GetParam().seconds;
}

INSTANTIATE_TEST_SUITE_P(
    Edges, ToNanos,
    testing::Values(Span{"Zero", 0.0, 0}, Span{"NegativeZero", -0.0, 0}, Span{"Negative", -1.5, 0},
                    Span{"NegativeInfinity", -std::numeric_limits<double>::infinity(), 0},
                    Span{"NotANumber", std::numeric_limits<double>::quiet_NaN(), 0},
                    Span{"BelowHalfANanosecond", 0.4e-9, 0}, Span{"AboveHalfANanosecond", 0.6e-9, 1},
                    // 1.005 * 1e9 is 1004999999.9999999: cutting off would lose a nanosecond.
                    Span{"JustBelowAWholeNanosecond", 1.005, 1'005'000'000}, Span{"AFrame", 1.0 / 60, 16'666'667},
                    Span{"ADay", 86'400.0, 86'400'000'000'000}, Span{"ACentury", runtime::kLongestSeconds, kCentury},
                    Span{"BeyondACentury", 1e300, kCentury},
                    Span{"Infinity", std::numeric_limits<double>::infinity(), kCentury}),
    [](const testing::TestParamInfo<Span>& p) { return std::string(p.param.name); });

TEST(ToSeconds, GivesTheSameSpanBackThroughToNanos) {
    for (const std::int64_t n : {0LL, 1LL, 999LL, 16'666'667LL, 1'500'000'000LL, 86'399'999'999'999LL}) {
        SCOPED_TRACE(n);
        // The double for 16'666'667 ns is only close to the true value; rounding to the nearest
        // nanosecond brings the same count back.
        EXPECT_EQ(runtime::to_nanos(runtime::to_seconds(Nanos{n})), Nanos{n});
    }
    EXPECT_DOUBLE_EQ(runtime::to_seconds(Nanos{1'500'000'000}), 1.5);
    EXPECT_DOUBLE_EQ(runtime::to_seconds(Nanos{-250'000'000}), -0.25) << "a difference of two times may be negative";
}

// A host's own job, due at one moment, done by the first frame at or after it.
struct HostJob {
    explicit HostJob(Nanos at) : due(at) {}
    std::optional<Nanos> due;
    std::vector<Nanos> frames;
    int settles = 0;
};

// The lambdas hold host and job by reference, so both must outlive the returned steps.
runtime::VirtualTimeSteps steps_for(hosts::HeadlessHost& host, HostJob& job) {
    return {.next_due = [&] { return job.due; },
            .frame =
                [&](Nanos now) {
                    // Emptied once done, or next_due would go on naming 0.3 s.
                    if (job.due && *job.due <= now) job.due.reset();
                    job.frames.push_back(now);
                    host.engine().frame(now);
                },
            .settle = [&] { ++job.settles; },
            .stopped = [] { return false; }};
}

TEST(VirtualTime, RunsAFrameWhenTheHostsOwnJobIsDueThenOneAtTheEnd) {
    hosts::HeadlessHost host;
    HostJob job(Nanos{300'000'000});
    runtime::advance_virtual_time(host.engine(), Nanos{1'000'000'000}, steps_for(host, job));
    EXPECT_THAT(job.frames, ElementsAre(Nanos{300'000'000}, Nanos{1'000'000'000}));
    // The order is settle, look (0.3 s), frame; settle, look (nothing due); settle, frame at 1 s.
    EXPECT_EQ(job.settles, 3) << "before each look at what is due, and before the last frame";
    EXPECT_EQ(host.engine().now(), Nanos{1'000'000'000});
}

TEST(VirtualTime, AfterAQuitOnlyTheFrameAtTheEndRuns) {
    hosts::HeadlessHost host;
    HostJob job(Nanos{300'000'000});
    auto steps = steps_for(host, job);
    // The job due at 0.3 s no longer gets a frame of its own; the frame at 1 s does it late.
    steps.stopped = [] { return true; };
    runtime::advance_virtual_time(host.engine(), Nanos{1'000'000'000}, steps);
    EXPECT_THAT(job.frames, ElementsAre(Nanos{1'000'000'000}));
}

TEST(VirtualTime, AJobDueAfterTheEndWaitsForTheNextAdvance) {
    hosts::HeadlessHost host;
    HostJob job(Nanos{2'000'000'000});
    runtime::advance_virtual_time(host.engine(), Nanos{1'000'000'000}, steps_for(host, job));
    // The job's 2 s lie past the end, so no frame is made for it, and the frame at 1 s leaves due
    // filled.
    EXPECT_THAT(job.frames, ElementsAre(Nanos{1'000'000'000}));
    EXPECT_TRUE(job.due.has_value());
}

}  // namespace
