#pragma once
// A label that comes up for a while and goes again: the gallery toast, and
// the notices that say why a save or an install failed.

#include <string>

#include "platform/timed_sequence.hpp"
#include "platform/ui.hpp"

// After `after` seconds (none: at once), shows `label` with the text of `key`
// in the language of the moment, and hides it `seconds` later. An unset label
// shows nothing. A later notice on the same label takes it over; the earlier
// one still hides it when its own time is up.
platform::TimedSequence show_notice(platform::TextLabel* label, std::string key, double seconds, double after = 0.0);
