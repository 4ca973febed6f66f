#pragma once
// The splash chain. Each splash runs once per process: five seconds after it
// starts, it moves its counter on and loads the next scene. Leaving its scene
// earlier cancels it, and it runs again the next time its scene starts.

#include <cstdint>

#include "platform/component.hpp"
#include "platform/process_state.hpp"
#include "platform/timed_sequence.hpp"

class SplashScreen : public platform::Component {
public:
    void on_start() override;

protected:
    // `counter` reads `waiting` until the splash has run, then `ran`; `next`
    // is the build index it loads.
    SplashScreen(platform::ProcessStatic<std::int32_t>& counter, std::int32_t waiting, std::int32_t ran,
                 std::int32_t next)
        : counter_(counter), waiting_(waiting), ran_(ran), next_(next) {}

private:
    platform::TimedSequence wait_then_load();

    platform::ProcessStatic<std::int32_t>& counter_;
    std::int32_t waiting_;
    std::int32_t ran_;
    std::int32_t next_;
};

// The first splash: loads the second.
class Splash : public SplashScreen {
public:
    // 0: not run yet in this process; 1: it has.
    static inline platform::ProcessStatic<std::int32_t> SceneNumber{0};

    Splash();
};

// The second splash: loads the main scene.
class Splash1 : public SplashScreen {
public:
    // 1: not run yet in this process; 2: it has.
    static inline platform::ProcessStatic<std::int32_t> SceneNumber1{1};

    Splash1();
};
