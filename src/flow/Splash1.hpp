#pragma once
// The second splash: once per process, five seconds after it starts, loads
// scene 2. Leaving its scene earlier cancels it, and it runs again the next
// time its scene starts.

#include <cstdint>

#include "platform/component.hpp"
#include "platform/process_state.hpp"
#include "platform/timed_sequence.hpp"

class Splash1 : public platform::Component {
public:
    // 1: not run yet in this process; 2: it has.
    static inline platform::ProcessStatic<std::int32_t> SceneNumber1{1};

    void on_start() override;

private:
    platform::TimedSequence Splash2();
};
