#pragma once
// How app code reaches the platform: the host that runs the app installs its
// services for as long as it lives (runtime::ServicesScope), and components
// and static helpers reach them through these accessors. Each test builds its
// own host, so nothing leaks from one test into the next.

namespace platform {

class Log;
class App;
class Files;
class AdsSdk;
class Gallery;
class JavaBridge;
struct HandOffs;
struct CatalogueTable;

struct Services {
    Log* log = nullptr;
    App* app = nullptr;
    Files* files = nullptr;
    AdsSdk* ads = nullptr;
    Gallery* gallery = nullptr;
    JavaBridge* java = nullptr;
    // Optional: a platform whose hand-offs finish at once leaves it unset.
    HandOffs* handoffs = nullptr;
    // The build's catalogue, read by the host before the first scene.
    const CatalogueTable* catalogue = nullptr;
};

// The installed services; calling an accessor with no host running is a
// programming error and aborts with a message.
Services& services();
Log& log();
App& app();
Files& files();
AdsSdk& ads();
Gallery& gallery();
JavaBridge& java();
// The hand-off reports, or nullptr when the platform has none.
HandOffs* handoffs();
const CatalogueTable& catalogue();

// For hosts only (runtime::ServicesScope wraps it): puts `next` in place and
// returns what was installed before, so that a scope can restore it.
struct InstalledServices {
    Services services;
    bool installed = false;
};
InstalledServices install_services(const InstalledServices& next);

}  // namespace platform
