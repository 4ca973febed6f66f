/*
 * Asks the user for a folder without blocking the caller. `choose` starts a thread that runs
 * `ask`, which tries the desktop portal over D-Bus and turns to zenity only when the portal offers
 * no chooser; the answer goes back through the UI queue. `busy_` admits one dialog at a time until
 * that posted answer is handled. To close early, the destructor sets `stop_` and wakes the portal
 * wait through `g_waiting`, and `alive_` keeps a late answer from reaching a chooser that is gone.
 */
#include "hosts/local/folder_chooser.hpp"

#include "hosts/local/gio_on_demand.hpp"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string_view>

namespace hosts::local {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kFileChooser = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
// The portal answers the call at once; only the dialog takes the user's time.
constexpr int kCallTimeoutMs = 10'000;
// Long enough for anyone looking for a folder; zenity cannot be closed from here.
constexpr std::chrono::milliseconds kZenityTimeout{std::chrono::hours(1)};

// Sole owner of a GLib pointer, released on every way out of a scope. `Free` must be a
// compile-time constant, which the run-time loaded functions are not, hence the small wrappers
// below.
template <class T, void (*Free)(T*)>
struct GlibPtr {
    T* p = nullptr;
    GlibPtr() = default;
    explicit GlibPtr(T* q) : p(q) {}
    GlibPtr(const GlibPtr&) = delete;
    GlibPtr& operator=(const GlibPtr&) = delete;
    ~GlibPtr() {
        if (p != nullptr) Free(p);
    }
    T* get() const { return p; }
};
// Made only once the library is loaded.
void unref_object(GDBusConnection* c) { gio()->g_object_unref(c); }
void unref_variant(GVariant* v) { gio()->g_variant_unref(v); }
void free_error(GError* e) { gio()->g_error_free(e); }
using Connection = GlibPtr<GDBusConnection, unref_object>;
using Variant = GlibPtr<GVariant, unref_variant>;
using Error = GlibPtr<GError, free_error>;

// The main context of one request, made the thread's default while it lives,
// so that its signals are dispatched here and nowhere else.
class ThreadContext {
public:
    explicit ThreadContext(const Gio& g) : g_(g), context_(g.g_main_context_new()) {
        // GDBus delivers a signal to the context that was the thread's default when it was
        // subscribed to, so this has to come before any subscription.
        g_.g_main_context_push_thread_default(context_);
    }
    ~ThreadContext() {
        g_.g_main_context_pop_thread_default(context_);
        g_.g_main_context_unref(context_);
    }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;
    GMainContext* get() const { return context_; }

private:
    const Gio& g_;
    GMainContext* context_;
};

// Filled in by `on_response` while the asking thread iterates its own context, so it needs no
// lock. Until a response arrives it reads as ended without a folder.
struct Answer {
    bool done = false;
    guint32 response = 2;
    std::string uri;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer data) {
    auto* answer = static_cast<Answer*>(data);
    const Gio& g = *gio();
    // A signal of another shape is ignored and leaves `done` false, so the wait goes on.
    if (!g.g_variant_is_of_type(parameters, variant_type("(ua{sv})"))) return;
    guint32 response = 2;
    GVariant* results = nullptr;
    g.g_variant_get(parameters, "(u@a{sv})", &response, &results);
    // The "@" in the format returns a new reference to the dictionary, which has to be released
    // here.
    const Variant owned(results);
    const gchar** uris = nullptr;
    // "^a&s" allocates only the array; its strings still belong to `results`. So the first URI is
    // copied and the array alone is freed.
    if (response == 0 && g.g_variant_lookup(results, "uris", "^a&s", &uris) && uris != nullptr) {
        if (uris[0] != nullptr) answer->uri = uris[0];
        g.g_free(uris);
    }
    answer->response = response;
    answer->done = true;
}

// The request's object path, known before the call so that its answer
// cannot come before the subscription.
std::string request_path(const Gio& g, GDBusConnection* bus, const std::string& token) {
    // A unique name ":1.42" becomes "1_42", so token "emberleaf77_0" gives
    // "/org/freedesktop/portal/desktop/request/1_42/emberleaf77_0".
    std::string sender = g.g_dbus_connection_get_unique_name(bus);
    if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
    for (char& c : sender) {
        if (c == '.') c = '_';
    }
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

// The ways to wake a request's wait from the chooser's owner.
std::mutex g_waits_mutex;
// Set only while a portal wait is running, and cleared under the mutex before its context is
// released, so a wake-up under the same mutex never meets a freed context.
GMainContext* g_waiting = nullptr;

bool on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    // An unset or empty PATH falls back to the usual folders. Empty entries are skipped: "/a::/b"
    // tries /a and then /b.
    std::string_view dirs = path != nullptr && path[0] != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const std::string dir(dirs.substr(0, colon));
        dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

}  // namespace

ChosenFolder ask_portal_for_folder(const std::string& bus_address, const std::string& title,
                                   const std::atomic<bool>& stop) {
    ChosenFolder none;
    none.by = "the desktop portal";
    std::string address = bus_address;
    if (address.empty()) {
        // The session's bus, never one started for the asking (GLib would
        // autolaunch one on X11).
        const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        // An empty variable counts as unset. Without a session address, XDG_RUNTIME_DIR
        // "/run/user/1000" gives "unix:path=/run/user/1000/bus", provided that socket exists.
        if (session != nullptr && session[0] != '\0') {
            address = session;
        } else if (runtime != nullptr && runtime[0] == '/' &&
                   ::access((std::string(runtime) + "/bus").c_str(), F_OK) == 0) {
            address = "unix:path=" + std::string(runtime) + "/bus";
        } else {
            return none;
        }
    }
    const Gio* loaded = gio();
    if (loaded == nullptr) return none;  // as without a portal: zenity is asked
    const Gio& g = *loaded;
    // Declared before the connection, so it is destroyed after it.
    ThreadContext context(g);
    GError* error = nullptr;
    const Connection bus(g.g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    // Null on success. A failed connection returns just below, so `error` is still null when the
    // portal call reuses it, as GLib requires.
    const Error connect_error(error);
    if (bus.get() == nullptr) return none;

    // Shared by all calls, so that each request in this process gets a token of its own.
    static std::atomic<unsigned> counter{0};
    const std::string token = "emberleaf" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    std::string path = request_path(g, bus.get(), token);
    Answer answer;
    guint subscription = g.g_dbus_connection_signal_subscribe(bus.get(), nullptr, kRequest, "Response", path.c_str(),
                                                            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, &answer,
                                                            nullptr);

    GVariantBuilder options;
    g.g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g.g_variant_builder_add(&options, "{sv}", "handle_token", g.g_variant_new_string(token.c_str()));
    g.g_variant_builder_add(&options, "{sv}", "directory", g.g_variant_new_boolean(TRUE));
    g.g_variant_builder_add(&options, "{sv}", "modal", g.g_variant_new_boolean(TRUE));
    // The reply carries only the request's handle; the folder comes later in the Response signal.
    // A signal that arrives during this call waits in the context until the loop below runs it.
    const Variant reply(g.g_dbus_connection_call_sync(bus.get(), kPortalName, kPortalPath, kFileChooser, "OpenFile",
                                                    g.g_variant_new("(ssa{sv})", "", title.c_str(), &options),
                                                    variant_type("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                    nullptr, &error));
    const Error call_error(error);
    if (reply.get() == nullptr) {
        g.g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
        return none;  // no portal, or one without a file chooser
    }
    const gchar* handle = nullptr;
    // "&o" borrows the string from `reply`, so it is copied into `path` where it is kept.
    g.g_variant_get(reply.get(), "(&o)", &handle);
    if (handle != nullptr && path != handle) {
        // An older portal picks its own path: listen there instead.
        g.g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
        path = handle;
        subscription = g.g_dbus_connection_signal_subscribe(bus.get(), nullptr, kRequest, "Response", path.c_str(),
                                                          nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, &answer,
                                                          nullptr);
    }
    {
        std::lock_guard lock(g_waits_mutex);
        // If the destructor looked before this was set, it woke nobody, but `stop` was already
        // true and the loop ends before it blocks. If it looks afterwards, its wake-up ends the
        // blocking iteration and `stop` is tested again.
        g_waiting = context.get();
    }
    while (!answer.done && !stop) g.g_main_context_iteration(context.get(), TRUE);
    {
        std::lock_guard lock(g_waits_mutex);
        g_waiting = nullptr;
    }
    g.g_dbus_connection_signal_unsubscribe(bus.get(), subscription);

    ChosenFolder result;
    result.by = none.by;
    if (!answer.done) {
        // The app is closing: the dialog goes with it.
        const Variant closed(g.g_dbus_connection_call_sync(bus.get(), kPortalName, path.c_str(), kRequest, "Close",
                                                         nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                         nullptr, nullptr));
        result.outcome = ChosenFolder::Outcome::Cancelled;
        return result;
    }
    if (answer.response != 0 || answer.uri.empty()) {
        // Cancelled rather than no chooser: a dialog was shown, so `ask` must not open a second
        // one with zenity.
        result.outcome = ChosenFolder::Outcome::Cancelled;
        return result;
    }
    gchar* file = g.g_filename_from_uri(answer.uri.c_str(), nullptr, nullptr);
    if (file == nullptr) {
        result.outcome = ChosenFolder::Outcome::Cancelled;
        return result;
    }
    result.folder = file;
    g.g_free(file);
    result.outcome = ChosenFolder::Outcome::Chosen;
    return result;
}

FolderChooser::FolderChooser(Programs& programs, runtime::UiQueue& queue, platform::Log& log, std::string bus_address)
    : programs_(programs), queue_(queue), log_(log), bus_address_(std::move(bus_address)) {}

FolderChooser::~FolderChooser() {
    // Must be set before the wake-up, or the woken loop could find it false and block again.
    stop_ = true;
    {
        std::lock_guard lock(g_waits_mutex);
        if (g_waiting != nullptr) gio()->g_main_context_wakeup(g_waiting);
    }
    // The thread uses this object's members, so they must outlive it.
    if (thread_.joinable()) thread_.join();
}

ChosenFolder FolderChooser::ask(const std::string& title) {
    ChosenFolder answer = ask_portal_for_folder(bus_address_, title, stop_);
    // A choice or a cancel from the portal is final, and no new dialog opens while the app is
    // closing.
    if (answer.outcome != ChosenFolder::Outcome::NoChooser || stop_) return answer;
    ChosenFolder zenity;
    zenity.by = "zenity";
    if (!on_path("zenity")) return zenity;
    // NOTE: zenity says nothing about why it ended without a folder; a cancel
    // and a failure look alike, and both leave the choice to the user again.
    zenity.outcome = ChosenFolder::Outcome::Cancelled;
    // Zenity prints the path with a line end, so "/home/me/Maps\n" is trimmed to "/home/me/Maps"
    // below; no output at all stays a cancel.
    auto out = programs_.output_of({"zenity", "--file-selection", "--directory", "--title=" + title}, kZenityTimeout);
    if (!out) return zenity;
    while (!out->empty() && (out->back() == '\n' || out->back() == '\r')) out->pop_back();
    if (out->empty()) return zenity;
    zenity.folder = *out;
    zenity.outcome = ChosenFolder::Outcome::Chosen;
    return zenity;
}

bool FolderChooser::choose(const std::string& title, std::function<void(const ChosenFolder&)> done) {
    // `exchange` tests and claims in one step. On false a dialog is still pending, and `done` is
    // dropped without being called.
    if (busy_.exchange(true)) return false;
    if (thread_.joinable()) thread_.join();  // the last dialog's, which has ended
    // Weak, so that the thread and its posted answer do not themselves keep the token alive.
    std::weak_ptr<int> alive = alive_;
    thread_ = std::thread([this, title, alive, done = std::move(done)] {
        ChosenFolder answer = ask(title);
        queue_.post([this, alive, done, answer = std::move(answer)] {
            // The chooser has been destroyed: `this` dangles, and `done` is not called.
            if (alive.expired()) return;
            // Cleared before `done` runs, so that `done` may itself call `choose` again.
            busy_ = false;
            done(answer);
        });
    });
    return true;
}

}  // namespace hosts::local
