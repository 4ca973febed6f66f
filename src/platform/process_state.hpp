#pragma once
// Process-wide static state of the app (selection, flags, counters) lives in
// static fields, read and written by name. A field that is one value says its
// process-start value once, where it is declared:
//
//     static inline platform::ProcessStatic<std::int32_t> MOD{1};
//
// State that is more than one value registers how to put it back, beside the
// fields themselves:
//
//     const platform::ProcessReset reset_flags{[] { ...; }};
//
// runtime::reset_process_state() runs every registered reset, in the order of
// registration; the test harness calls it before each test. The app itself
// never does.

#include <functional>
#include <list>
#include <utility>

namespace platform {

inline std::list<std::function<void()>>& process_resets() {
    static std::list<std::function<void()>> resets;
    return resets;
}

// One registered reset, for as long as it lives.
class ProcessReset {
public:
    explicit ProcessReset(std::function<void()> reset)
        : entry_(process_resets().insert(process_resets().end(), std::move(reset))) {}
    ~ProcessReset() { process_resets().erase(entry_); }
    ProcessReset(const ProcessReset&) = delete;
    ProcessReset& operator=(const ProcessReset&) = delete;

private:
    std::list<std::function<void()>>::iterator entry_;
};

// A process-wide value that starts as `start` and goes back to it at every
// reset. It reads as a T and is assigned like one, so app code names it as it
// would the plain field.
template <class T>
class ProcessStatic {
public:
    // Not explicit: `ProcessStatic<bool> A = false;` reads as the plain field.
    ProcessStatic(T start) : start_(start), value_(start_), reset_([this] { value_ = start_; }) {}
    ProcessStatic(const ProcessStatic&) = delete;
    // Copies the value only: `MOD = SKIN = 9;`.
    ProcessStatic& operator=(const ProcessStatic& other) {
        value_ = other.value_;
        return *this;
    }
    ProcessStatic& operator=(const T& value) {
        value_ = value;
        return *this;
    }

    operator const T&() const { return value_; }
    const T& get() const { return value_; }
    const T& start() const { return start_; }

    // For counters.
    ProcessStatic& operator++() {
        ++value_;
        return *this;
    }
    T operator++(int) { return value_++; }

private:
    const T start_;
    T value_;
    ProcessReset reset_;
};

}  // namespace platform
