#include <cstdio>
#include <cstdlib>

#include "platform/process_state.hpp"
#include "platform/services.hpp"
#include "runtime/services_scope.hpp"

namespace platform {

namespace {
Services g_services;
bool g_installed = false;

template <class T>
T& need(T* service, const char* name) {
    if (!g_installed || service == nullptr) {
        std::fprintf(stderr, "E/no host is running: the %s service was asked for\n", name);
        std::abort();
    }
    return *service;
}
}  // namespace

Services& services() { return g_services; }
Log& log() { return need(g_services.log, "log"); }
App& app() { return need(g_services.app, "app"); }
Files& files() { return need(g_services.files, "files"); }
AdsSdk& ads() { return need(g_services.ads, "advert SDK"); }
Gallery& gallery() { return need(g_services.gallery, "gallery"); }
JavaBridge& java() { return need(g_services.java, "Java bridge"); }

}  // namespace platform

namespace runtime {

ServicesScope::ServicesScope(const platform::Services& services)
    : previous_(platform::g_services), had_previous_(platform::g_installed) {
    platform::g_services = services;
    platform::g_installed = true;
}

ServicesScope::~ServicesScope() {
    platform::g_services = previous_;
    platform::g_installed = had_previous_;
}

void reset_process_state() {
    for (const auto& reset : platform::process_resets()) reset();
}

}  // namespace runtime
