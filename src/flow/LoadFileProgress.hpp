#pragma once
// The install progress bar, one loop for every screen that has one: a hundred
// steps of 0.01, one every 0.05 seconds, ending 5.0 seconds after the start.

#include <functional>
#include <string>

#include "platform/timed_sequence.hpp"
#include "platform/ui.hpp"

// The fill as a whole percentage, "{0:0}%": times 100 in float, rounded half
// away from zero.
std::string percent_label(float fill);

// What one run of the bar steps, and what it calls. Unset members are left
// out. Neither the bar nor the label is reset at the start: they keep what
// they showed for the first 0.05 seconds.
struct ProgressRun {
    platform::ImageView* bar = nullptr;
    platform::TextLabel* percent = nullptr;
    // Before every wait, the first included.
    std::function<void()> before_wait;
    // Asked after every wait: false ends the run there, without `on_full`.
    std::function<bool()> still_wanted;
    // Once the fill has reached 1.
    std::function<void()> on_full;
};

platform::TimedSequence install_progress(ProgressRun run);
