#include "hosts/local/gio_on_demand.hpp"

#include <dlfcn.h>

#include <optional>

namespace hosts::local {

namespace {

struct Loaded {
    std::optional<Gio> table;
    std::string why;
};

Loaded load() {
    Loaded loaded;
    void* library = ::dlopen(EMBERLEAF_LIBGIO_SONAME, RTLD_NOW | RTLD_LOCAL);  // kept for the life of the process
    if (library == nullptr) {
        const char* why = ::dlerror();
        loaded.why = std::string("cannot load " EMBERLEAF_LIBGIO_SONAME ": ") + (why != nullptr ? why : "unknown reason");
        return loaded;
    }
    Gio table;
    // GLib's and GObject's functions are found through GIO, which needs them.
#define EMBERLEAF_GIO_BIND(name)                                                     \
    table.name = reinterpret_cast<decltype(table.name)>(::dlsym(library, #name));    \
    if (table.name == nullptr) {                                                     \
        loaded.why = EMBERLEAF_LIBGIO_SONAME " has no " #name;                       \
        return loaded;                                                               \
    }
    EMBERLEAF_GIO_FUNCTIONS(EMBERLEAF_GIO_BIND)
#undef EMBERLEAF_GIO_BIND
    loaded.table = table;
    return loaded;
}

}  // namespace

const Gio* gio(std::string* why) {
    static const Loaded loaded = load();
    if (!loaded.table && why != nullptr) *why = loaded.why;
    return loaded.table ? &*loaded.table : nullptr;
}

}  // namespace hosts::local
