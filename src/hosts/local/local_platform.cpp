#include "hosts/local/local_platform.hpp"

#include <cstdlib>

#include "hosts/local/minecraft_folder.hpp"
#include "hosts/local/paths.hpp"
#include "runtime/catalogue_file.hpp"
#include "runtime/texts.hpp"
#include "platform/errors.hpp"

namespace hosts::local {
namespace {

// The packed assets: the folder given, else the first found beside the
// program or in XDG_DATA_DIRS.
std::filesystem::path assets_folder(const std::filesystem::path& given) {
    if (!given.empty()) return given_assets_folder(given);
    std::vector<std::filesystem::path> tried;
    if (auto found = find_assets_folder(running_program(), std::getenv("XDG_DATA_DIRS"), tried)) return *found;
    std::string places;
    for (const auto& t : tried) places += (places.empty() ? "" : ", ") + t.string();
    throw platform::Error("the packed assets are not installed (looked in " + places +
                          "); reinstall Emberleaf or give their folder with --assets DIR");
}

// Why a folder was refused, in the user's language.
const std::string& refusal_text(LocalSystem& system, NotMinecraft why) {
    switch (why) {
        case NotMinecraft::Missing: return system.text("minecraft_refused_missing");
        case NotMinecraft::NotAFolder: return system.text("minecraft_refused_not_a_folder");
        case NotMinecraft::NoGameData: break;
    }
    return system.text("minecraft_refused_no_game_data");
}

}  // namespace

std::filesystem::path given_assets_folder(const std::filesystem::path& given) {
    std::error_code ec;
    if (!std::filesystem::is_directory(given, ec)) throw platform::Error("--assets " + given.string() + ": no such folder");
    return given;
}

LocalPlatform::LocalPlatform(Options options, runtime::UiQueue& queue, HostUi& ui, std::unique_ptr<Programs> programs)
    : options_(std::move(options)), log_(options_.log_to_stderr ? stderr : nullptr), ui_(ui) {
    log_.print_from(options_.verbose ? platform::LogLevel::Info : platform::LogLevel::Warning);
    if (options_.log_writer) log_.print_with(options_.log_writer);
    options_.assets_dir = assets_folder(options_.assets_dir);
    // Checked before anything else starts, and refused whole: a fault in it
    // would otherwise show on a screen, or install the wrong file. A folder
    // without one (a scene of its own, given with --assets) has no add-ons.
    const auto catalogue = options_.assets_dir / "catalogue.json";
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(catalogue, ec))) catalogue_ = runtime::read_catalogue(catalogue);
    if (options_.data_dir.empty()) options_.data_dir = default_data_folder(options_.app_id);
    if (options_.gallery_dir.empty()) options_.gallery_dir = default_pictures_folder();
    if (options_.settings_file.empty()) options_.settings_file = default_settings_file(options_.app_id);
    settings_ = std::make_unique<Settings>(options_.settings_file, log_);
    std::optional<PackImporter> importer;
    if (!options_.minecraft_dir.empty()) {
        log_.info("Minecraft's folder, as given: " + options_.minecraft_dir.string());
    } else {
        const MinecraftLookup lookup = find_minecraft_folder(MinecraftPlaces::from_environment(*settings_));
        log_.info(lookup.describe());
        if (lookup.found) options_.minecraft_dir = *lookup.found;
    }
    if (!options_.minecraft_dir.empty()) importer.emplace(options_.minecraft_dir);

    programs_ = std::move(programs);
    if (!programs_) {
        if (options_.start_programs) {
            programs_ = std::make_unique<SystemPrograms>(log_);
        } else {
            programs_ = std::make_unique<NoPrograms>();
        }
    }
    system_ = std::make_unique<LocalSystem>(options_.app_id, options_.platform_kind, options_.language, *programs_, ui,
                                            log_, queue, options_.assets_dir);
    if (options_.language) {
        if (auto note = system_->unknown_language_note()) log_.warning(*note);
    }
    FilesSettings files;
    files.assets_dir = options_.assets_dir;
    files.data_dir = options_.data_dir;
    files.connect_timeout = options_.http_connect_timeout;
    files.total_timeout = options_.http_total_timeout;
    files_ = std::make_unique<LocalFiles>(std::move(files), queue, log_);
    // Copies that a crash or a kill cut short in an earlier run.
    for (const auto& line : sweep_temporaries(options_.data_dir)) log_.info(line);
    ads_ = std::make_unique<SimulatedAds>(options_.assets_dir / "ads" / "mediation.json", queue, log_);
    gallery_ = std::make_unique<LocalGallery>(options_.gallery_dir, options_.gallery_permission, ui, log_,
                                              FileOps::system(), options_.data_dir / "gallery-index");
    opener_ = std::make_unique<LocalContentOpener>(std::move(importer), *programs_, queue, ui, log_, *system_);
    opener_->reports().choose_application = [this] { ask_for_minecraft_folder(); };
    if (options_.desktop_folder_chooser) {
        chooser_ = std::make_unique<FolderChooser>(*programs_, queue, log_, options_.portal_bus_address);
    }
    java_ = std::make_unique<LocalJavaBridge>(*opener_, ui, log_);
}

LocalPlatform::~LocalPlatform() {
    // Users before what they use: the bridge calls the opener, the SDK and
    // the readers post to the host's queue.
    chooser_.reset();
    java_.reset();
    opener_.reset();
    gallery_.reset();
    ads_.reset();
    files_.reset();
}

platform::Services LocalPlatform::services(platform::App& app) {
    platform::Services s;
    s.log = &log_;
    s.app = &app;
    s.files = files_.get();
    s.ads = ads_.get();
    s.gallery = gallery_.get();
    s.java = java_.get();
    s.handoffs = &opener_->reports();
    s.catalogue = &catalogue_;
    return s;
}

std::optional<std::string> LocalPlatform::choose_minecraft_folder(const std::filesystem::path& given) {
    const std::filesystem::path folder = std::filesystem::absolute(given).lexically_normal();
    if (auto why = not_a_minecraft_folder(folder)) {
        log_.warning("Not Minecraft's folder: " + folder.string() + ": " + describe(*why));
        const std::string text = runtime::fill(system_->text("minecraft_folder_refused"),
                                               {{"folder", folder.string()}, {"reason", refusal_text(*system_, *why)}});
        ui_.show_notice(text);
        return text;
    }
    try {
        settings_->set(kMinecraftFolderSetting, folder.string());
    } catch (const std::exception& e) {
        // The folder is used all the same; only the next run will not know it.
        log_.warning(std::string("Cannot keep Minecraft's folder for the next run: ") + e.what());
    }
    options_.minecraft_dir = folder;
    ui_.show_notice(runtime::fill(system_->text("minecraft_folder_chosen"), {{"folder", folder.string()}}));
    opener_->use_minecraft_folder(folder);
    return std::nullopt;
}

void LocalPlatform::ask_for_minecraft_folder() {
    if (!chooser_) {
        ui_.show_notice(system_->text("choose_folder_console"));
        return;
    }
    chooser_->choose(system_->text("choose_minecraft_folder"), [this](const ChosenFolder& answer) {
        switch (answer.outcome) {
            case ChosenFolder::Outcome::Chosen:
                log_.info("Chosen with " + answer.by + ": " + answer.folder.string());
                choose_minecraft_folder(answer.folder);
                break;
            case ChosenFolder::Outcome::Cancelled: log_.info("No folder chosen (" + answer.by + ")"); break;
            case ChosenFolder::Outcome::NoChooser:
                log_.info("No folder chooser answered (neither the desktop portal nor zenity)");
                ui_.show_notice(system_->text("choose_folder_unavailable"));
                break;
        }
    });
}

void LocalPlatform::update(runtime::Nanos now) {
    programs_->reap();
    ads_->update(now);
}

bool LocalPlatform::wait_idle(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto left = [&] {
        return std::max(std::chrono::milliseconds{0}, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                           deadline - std::chrono::steady_clock::now()));
    };
    const bool reads = files_->wait_idle(left());
    const bool imports = opener_->wait_idle(left());
    const bool starts = system_->wait_idle(left());
    return reads && imports && starts;
}

}  // namespace hosts::local
