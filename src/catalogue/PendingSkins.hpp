#pragma once
// The skins that wait for the next closed rewarded advert to be saved to the
// gallery: part of the selection, since choosing a skin (SelectMod) marks it
// as well as its save button (SaveSkin, which names the six flags isSkin1 …
// isSkin6). Several may wait at once; they live only in memory.

#include "platform/process_state.hpp"

class PendingSkins {
public:
    static inline platform::ProcessStatic<bool> isSkin1{false};
    static inline platform::ProcessStatic<bool> isSkin2{false};
    static inline platform::ProcessStatic<bool> isSkin3{false};
    static inline platform::ProcessStatic<bool> isSkin4{false};
    static inline platform::ProcessStatic<bool> isSkin5{false};
    static inline platform::ProcessStatic<bool> isSkin6{false};

    // The flag of skin `skin`: isSkin1 … isSkin6 for the first six, and one
    // of its own for each later skin of the catalogue table; any other number
    // raises std::out_of_range.
    static platform::ProcessStatic<bool>& of(int skin);
    // The lowest-numbered skin that waits, or 0 when none does.
    static int first();
    // No skin waits any more.
    static void drop_all();
};
