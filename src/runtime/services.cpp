/*
 * Each destructor reinstalls the services its own constructor displaced, so nested scopes must end
 * in reverse order; resetting runs each registered callback in turn.
 */
#include "platform/process_state.hpp"
#include "platform/services.hpp"
#include "runtime/services_scope.hpp"

namespace runtime {

ServicesScope::ServicesScope(const platform::Services& services)
    : previous_(platform::install_services({services, true})) {}

ServicesScope::~ServicesScope() { platform::install_services(previous_); }

void reset_process_state() {
    for (const auto& reset : platform::process_resets()) reset();
}

}  // namespace runtime
