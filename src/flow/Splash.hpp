#pragma once
// The first splash: once per process, five seconds after it starts, loads
// scene 1. Leaving its scene earlier cancels it, and it runs again the next
// time its scene starts.

#include <cstdint>

#include "platform/component.hpp"
#include "platform/process_state.hpp"
#include "platform/timed_sequence.hpp"

class Splash : public platform::Component {
public:
    // 0: not run yet in this process; 1: it has.
    static inline platform::ProcessStatic<std::int32_t> SceneNumber{0};

    void on_start() override;

private:
    platform::TimedSequence Splash1();
};
