#pragma once
// What earlier runs learnt of the pictures in the gallery's albums, kept in
// the app's data folder (a file per album), so that a run's first save of a
// name need not read every copy of that name to know whether its picture is
// among them: for each picture, the inode it was on, when that inode last
// changed, its size and a hash of its bytes; and for each name, how the
// album's folder stood after the last save of it.
//
// Only ever a hint: an equal hash is only a reason to compare the bytes. An
// entry counts while the listing shows its name on the same inode and,
// unless the folder is as the last save left it (so that no file has gone
// and no inode has been handed on since), while that inode's change time is
// the same. A lost, cut short or stale index costs reads, never a copy. What
// it cannot see: a change made within the same clock tick as the last save
// (file systems stamp folders coarsely), or a file rewritten in place
// without its change time moving.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

namespace hosts::local {

class GalleryIndex {
public:
    struct Known {
        std::uint64_t inode = 0;
        std::int64_t changed_ns = 0;  // the inode's change time
        std::uintmax_t size = 0;
        std::optional<std::uint64_t> hash;  // none: its bytes were never read
    };
    // A folder as stat shows it.
    struct Folder {
        std::uint64_t inode = 0;
        std::int64_t modified_ns = 0;
        bool operator==(const Folder&) const = default;
    };

    // `folder` empty: nothing is kept, and every lookup misses.
    explicit GalleryIndex(std::filesystem::path folder);

    // What is known of the picture `name` in `album` while it is still on `inode`.
    std::optional<Known> find(const std::filesystem::path& album, const std::string& name, std::uint64_t inode);
    // Noted for later runs; a failure to note it is no failure of the save.
    void remember(const std::filesystem::path& album, const std::string& name, const Known& known);
    // Whether `album` is as it was after the last save of a picture named
    // `name` (and numbered after it) that the index knows of.
    bool unchanged_since_last_save(const std::filesystem::path& album, const std::string& name,
                                   const Folder& now);
    // A save of `name` as `picture`, into an album that was as this run last
    // knew it until the save, and how the save left it.
    void saved(const std::filesystem::path& album, const std::string& name, const std::string& picture,
               const Known& known, const Folder& after);

    static std::uint64_t hash_of(std::span<const std::uint8_t> bytes);

private:
    struct Album {
        std::filesystem::path file;
        std::unordered_map<std::string, Known> known;
        std::unordered_map<std::string, Folder> after_save;  // by the name saved
    };
    void append(Album& a, const std::filesystem::path& folder, std::string lines);
    Album& album(const std::filesystem::path& folder);

    std::filesystem::path folder_;
    std::unordered_map<std::string, Album> albums_;
};

}  // namespace hosts::local
