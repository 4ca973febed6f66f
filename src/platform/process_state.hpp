#pragma once
// Process-wide static state of the app (selection, flags, counters) lives in
// static fields. Each class that has some registers how to put it back to its
// process-start values, beside the fields themselves:
//
//     const platform::ProcessReset reset_selection{[] { SelectMod::MOD = 1; ... }};
//
// runtime::reset_process_state() runs every registered reset; the test
// harness calls it before each test. The app itself never does.

#include <functional>
#include <utility>
#include <vector>

namespace platform {

inline std::vector<std::function<void()>>& process_resets() {
    static std::vector<std::function<void()>> resets;
    return resets;
}

struct ProcessReset {
    explicit ProcessReset(std::function<void()> reset) { process_resets().push_back(std::move(reset)); }
};

}  // namespace platform
