#include "hosts/local/local_gallery.hpp"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <optional>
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

// From one listing of `folder`: the lowest number whose name is free, the
// files among the copies of the name, with their inodes, and whether an
// unfinished write is left in it. The listing alone says this much: the
// copies themselves are looked at only where the gallery's index has no
// word on them. With `swept`, the same listing removes the unfinished writes
// of earlier runs, and says so there.
struct Listing {
    int first_free = 0;
    std::vector<std::pair<std::string, std::uint64_t>> copies;  // name, inode
    bool unfinished_left = false;
};
Listing list_album(const std::filesystem::path& folder, std::string_view file_name,
                   std::vector<std::string>* swept = nullptr) {
    Listing listing;
    std::vector<bool> taken;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) throw platform::Error(describe_errno("Cannot read the gallery album", folder, errno));
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) break;
        const int n = number_of(entry->d_name, file_name);
        if (n < 0) {
            if (entry->d_name[0] == '.' && is_temporary_name(entry->d_name)) {
                bool gone = false;
                if (swept != nullptr) {
                    const std::filesystem::path path = folder / entry->d_name;
                    bool regular = entry->d_type == DT_REG;
                    struct stat st{};
                    if (entry->d_type == DT_UNKNOWN) regular = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
                    if (auto line = sweep_temporary(folder, entry->d_name, regular)) {
                        gone = ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
                        swept->push_back(std::move(*line));
                    }
                }
                listing.unfinished_left = listing.unfinished_left || !gone;
            }
            continue;
        }
        if (static_cast<std::size_t>(n) >= taken.size()) taken.resize(static_cast<std::size_t>(n) + 1, false);
        taken[static_cast<std::size_t>(n)] = true;
        if (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN)
            listing.copies.emplace_back(entry->d_name, entry->d_ino);
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) throw platform::Error(describe_errno("Cannot read the gallery album", folder, error));
    while (static_cast<std::size_t>(listing.first_free) < taken.size() &&
           taken[static_cast<std::size_t>(listing.first_free)])
        ++listing.first_free;
    return listing;
}

// The bytes of `path` when it holds exactly `size` of them.
std::optional<std::vector<std::uint8_t>> read_exactly(const std::filesystem::path& path, std::size_t size) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> have(size);
    if (!in.read(reinterpret_cast<char*>(have.data()), static_cast<std::streamsize>(have.size()))) return std::nullopt;
    if (in.peek() != std::char_traits<char>::eof()) return std::nullopt;
    return have;
}

std::int64_t nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::optional<GalleryIndex::Folder> folder_state(const std::filesystem::path& folder) {
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0) return std::nullopt;
    return GalleryIndex::Folder{static_cast<std::uint64_t>(st.st_ino), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

bool same_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    const auto have = read_exactly(path, bytes.size());
    return have && std::equal(have->begin(), have->end(), bytes.begin(), bytes.end());
}

}  // namespace

LocalGallery::LocalGallery(std::filesystem::path root, std::optional<platform::GalleryPermission> preset, HostUi& ui,
                           platform::Log& log, FileOps ops, std::filesystem::path index_file)
    : root_(std::move(root)),
      answer_(preset),
      ui_(ui),
      log_(log),
      ops_(std::move(ops)),
      index_(std::move(index_file)) {}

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

    // The number after the last save of this name, checked by the write
    // itself: a name taken meanwhile (by another program, say) is refused
    // without being touched, and one listing then finds the next free one.
    // The same picture already there (every install saves the first skin,
    // and so did earlier runs) is the saved picture, not a reason for
    // another copy: it is known by its bytes, whatever number its name has.
    // At the first save of a name in a run, the album is listed unless the
    // index knows it whole for that name, and of the copies there only
    // those the index does not know, or knows to be of this size and hash,
    // are read; later saves look at the plain name and this run's last save
    // only. So the cost of a save stays flat however many pictures the
    // album holds.
    const std::filesystem::path key = folder / std::string(file_name);
    auto next = next_free_.find(key);
    const auto saved_as = [&](const std::filesystem::path& there) {
        if (done) done(true, there.string());
        return platform::GalleryPermission::Granted;
    };
    const auto already_there = [&](const std::filesystem::path& there) {
        if (!same_bytes(there, bytes)) return false;
        log_.info("Gallery: " + there.string() + " is already there");
        return true;
    };
    // A copy of this size whose hash is not known yet: read, and noted.
    // Whether it is the picture; nothing when it cannot be read.
    const auto read_and_noted = [&](const std::filesystem::path& there,
                                    GalleryIndex::Known known) -> std::optional<bool> {
        const auto have = read_exactly(there, bytes.size());
        if (!have) return std::nullopt;
        known.hash = GalleryIndex::hash_of(*have);
        index_.remember(folder, there.filename().native(), known);
        if (!std::equal(have->begin(), have->end(), bytes.begin(), bytes.end())) return false;
        log_.info("Gallery: " + there.string() + " is already there");
        return true;
    };
    const std::uint64_t hash = GalleryIndex::hash_of(bytes);
    const std::string name_saved(file_name);
    if (next == next_free_.end()) {
        // Whole as this run last knew it, or as the index last knew it: the
        // same folder, changed by nothing since.
        const auto now = folder_state(folder);
        std::optional<GalleryIndex::Whole> whole;
        if (now) {
            if (const auto known = whole_.find(folder); known != whole_.end() && known->second.folder == *now)
                whole = known->second;
            else if (auto noted = index_.whole(folder); noted && noted->folder == *now)
                whole = std::move(noted);
        }
        if (whole && whole->next.contains(name_saved)) {
            // Then every copy of the name is one the index knows, and no
            // unfinished write is there to tidy: the album is not listed.
            for (const auto& [name, known] : index_.maybe(folder, bytes.size(), hash)) {
                if (number_of(name, file_name) < 0) continue;
                // A name the index still knows from before the listing that
                // began this word, which is no picture now, is passed over.
                const std::filesystem::path there = folder / name;
                struct stat st{};
                if (::lstat(there.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
                    static_cast<std::uint64_t>(st.st_ino) != known.inode)
                    continue;
                if (known.hash ? already_there(there) : read_and_noted(there, known).value_or(false))
                    return saved_as(there);
            }
            next = next_free_.emplace(key, whole->next[name_saved]).first;
            whole_[folder] = *whole;
        } else {
            // Saves that a crash or a kill cut short in an earlier run are
            // removed from this album at its first listing of the run: the
            // root is the user's Pictures folder, whose other folders (a
            // camera's thousands of photos) are never listed, and other
            // files are never touched.
            std::vector<std::string> swept;
            const Listing listing = list_album(folder, file_name, swept_.contains(folder) ? nullptr : &swept);
            swept_.insert(folder);
            for (const auto& line : swept) log_.info(line);
            // Whether every copy of the name is now one the index knows.
            bool all_known = true;
            for (const auto& [name, inode] : listing.copies) {
                const std::filesystem::path there = folder / name;
                struct stat st{};
                if (::lstat(there.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                    all_known = false;
                    continue;
                }
                auto known = index_.find(folder, name, inode);
                if (known && (st.st_ino != inode || nanoseconds(st.st_ctim) != known->changed_ns)) known.reset();
                if (!known) {
                    known = GalleryIndex::Known{static_cast<std::uint64_t>(st.st_ino), nanoseconds(st.st_ctim),
                                                static_cast<std::uintmax_t>(st.st_size), std::nullopt};
                    if (known->size != bytes.size()) index_.remember(folder, name, *known);
                }
                if (known->size != bytes.size() || (known->hash && *known->hash != hash)) continue;
                if (known->hash) {
                    if (already_there(there)) return saved_as(there);
                    continue;
                }
                const auto same = read_and_noted(there, *known);
                if (same.value_or(false)) return saved_as(there);
                all_known = all_known && same.has_value();
            }
            next = next_free_.emplace(key, listing.first_free).first;
            // Whole for this name too, if the listing saw the folder as it
            // was known whole before it, or the album is known whole from now.
            if (!now || listing.unfinished_left) {
                whole_.erase(folder);
            } else {
                if (!whole) whole = GalleryIndex::Whole{*now, {}};
                if (all_known) whole->next[name_saved] = listing.first_free;
                whole_[folder] = *whole;
            }
        }
    } else {
        for (const int n : {0, next->second - 1}) {
            const std::filesystem::path there = folder / numbered(file_name, n);
            if (n < 0 || std::filesystem::symlink_status(there, ec).type() != std::filesystem::file_type::regular)
                continue;
            if (std::filesystem::file_size(there, ec) != bytes.size() || ec) continue;
            if (already_there(there)) return saved_as(there);
        }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (attempt > 0) next->second = list_album(folder, file_name).first_free;
        const std::filesystem::path target = folder / numbered(file_name, next->second);
        // Whether the folder is still as this run last knew it whole, just
        // before this save changes it: only then is it known whole as this
        // save leaves it.
        const auto as_known = whole_.find(folder);
        const auto just_before = folder_state(folder);
        const bool known_before = as_known != whole_.end() && just_before && *just_before == as_known->second.folder;
        if (write_file_atomically(target, bytes, Existing::Keep, ops_)) {
            ++next->second;
            log_.info("Gallery: saved " + target.string());
            struct stat st{};
            const auto after = folder_state(folder);
            bool still_whole = false;
            if (::lstat(target.c_str(), &st) == 0) {
                const GalleryIndex::Known saved{static_cast<std::uint64_t>(st.st_ino), nanoseconds(st.st_ctim),
                                                bytes.size(), hash};
                if (known_before && after) {
                    GalleryIndex::Whole& whole = as_known->second;
                    whole.folder = *after;
                    if (const auto n = whole.next.find(name_saved); n != whole.next.end()) n->second = next->second;
                    index_.saved(folder, target.filename().native(), saved, whole);
                    still_whole = true;
                } else {
                    index_.remember(folder, target.filename().native(), saved);
                }
            }
            if (!still_whole) whole_.erase(folder);
            return saved_as(target);
        }
        // Taken meanwhile: by another program saving this very picture,
        // which is then saved once.
        if (already_there(target)) return saved_as(target);
    }
    throw platform::Error(describe_errno("Cannot save to the gallery album", folder, EEXIST));
}

}  // namespace hosts::local
