// The accessors app code calls to reach the platform. They hold nothing but
// pointers to what the host installed, so any port (this machine's hosts, a
// phone build) compiles this file as it is and installs its own services.

#include <cstdio>
#include <cstdlib>

#include "platform/services.hpp"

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
HandOffs* handoffs() { return g_services.handoffs; }
const CatalogueTable& catalogue() { return need(g_services.catalogue, "catalogue"); }

InstalledServices install_services(const InstalledServices& next) {
    const InstalledServices previous{g_services, g_installed};
    g_services = next.services;
    g_installed = next.installed;
    return previous;
}

}  // namespace platform
