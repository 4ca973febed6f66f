#pragma once
// The platform on this machine, for the desktop and console hosts: log,
// files, the simulated advert SDK, gallery, Java bridge, content opener and
// system services, built from one set of options.
//
//     runtime::UiQueue queue;                    // the host owns it
//     hosts::local::Options options;             // hosts::parse_command_line fills it
//     hosts::local::LocalPlatform platform{options, queue, ui};
//     runtime::Engine engine{platform.log(), platform.system(), queue};
//     runtime::ServicesScope scope{platform.services(engine)};
//     each frame:  platform.update(now); engine.frame(now);
//     sleeping:    wake by min(engine.next_due(), platform.next_due())

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/local/host_ui.hpp"
#include "hosts/local/folder_chooser.hpp"
#include "hosts/local/local_files.hpp"
#include "hosts/local/local_gallery.hpp"
#include "hosts/local/local_java.hpp"
#include "hosts/local/local_log.hpp"
#include "hosts/local/local_opener.hpp"
#include "hosts/local/local_system.hpp"
#include "hosts/local/programs.hpp"
#include "hosts/local/settings.hpp"
#include "hosts/local/simulated_ads.hpp"
#include "platform/catalogue_table.hpp"
#include "platform/services.hpp"
#include "runtime/engine.hpp"
#include "runtime/ui_queue.hpp"

namespace hosts::local {

struct Options {
    // Empty: the installed ones, found beside the program, then through
    // XDG_DATA_DIRS (see find_assets_folder).
    std::filesystem::path assets_dir;
    // Empty: $XDG_DATA_HOME/<app id>, default ~/.local/share/<app id>.
    std::filesystem::path data_dir;
    // Empty: the user's Pictures folder.
    std::filesystem::path gallery_dir;
    // Empty: $XDG_CONFIG_HOME/<app id>/settings.json (see Settings).
    std::filesystem::path settings_file;
    // Empty: looked for where players have it (find_minecraft_folder); still
    // empty afterwards when Minecraft was not found.
    std::filesystem::path minecraft_dir;
    // True: "Choose Minecraft's folder" opens the desktop's folder chooser
    // (the portal, else zenity); false: the user is told how to give the
    // folder (the console's `minecraft DIR`, --minecraft DIR).
    bool desktop_folder_chooser = false;
    // The session bus the chooser asks the portal on; empty: the environment's.
    std::string portal_bus_address;
    // A locale or language code overriding the POSIX locale's language.
    std::optional<std::string> language;
    // Answers the gallery permission without asking the host.
    std::optional<platform::GalleryPermission> gallery_permission;
    std::string app_id = EMBERLEAF_APP_ID;
    platform::PlatformKind platform_kind = platform::PlatformKind::DesktopEditor;
    // False: xdg-open and xdg-mime are never started; the host is still told
    // what would have been opened, and packages go to the built-in importer.
    bool start_programs = true;
    bool log_to_stderr = true;
    // Takes each line of the log instead of stderr (when log_to_stderr), as
    // LocalLog::print_with; from the start, so that no line of the start is
    // missed.
    std::function<void(const std::string& line)> log_writer;
    // Also print info lines (the app's own chatter) on stderr, not only
    // warnings and errors.
    bool verbose = false;
    std::chrono::milliseconds http_connect_timeout{10'000};
    std::chrono::milliseconds http_total_timeout{60'000};
};

// The packed assets' folder as given (--assets), which must exist: someone
// asked for it, so no other is silently taken instead. Raises
// platform::Error naming it.
std::filesystem::path given_assets_folder(const std::filesystem::path& given);

class LocalPlatform {
public:
    // `programs` replaces the machine's programs (tests); null: the real ones,
    // or none when options.start_programs is false.
    LocalPlatform(Options options, runtime::UiQueue& queue, HostUi& ui, std::unique_ptr<Programs> programs = nullptr);
    ~LocalPlatform();
    LocalPlatform(const LocalPlatform&) = delete;
    LocalPlatform& operator=(const LocalPlatform&) = delete;

    LocalLog& log() { return log_; }
    LocalFiles& files() { return *files_; }
    SimulatedAds& ads() { return *ads_; }
    LocalGallery& gallery() { return *gallery_; }
    LocalJavaBridge& java() { return *java_; }
    LocalContentOpener& content_opener() { return *opener_; }
    LocalSystem& system() { return *system_; }
    // The app's settings file, read once at start.
    Settings& settings() { return *settings_; }
    // The packed catalogue table, read once at start (empty when the assets
    // have none).
    const platform::CatalogueTable& catalogue() const { return catalogue_; }
    // Everything for runtime::ServicesScope, with the engine as the app.
    platform::Services services(platform::App& app);

    // Per frame, on the UI thread, before Engine::frame(now).
    void update(runtime::Nanos now);
    // When the SDK next has something to do.
    std::optional<runtime::Nanos> next_due() const { return ads_->next_due(); }
    // Waits until reads, imports and program starts in progress have posted
    // their outcomes (scripts on virtual time call it before each frame); false
    // when `limit` passed first.
    bool wait_idle(std::chrono::milliseconds limit);

    // The simulated SDK's host-facing control (see SimulatedAds).
    std::string advert_status() const {
        return ads_->status([this](std::string_view key) { return system_->text(key); });
    }
    AdvertView advert_view() const { return ads_->view(); }
    bool watch() { return ads_->watch(); }
    bool close() { return ads_->close(); }
    bool click() { return ads_->click(); }

    // The user says where Minecraft is (the folder chooser, the console's
    // `minecraft DIR`). A folder that is not a Bedrock data folder is refused:
    // the reason, in the user's language, is returned and shown. Otherwise it
    // is kept in the settings, imports go there from now on, and the add-ons
    // that waited for a Minecraft are imported at once.
    std::optional<std::string> choose_minecraft_folder(const std::filesystem::path& folder);
    // "Choose Minecraft's folder": the desktop's chooser, or the words that
    // say how to give the folder.
    void ask_for_minecraft_folder();

    const Options& options() const { return options_; }
    bool quit_requested() const { return system_->quit_requested(); }

private:
    Options options_;
    LocalLog log_;
    platform::CatalogueTable catalogue_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<Programs> programs_;
    std::unique_ptr<LocalSystem> system_;
    std::unique_ptr<LocalFiles> files_;
    std::unique_ptr<SimulatedAds> ads_;
    std::unique_ptr<LocalGallery> gallery_;
    std::unique_ptr<LocalContentOpener> opener_;
    std::unique_ptr<LocalJavaBridge> java_;
    std::unique_ptr<FolderChooser> chooser_;
    HostUi& ui_;
};

}  // namespace hosts::local
