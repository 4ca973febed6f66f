#pragma once
// What earlier runs learnt of the pictures in the gallery's albums, kept in
// the app's data folder (a file per album), so that a run's first save of a
// name need neither list the album nor read every copy of that name to know
// whether its picture is among them: for each picture, the inode it was on,
// when that inode last changed, its size and a hash of its bytes; and how
// the album's folder stood after the last save whose run knew it whole.
//
// Only ever a hint: an equal hash is only a reason to compare the bytes. A
// picture's entry counts while a listing shows its name on the same inode
// with the same change time. An album is known whole, for some names, when
// a run listed it and found no unfinished write in it, noted every copy of
// those names, and saw nothing change in it but its own saves until the
// last of them: while its folder is still as that save left it (the same
// inode, modification and change time), nothing has been made, renamed or
// removed in it since, so the index knows every copy of those names and the
// next free number, and no unfinished write waits there to be tidied. A
// lost, cut short or stale index costs a listing and reads, never a copy.
// What it cannot see: a change made within the same clock tick as the
// album's last save, on kernels that stamp folders coarsely and do not make
// a change after a look at the time take a later one; a file rewritten in
// place, which keeps its name and inode.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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
        std::int64_t changed_ns = 0;
        bool operator==(const Folder&) const = default;
    };
    // How an album stood after a save whose run knew it whole, and for which
    // names: each with the number its next save tries first.
    struct Whole {
        Folder folder;
        std::map<std::string, int> next;
    };

    // `folder` empty: nothing is kept, and every lookup misses.
    explicit GalleryIndex(std::filesystem::path folder);

    // What is known of the picture `name` in `album` while it is still on `inode`.
    std::optional<Known> find(const std::filesystem::path& album, const std::string& name, std::uint64_t inode);
    // Every picture in `album` that may hold these bytes, by its last word:
    // of their size, and of their hash or one not known.
    std::vector<std::pair<std::string, Known>> maybe(const std::filesystem::path& album, std::uintmax_t size,
                                                     std::uint64_t hash);
    // Noted for later runs; a failure to note it is no failure of the save.
    void remember(const std::filesystem::path& album, const std::string& name, const Known& known);
    // The last word on how `album` stood when a run knew it whole.
    std::optional<Whole> whole(const std::filesystem::path& album);
    // A save of `picture` into an album that was as this run last knew it
    // whole until the save, and how the save left it; noted in one write.
    void saved(const std::filesystem::path& album, const std::string& picture, const Known& known, const Whole& after);

    static std::uint64_t hash_of(std::span<const std::uint8_t> bytes);

private:
    struct Album {
        std::filesystem::path file;
        std::string path;  // the album's
        // The index as this run first read it, until its lines on pictures
        // are read into `known` (which holds this run's words until then).
        std::string text;
        bool pictures_read = false;
        std::unordered_map<std::string, Known> known;
        std::optional<Whole> whole;
        bool lost = false;  // a line this run meant to note is not in the file
    };
    void append(Album& a, const std::filesystem::path& folder, std::string lines);
    Album& album(const std::filesystem::path& folder);
    void read_pictures(Album& a);
    void write_anew(const Album& a);

    std::filesystem::path folder_;
    std::unordered_map<std::string, Album> albums_;
};

}  // namespace hosts::local
