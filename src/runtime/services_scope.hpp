#pragma once
// Installs a host's services for as long as the scope lives, restoring the
// previous ones afterwards.

#include "platform/services.hpp"

namespace runtime {

class ServicesScope {
public:
    explicit ServicesScope(const platform::Services& services);
    ServicesScope(const ServicesScope&) = delete;
    ServicesScope& operator=(const ServicesScope&) = delete;
    ~ServicesScope();

private:
    platform::InstalledServices previous_;
};

// Puts every process-wide static field of the app back to its process-start
// value (the test harness calls this before each test).
void reset_process_state();

}  // namespace runtime
