// "Choose Minecraft's folder" on the desktop: the XDG desktop portal's
// FileChooser, asked over D-Bus. A private session bus (dbus-daemon, started
// here) carries a small fake portal that answers as the real one does; the
// folder it answers with is checked, kept and given the add-on that waited.

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "hosts/local/local_platform.hpp"
#include "hosts/local/minecraft_folder.hpp"
#include "support.hpp"
#include "support/environment.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// dbus-daemon on a socket of its own, for one test.
class PrivateBus {
public:
    explicit PrivateBus(const fs::path& folder) {
        const auto daemon = support::find_program("dbus-daemon");
        if (!daemon) return;
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        child_.emplace(std::vector<std::string>{*daemon, "--session", "--nofork", "--nopidfile",
                                                "--address=unix:path=" + (folder / "bus").string(), "--print-address"},
                       support::environment(), &actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // Its address on a line of its own once it listens.
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) continue;
            char buffer[256];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            line.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        if (const auto end = line.find('\n'); end != std::string::npos) address_ = line.substr(0, end);
    }
    const std::string& address() const { return address_; }

private:
    std::optional<support::Child> child_;
    std::string address_;
};

// The portal's FileChooser as far as OpenFile: it answers each request with
// `uri` (response 0), or a cancel (response 1) when `uri` is empty, and
// keeps what it was asked.
class FakePortal {
public:
    FakePortal(const std::string& address, std::string uri) : uri_(std::move(uri)) {
        std::promise<bool> ready;
        auto registered = ready.get_future();
        thread_ = std::thread([this, address, &ready] { serve(address, ready); });
        ok_ = registered.wait_for(std::chrono::seconds(20)) == std::future_status::ready && registered.get();
    }
    ~FakePortal() {
        {
            std::lock_guard lock(mutex_);
            if (loop_ != nullptr) g_main_loop_quit(loop_);
        }
        if (thread_.joinable()) thread_.join();
    }
    bool ok() const { return ok_; }

    struct Request {
        std::string title;
        bool directory = false;
        std::string token;
    };
    std::vector<Request> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    static constexpr const char* kXml = R"(<node><interface name="org.freedesktop.portal.FileChooser">
        <method name="OpenFile"><arg type="s" direction="in"/><arg type="s" direction="in"/>
        <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method></interface></node>)";

    static void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakePortal*>(data);
        const gchar* title = nullptr;
        GVariant* options = nullptr;
        g_variant_get(parameters, "(&s&s@a{sv})", nullptr, &title, &options);
        Request r;
        r.title = title;
        gboolean directory = FALSE;
        g_variant_lookup(options, "directory", "b", &directory);
        r.directory = directory == TRUE;
        const gchar* token = nullptr;
        if (g_variant_lookup(options, "handle_token", "&s", &token)) r.token = token;
        g_variant_unref(options);
        std::string who = sender + 1;
        for (char& c : who) c = c == '.' ? '_' : c;
        const std::string handle = "/org/freedesktop/portal/desktop/request/" + who + "/" + r.token;
        {
            std::lock_guard lock(self->mutex_);
            self->requests_.push_back(r);
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        if (!self->uri_.empty()) {
            const gchar* uris[] = {self->uri_.c_str(), nullptr};
            g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, 1));
        }
        g_dbus_connection_emit_signal(bus, sender, handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                      g_variant_new("(ua{sv})", self->uri_.empty() ? 1U : 0U, &results), nullptr);
    }

    void serve(const std::string& address, std::promise<bool>& ready) {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        bool registered = false;
        if (bus != nullptr) {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
            static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
            registered = g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop",
                                                           node->interfaces[0], &vtable, this, nullptr, nullptr) != 0;
            g_dbus_node_info_unref(node);
            GVariant* owned = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4U), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, nullptr);
            registered = registered && owned != nullptr;
            if (owned != nullptr) g_variant_unref(owned);
        }
        {
            std::lock_guard lock(mutex_);
            loop_ = g_main_loop_new(context, FALSE);
        }
        ready.set_value(registered);
        g_main_loop_run(loop_);
        {
            std::lock_guard lock(mutex_);
            g_main_loop_unref(loop_);
            loop_ = nullptr;
        }
        if (bus != nullptr) g_object_unref(bus);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    std::string uri_;
    std::mutex mutex_;
    GMainLoop* loop_ = nullptr;
    std::vector<Request> requests_;
    bool ok_ = false;
    std::thread thread_;
};

// The desktop's platform with no Minecraft found and Hearth Recipes waiting
// for one; asking for the folder goes to the bus given.
class Choosing : public testing::Test {
protected:
    void start(const std::string& bus_address) {
        hosts::local::Options options;
        options.assets_dir = EMBERLEAF_ASSETS_DIR;
        options.data_dir = dir / "data";
        options.gallery_dir = dir / "gallery";
        options.settings_file = dir / "config" / "settings.json";
        options.language = "en";
        options.log_to_stderr = false;
        options.desktop_folder_chooser = true;
        options.portal_bus_address = bus_address;
        wakeup = queue.wake_with([this] {
            std::lock_guard lock(mutex);
            ++posts;
            posted.notify_all();
        });
        auto programs = std::make_unique<local_test::RecordingPrograms>();
        programs->answers = answers;
        platform = std::make_unique<hosts::local::LocalPlatform>(options, queue, ui, std::move(programs));
        ASSERT_FALSE(platform->content_opener().minecraft_folder()) << "the fake home has a Minecraft";
        fs::create_directories(dir / "data");
        fs::copy_file(fs::path(EMBERLEAF_ASSETS_DIR) / "1EmberleafHearthRecipes.mcpack", package);
        platform->content_opener().open(package.string());
        ASSERT_TRUE(platform->wait_idle(std::chrono::seconds(30)));
        queue.drain();
        ASSERT_EQ(platform->content_opener().waiting(), std::vector<std::string>{package.string()});
        ui.notices.clear();
    }
    // Asks, and waits for the answer to come back to the UI thread.
    void ask() {
        std::unique_lock lock(mutex);
        const int before = posts;
        platform->ask_for_minecraft_folder();
        ASSERT_TRUE(posted.wait_for(lock, std::chrono::seconds(30), [&] { return posts > before; }))
            << "no answer came back";
        lock.unlock();
        queue.drain();
        ASSERT_TRUE(platform->wait_idle(std::chrono::seconds(30)));
        queue.drain();
    }
    void TearDown() override { platform.reset(); }

    local_test::ScratchDir dir;
    fs::path package = dir / "data" / "1EmberleafHearthRecipes.mcpack";
    support::ScopedEnvironment env{{"HOME", (dir / "home").c_str()}, {"XDG_DATA_HOME", nullptr}};
    runtime::UiQueue queue;
    local_test::RecordingUi ui;
    std::mutex mutex;
    std::condition_variable posted;
    int posts = 0;
    runtime::UiQueue::Wakeup wakeup;
    std::vector<std::pair<std::string, std::string>> answers;  // of the programs started
    std::unique_ptr<hosts::local::LocalPlatform> platform;
};

TEST_F(Choosing, ThePortalsFolderGetsTheWaitingAddOnAndIsKept) {
    PrivateBus bus(dir.path());
    if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon is not installed (tools/setup.sh installs dbus-daemon)";
    const fs::path chosen = dir / "home" / "Bedrock Games";
    fs::create_directories(chosen / "games" / "com.mojang");
    gchar* uri = g_filename_to_uri(chosen.c_str(), nullptr, nullptr);
    FakePortal portal(bus.address(), uri);
    g_free(uri);
    ASSERT_TRUE(portal.ok());
    start(bus.address());
    ask();

    const auto requests = portal.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].title, "Choose Minecraft's folder");
    EXPECT_TRUE(requests[0].directory);
    EXPECT_TRUE(fs::exists(chosen / "games/com.mojang/behavior_packs/Hearth Recipes/manifest.json"));
    EXPECT_EQ(platform->content_opener().minecraft_folder(), chosen);
    EXPECT_TRUE(platform->content_opener().waiting().empty());
    EXPECT_EQ(platform->settings().get(hosts::local::kMinecraftFolderSetting), chosen.string());
    EXPECT_THAT(ui.notices, testing::ElementsAre("Minecraft's folder: " + chosen.string(), "Import started",
                                                 "Successfully imported “Hearth Recipes”"));
}

TEST_F(Choosing, AWrongFolderFromThePortalIsRefusedWithTheReason) {
    PrivateBus bus(dir.path());
    if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon is not installed (tools/setup.sh installs dbus-daemon)";
    const fs::path pictures = dir / "home" / "Pictures";
    fs::create_directories(pictures);
    gchar* uri = g_filename_to_uri(pictures.c_str(), nullptr, nullptr);
    FakePortal portal(bus.address(), uri);
    g_free(uri);
    ASSERT_TRUE(portal.ok());
    start(bus.address());
    ask();

    EXPECT_THAT(ui.notices, testing::ElementsAre("Not Minecraft's folder: " + pictures.string() +
                                                 ": it has no games/com.mojang folder and no files of the Bedrock "
                                                 "launcher."));
    EXPECT_TRUE(local_test::tree(pictures).empty()) << "nothing unpacked there";
    EXPECT_FALSE(platform->content_opener().minecraft_folder());
    EXPECT_EQ(platform->content_opener().waiting(), std::vector<std::string>{package.string()});
    EXPECT_FALSE(platform->settings().get(hosts::local::kMinecraftFolderSetting));
}

TEST_F(Choosing, ACancelChangesNothingAndNoPortalNamesTheOtherWays) {
    PrivateBus bus(dir.path());
    if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon is not installed (tools/setup.sh installs dbus-daemon)";
    {
        FakePortal portal(bus.address(), "");
        ASSERT_TRUE(portal.ok());
        start(bus.address());
        ask();
        EXPECT_EQ(portal.requests().size(), 1U);
        EXPECT_TRUE(ui.notices.empty());
        EXPECT_EQ(platform->content_opener().waiting(), std::vector<std::string>{package.string()});
    }
    // The bus has no portal now, and zenity is nowhere on the path.
    support::ScopedEnvironment no_zenity{{"PATH", (dir / "empty").c_str()}};
    ask();
    EXPECT_THAT(ui.notices, testing::ElementsAre("No folder chooser answered. Start Emberleaf with --minecraft DIR, "
                                                 "or type minecraft DIR in its console."));
    EXPECT_FALSE(platform->content_opener().minecraft_folder());
}

// Where no portal answers (here: no session bus at all), zenity asks.
TEST_F(Choosing, WithoutAPortalZenityAsks) {
    const fs::path chosen = dir / "home" / "mcpelauncher";
    fs::create_directories(chosen / "versions");
    local_test::put_file(dir / "bin" / "zenity", "#!/bin/sh\n");
    fs::permissions(dir / "bin" / "zenity", fs::perms::owner_all);
    support::ScopedEnvironment path{{"PATH", (dir / "bin").c_str()}};
    answers = {{"zenity --file-selection --directory --title=Choose Minecraft's folder", chosen.string() + "\n"}};
    start("unix:path=" + (dir / "no-bus").string());
    ask();
    EXPECT_TRUE(fs::exists(chosen / "games/com.mojang/behavior_packs/Hearth Recipes/manifest.json"));
    EXPECT_EQ(platform->content_opener().minecraft_folder(), chosen);
}

}  // namespace
