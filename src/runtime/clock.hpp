#pragma once
// Time as hosts and the engine keep it: whole nanoseconds on the host's
// clock. Seconds, as the app and configuration files give them, become
// nanoseconds here and nowhere else, and a virtual clock moves on here.

#include <chrono>
#include <functional>
#include <optional>

namespace runtime {

using Nanos = std::chrono::nanoseconds;

// The longest span to_nanos gives: a century. Nothing waits that long within
// a run, and a sum of it with any clock reading stays far inside Nanos.
inline constexpr double kLongestSeconds = 100.0 * 365 * 24 * 3600;

// The nearest whole nanosecond (a half rounds away from zero). A span is
// never negative: zero, a negative number and NaN give zero; more than
// kLongestSeconds, infinity included, gives kLongestSeconds.
Nanos to_nanos(double seconds);
// The span in seconds, to the nearest double; to_nanos gives the same span
// back for any span up to weeks long.
double to_seconds(Nanos span);

class Engine;

// What a host drives beside the engine on a virtual clock. Each step left
// empty is the engine's alone.
struct VirtualTimeSteps {
    // The earliest time anything is due (the engine's waits and, say, an
    // advert SDK's next job).
    std::function<std::optional<Nanos>()> next_due;
    // One frame at a time on the clock.
    std::function<void(Nanos)> frame;
    // Waits for work in progress on other threads, so that what it posts is
    // there before the frame that would see it.
    std::function<void()> settle;
    // True when the app has asked to quit: no frame runs after that but the
    // last one, at the end.
    std::function<bool()> stopped;
};

// Moves the clock from engine.now() to `end`, running every frame that falls
// due on the way at its due time and one at `end`. Posted work and components
// waiting for their start run at once, at the current time; otherwise the
// clock jumps to the next due time, so the cost follows the frames that fall
// due, not the time that passes.
void advance_virtual_time(Engine& engine, Nanos end, const VirtualTimeSteps& steps = {});

}  // namespace runtime
