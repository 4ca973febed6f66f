#pragma once
// The progress bar that the scene-level install screens share: a hundred
// steps of 0.01, one every 0.05 seconds, ending 5.0 seconds after the start.

#include <functional>
#include <string>

#include "platform/timed_sequence.hpp"
#include "platform/ui.hpp"

// The fill as a whole percentage, "{0:0}%": times 100 in float, rounded half
// away from zero.
std::string percent_label(float fill);

// Steps `bar` (and `percent`, when given) from 0.01 until the fill reaches 1,
// then calls `on_full`. Neither is reset at the start: they keep what they
// showed for the first 0.05 seconds.
platform::TimedSequence install_progress(platform::ImageView* bar, platform::TextLabel* percent,
                                         std::function<void()> on_full);
