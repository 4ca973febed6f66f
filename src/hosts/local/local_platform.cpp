#include "hosts/local/local_platform.hpp"

#include <cstdlib>

#include "hosts/local/paths.hpp"
#include "platform/errors.hpp"

namespace hosts::local {
namespace {

// "--name value" or "--name=value": the value, taken out of `args`.
std::optional<std::string> take(std::vector<std::string>& args, std::size_t& i, std::string_view name) {
    const std::string& arg = args[i];
    if (arg == name) {
        if (i + 1 >= args.size()) throw platform::Error(std::string(name) + " needs a value");
        std::string value = args[i + 1];
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        return value;
    }
    if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
        std::string value = arg.substr(name.size() + 1);
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
        return value;
    }
    return std::nullopt;
}

std::filesystem::path folder(const std::string& option, const std::string& value) {
    if (value.empty()) throw platform::Error(option + " needs a folder");
    return std::filesystem::absolute(value).lexically_normal();
}

// The packed assets: the folder given, which must exist (someone asked for
// it, so no other is silently taken instead), else the first found beside
// the program or in XDG_DATA_DIRS.
std::filesystem::path assets_folder(const std::filesystem::path& given) {
    std::error_code ec;
    if (!given.empty()) {
        if (!std::filesystem::is_directory(given, ec)) {
            throw platform::Error("--assets " + given.string() + ": no such folder");
        }
        return given;
    }
    std::vector<std::filesystem::path> tried;
    if (auto found = find_assets_folder(running_program(), std::getenv("XDG_DATA_DIRS"), tried)) return *found;
    std::string places;
    for (const auto& t : tried) places += (places.empty() ? "" : ", ") + t.string();
    throw platform::Error("the packed assets are not installed (looked in " + places +
                          "); reinstall Emberleaf or give their folder with --assets DIR");
}

}  // namespace

Options parse_args(std::vector<std::string>& args, Options options) {
    for (std::size_t i = 0; i < args.size();) {
        if (args[i] == "--") break;
        if (auto v = take(args, i, "--data")) {
            options.data_dir = folder("--data", *v);
        } else if (auto g = take(args, i, "--gallery")) {
            options.gallery_dir = folder("--gallery", *g);
        } else if (auto m = take(args, i, "--minecraft")) {
            options.minecraft_dir = folder("--minecraft", *m);
        } else if (auto a = take(args, i, "--assets")) {
            options.assets_dir = folder("--assets", *a);
        } else if (auto l = take(args, i, "--lang")) {
            options.language = *l;
        } else if (auto p = take(args, i, "--gallery-permission")) {
            if (*p == "granted") {
                options.gallery_permission = platform::GalleryPermission::Granted;
            } else if (*p == "denied") {
                options.gallery_permission = platform::GalleryPermission::Denied;
            } else {
                throw platform::Error("--gallery-permission must be granted or denied, not \"" + *p + "\"");
            }
        } else if (args[i] == "--no-programs") {
            options.start_programs = false;
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (args[i] == "--verbose") {
            options.verbose = true;
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    return options;
}

std::string options_help() {
    return "  --data DIR                 private data folder (default $XDG_DATA_HOME/<app id>)\n"
           "  --gallery DIR              gallery root (default the Pictures folder)\n"
           "  --gallery-permission granted|denied\n"
           "                             answer the gallery permission without asking\n"
           "  --minecraft DIR            Minecraft's data folder for imported packs\n"
           "  --lang LANG                language instead of the locale's (ru, pt_BR.UTF-8, ...)\n"
           "  --assets DIR               packed assets folder\n"
           "  --no-programs              start no other programs (xdg-open, xdg-mime)\n"
           "  --verbose                  also print the app's info lines on stderr\n";
}

LocalPlatform::LocalPlatform(Options options, runtime::UiQueue& queue, HostUi& ui, std::unique_ptr<Programs> programs)
    : options_(std::move(options)), log_(options_.log_to_stderr ? stderr : nullptr) {
    log_.print_from(options_.verbose ? platform::LogLevel::Info : platform::LogLevel::Warning);
    options_.assets_dir = assets_folder(options_.assets_dir);
    if (options_.data_dir.empty()) options_.data_dir = default_data_folder(options_.app_id);
    if (options_.gallery_dir.empty()) options_.gallery_dir = default_pictures_folder();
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
