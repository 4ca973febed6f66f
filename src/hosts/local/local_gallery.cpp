#include "hosts/local/local_gallery.hpp"

#include <cerrno>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <vector>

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

struct SplitName {
    std::string_view stem;
    std::string_view extension;  // with its dot, or empty
};

SplitName split(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {file_name, {}};
    return {file_name.substr(0, dot), file_name.substr(dot)};
}

// "name.png", "name (1).png", "name (2).png", ...
std::string numbered(std::string_view file_name, int n) {
    if (n == 0) return std::string(file_name);
    const auto [stem, extension] = split(file_name);
    return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
}

// The number `numbered` gave `entry`, or -1 when it is another name.
int number_of(std::string_view entry, std::string_view file_name) {
    if (entry == file_name) return 0;
    const auto [stem, extension] = split(file_name);
    if (entry.size() < stem.size() + extension.size() + 4 || !entry.starts_with(stem) || !entry.ends_with(extension)) {
        return -1;
    }
    std::string_view middle = entry.substr(stem.size(), entry.size() - stem.size() - extension.size());
    if (!middle.starts_with(" (") || !middle.ends_with(")")) return -1;
    middle = middle.substr(2, middle.size() - 3);
    if (middle.empty() || middle.size() > 9 || middle.front() == '0') return -1;
    int n = 0;
    for (char c : middle) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// From one listing of `folder`: the lowest number whose name is free, and
// the copies of the name there of `size` bytes (those that may be the picture).
struct Listing {
    int first_free = 0;
    std::vector<std::filesystem::path> same_size;
};
Listing list_album(const std::filesystem::path& folder, std::string_view file_name, std::uintmax_t size) {
    Listing listing;
    std::vector<bool> taken;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const int n = number_of(it->path().filename().native(), file_name);
        if (n < 0) continue;
        if (static_cast<std::size_t>(n) >= taken.size()) taken.resize(static_cast<std::size_t>(n) + 1, false);
        taken[static_cast<std::size_t>(n)] = true;
        std::error_code type;
        if (it->is_regular_file(type) && !it->is_symlink(type) && it->file_size(type) == size && !type) {
            listing.same_size.push_back(it->path());
        }
    }
    if (ec) throw platform::Error(describe_errno("Cannot read the gallery album", folder, ec.value()));
    while (static_cast<std::size_t>(listing.first_free) < taken.size() &&
           taken[static_cast<std::size_t>(listing.first_free)])
        ++listing.first_free;
    return listing;
}

bool same_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> have(bytes.size());
    if (!in.read(have.data(), static_cast<std::streamsize>(have.size()))) return false;
    if (in.peek() != std::char_traits<char>::eof()) return false;
    return std::equal(have.begin(), have.end(), bytes.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

LocalGallery::LocalGallery(std::filesystem::path root, std::optional<platform::GalleryPermission> preset, HostUi& ui,
                           platform::Log& log, FileOps ops)
    : root_(std::move(root)), answer_(preset), ui_(ui), log_(log), ops_(std::move(ops)) {}

// A grant holds for the run; a refusal is asked again at the next save, so
// the user can still change their mind.
platform::GalleryPermission LocalGallery::permission() {
    if (answer_) return *answer_;
    const auto answer = ui_.ask_gallery_permission();
    if (answer == platform::GalleryPermission::Granted) answer_ = answer;
    return answer;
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
    make_folders_durably(folder, "Cannot create the gallery album", ops_);
    // Saves that a crash or a kill cut short in an earlier run, in this
    // album, at its first save of the run: the root is the user's Pictures
    // folder, whose other folders (a camera's thousands of photos) are never
    // listed, and other files are never touched.
    if (swept_.insert(folder).second) {
        for (const auto& line : sweep_temporaries(folder)) log_.info(line);
    }

    // The number after the last save of this name, checked by the write
    // itself: a name taken meanwhile (by another program, say) is refused
    // without being touched, and one listing then finds the next free one.
    // The same picture already there (every install saves the first skin,
    // and so did earlier runs) is the saved picture, not a reason for
    // another copy: it is known by its bytes, whatever number its name has.
    // The album is listed at the first save of a name in a run; later saves
    // look at the plain name and this run's last save only, so the cost of
    // a save stays flat however large the album grows.
    const std::filesystem::path key = folder / std::string(file_name);
    auto next = next_free_.find(key);
    const auto already_there = [&](const std::filesystem::path& there) {
        if (!same_bytes(there, bytes)) return false;
        log_.info("Gallery: " + there.string() + " is already there");
        if (done) done(true, there.string());
        return true;
    };
    if (next == next_free_.end()) {
        const Listing listing = list_album(folder, file_name, bytes.size());
        for (const auto& there : listing.same_size)
            if (already_there(there)) return platform::GalleryPermission::Granted;
        next = next_free_.emplace(key, listing.first_free).first;
    } else {
        for (const int n : {0, next->second - 1}) {
            const std::filesystem::path there = folder / numbered(file_name, n);
            if (n < 0 || std::filesystem::symlink_status(there, ec).type() != std::filesystem::file_type::regular)
                continue;
            if (std::filesystem::file_size(there, ec) != bytes.size() || ec) continue;
            if (already_there(there)) return platform::GalleryPermission::Granted;
        }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (attempt > 0) next->second = list_album(folder, file_name, bytes.size()).first_free;
        const std::filesystem::path target = folder / numbered(file_name, next->second);
        if (write_file_atomically(target, bytes, Existing::Keep, ops_)) {
            ++next->second;
            log_.info("Gallery: saved " + target.string());
            if (done) done(true, target.string());
            return platform::GalleryPermission::Granted;
        }
        // Taken meanwhile: by another program saving this very picture,
        // which is then saved once.
        if (already_there(target)) return platform::GalleryPermission::Granted;
    }
    throw platform::Error(describe_errno("Cannot save to the gallery album", folder, EEXIST));
}

}  // namespace hosts::local
