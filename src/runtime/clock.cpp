/*
 * Converts between seconds and whole nanoseconds, and runs an engine along a virtual clock from
 * one due frame to the next.
 */
#include "runtime/clock.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "runtime/engine.hpp"

namespace runtime {

Nanos to_nanos(double seconds) {
    // The negated comparison sends NaN this way too.
    if (!(seconds > 0.0)) return Nanos{0};
    // Capped before multiplying: 3.1536e9 s gives 3.1536e18 ns, which still fits in 64 bits.
    return Nanos{static_cast<std::int64_t>(std::llround(std::min(seconds, kLongestSeconds) * 1e9))};
}

double to_seconds(Nanos span) { return static_cast<double>(span.count()) / 1e9; }

void advance_virtual_time(Engine& engine, Nanos end, const VirtualTimeSteps& steps) {
    const auto next_due = [&] { return steps.next_due ? steps.next_due() : engine.next_due(); };
    const auto frame = [&](Nanos now) { steps.frame ? steps.frame(now) : engine.frame(now); };
    const auto settle = [&] {
        if (steps.settle) steps.settle();
    };
    while (!(steps.stopped && steps.stopped())) {
        settle();
        std::optional<Nanos> at = next_due();
        if (!engine.ui_queue().empty() || engine.has_pending_starts()) at = engine.now();
        if (!at || *at > end) break;
        // A due time already past must not turn the clock back.
        frame(std::max(*at, engine.now()));
    }
    settle();
    frame(end);
}

}  // namespace runtime
