#include "hosts/local/local_gallery.hpp"

#include <cerrno>
#include <sys/stat.h>

#include "platform/errors.hpp"

namespace hosts::local {
namespace {

// A name that stays inside its folder: no separator, no NUL, not "." or "..".
void check_name(std::string_view name, const char* what) {
    if (name.empty()) throw platform::Error(std::string("Cannot save to the gallery: the ") + what + " is empty");
    if (name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        std::string shown;
        for (char c : name) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
        throw platform::Error(std::string("Cannot save to the gallery: the ") + what + " \"" + shown +
                              "\" would leave its folder");
    }
}

// "name.png", "name (1).png", "name (2).png", ...
std::string numbered(std::string_view file_name, int n) {
    if (n == 0) return std::string(file_name);
    const auto dot = file_name.rfind('.');
    const bool has_extension = dot != std::string_view::npos && dot != 0;
    const std::string_view stem = has_extension ? file_name.substr(0, dot) : file_name;
    const std::string_view extension = has_extension ? file_name.substr(dot) : std::string_view{};
    return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
}

}  // namespace

LocalGallery::LocalGallery(std::filesystem::path root, std::optional<platform::GalleryPermission> preset, HostUi& ui,
                           platform::Log& log, FileOps ops)
    : root_(std::move(root)), answer_(preset), ui_(ui), log_(log), ops_(std::move(ops)) {}

platform::GalleryPermission LocalGallery::permission() {
    if (!answer_) answer_ = ui_.ask_gallery_permission();
    return *answer_;
}

platform::GalleryPermission LocalGallery::save_image(std::span<const std::uint8_t> bytes, std::string_view album,
                                                     std::string_view file_name,
                                                     std::function<void(bool, const std::string&)> done) {
    if (bytes.empty()) throw platform::Error("Cannot save to the gallery: the picture has no bytes");
    check_name(album, "album name");
    check_name(file_name, "file name");

    if (permission() == platform::GalleryPermission::Denied) {
        log_.warning("Gallery: permission denied, " + std::string(file_name) + " was not saved");
        if (done) done(false, {});
        return platform::GalleryPermission::Denied;
    }

    const std::filesystem::path folder = root_ / std::string(album);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw platform::Error(describe_errno("Cannot create the gallery album", folder, ec.value()));

    for (int n = 0; n < 10'000; ++n) {
        const std::filesystem::path target = folder / numbered(file_name, n);
        // A cheap look first; the write itself still refuses a name taken
        // meanwhile.
        const auto type = std::filesystem::symlink_status(target, ec).type();
        if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none) continue;
        if (write_file_atomically(target, bytes, Existing::Keep, ops_)) {
            log_.info("Gallery: saved " + target.string());
            if (done) done(true, target.string());
            return platform::GalleryPermission::Granted;
        }
    }
    throw platform::Error(describe_errno("Cannot save to the gallery album", folder, EEXIST));
}

}  // namespace hosts::local
