#pragma once
// GIO (GDBus, for the desktop portal's folder chooser) is loaded the first
// time the chooser asks the portal, not at start: with GLib, GObject and the
// libraries they bring it would add a dozen libraries and over a MiB to
// every run, the console's included, while only "Choose Minecraft's folder"
// in a window talks to the portal. The program is linked without it; its
// functions are called through this table.
//
// A function the chooser calls later is added to the list below, or the
// program fails to link.

#include <gio/gio.h>

#include <string>

namespace hosts::local {

#define EMBERLEAF_GIO_FUNCTIONS(X)                                                                      \
    X(g_dbus_connection_call_sync)                                                                      \
    X(g_dbus_connection_get_unique_name)                                                                \
    X(g_dbus_connection_new_for_address_sync)                                                           \
    X(g_dbus_connection_signal_subscribe)                                                               \
    X(g_dbus_connection_signal_unsubscribe)                                                             \
    X(g_error_free)                                                                                     \
    X(g_filename_from_uri)                                                                              \
    X(g_free)                                                                                           \
    X(g_main_context_iteration)                                                                         \
    X(g_main_context_new)                                                                               \
    X(g_main_context_pop_thread_default)                                                                \
    X(g_main_context_push_thread_default)                                                               \
    X(g_main_context_unref)                                                                             \
    X(g_main_context_wakeup)                                                                            \
    X(g_object_unref)                                                                                   \
    X(g_variant_builder_add)                                                                            \
    X(g_variant_builder_init)                                                                           \
    X(g_variant_get)                                                                                    \
    X(g_variant_is_of_type)                                                                             \
    X(g_variant_lookup)                                                                                 \
    X(g_variant_new)                                                                                    \
    X(g_variant_new_boolean)                                                                            \
    X(g_variant_new_string)                                                                             \
    X(g_variant_unref)

// Each member is the library's function of the same name.
struct Gio {
#define EMBERLEAF_GIO_MEMBER(name) decltype(&::name) name = nullptr;
    EMBERLEAF_GIO_FUNCTIONS(EMBERLEAF_GIO_MEMBER)
#undef EMBERLEAF_GIO_MEMBER
};

// The library, loaded on the first call and kept for the life of the
// process; null when it cannot be loaded, `why` then saying why (naming the
// library). Safe to call from any thread.
const Gio* gio(std::string* why = nullptr);

// G_VARIANT_TYPE without the check, which is a function of the library.
inline const GVariantType* variant_type(const char* type) { return reinterpret_cast<const GVariantType*>(type); }

}  // namespace hosts::local
