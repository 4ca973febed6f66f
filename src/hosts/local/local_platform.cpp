#include "hosts/local/local_platform.hpp"

#include <cstdlib>

#include "hosts/local/paths.hpp"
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

}  // namespace

std::filesystem::path given_assets_folder(const std::filesystem::path& given) {
    std::error_code ec;
    if (!std::filesystem::is_directory(given, ec)) throw platform::Error("--assets " + given.string() + ": no such folder");
    return given;
}

LocalPlatform::LocalPlatform(Options options, runtime::UiQueue& queue, HostUi& ui, std::unique_ptr<Programs> programs)
    : options_(std::move(options)), log_(options_.log_to_stderr ? stderr : nullptr) {
    log_.print_from(options_.verbose ? platform::LogLevel::Info : platform::LogLevel::Warning);
    options_.assets_dir = assets_folder(options_.assets_dir);
    if (options_.data_dir.empty()) options_.data_dir = default_data_folder(options_.app_id);
    if (options_.gallery_dir.empty()) options_.gallery_dir = default_pictures_folder();
    if (options_.settings_file.empty()) options_.settings_file = default_settings_file(options_.app_id);
    settings_ = std::make_unique<Settings>(options_.settings_file, log_);
    if (options_.minecraft_dir.empty()) options_.minecraft_dir = default_minecraft_folder(options_.data_dir);

    programs_ = std::move(programs);
    if (!programs_) {
        if (options_.start_programs) {
            programs_ = std::make_unique<SystemPrograms>(log_);
        } else {
            programs_ = std::make_unique<NoPrograms>(log_);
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
    gallery_ = std::make_unique<LocalGallery>(options_.gallery_dir, options_.gallery_permission, ui, log_);
    opener_ = std::make_unique<LocalContentOpener>(PackImporter(options_.minecraft_dir), *programs_, queue, ui, log_,
                                                   *system_);
    java_ = std::make_unique<LocalJavaBridge>(*opener_, ui, log_);
}

LocalPlatform::~LocalPlatform() {
    // Users before what they use: the bridge calls the opener, the SDK and
    // the readers post to the host's queue.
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
    return s;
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
