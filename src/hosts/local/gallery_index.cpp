#include "hosts/local/gallery_index.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string_view>

#include "hosts/local/atomic_file.hpp"

namespace hosts::local {
namespace {

// Past this an album's index is dropped and begun again: it is a hint, and
// a reader of the app's data is bounded whatever lies there.
constexpr off_t kMaxIndexBytes = 16 << 20;

// "<inode> <change time> <size> <hash in hex, or -> <name>\n", and
// "saved <folder inode> <folder modified> <name>\n"; a name holding a line
// break is never noted (the app's own names hold none).
std::string line_of(const std::string& name, const GalleryIndex::Known& k) {
    char head[100];
    const auto inode = static_cast<unsigned long long>(k.inode);
    const auto changed = static_cast<long long>(k.changed_ns);
    const auto size = static_cast<unsigned long long>(k.size);
    const int n = k.hash ? std::snprintf(head, sizeof head, "%llu %lld %llu %016llx ", inode, changed, size,
                                         static_cast<unsigned long long>(*k.hash))
                         : std::snprintf(head, sizeof head, "%llu %lld %llu - ", inode, changed, size);
    return std::string(head, static_cast<std::size_t>(n)) + name + "\n";
}
std::string line_of(const std::string& name, const GalleryIndex::Folder& f) {
    return "saved " + std::to_string(f.inode) + " " + std::to_string(f.modified_ns) + " " + name + "\n";
}

template <typename T>
bool take_number(std::string_view& line, T& value, int base = 10) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return false;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + space, value, base);
    if (ec != std::errc() || end != line.data() + space) return false;
    line.remove_prefix(space + 1);
    return true;
}

std::string read_bounded(const std::filesystem::path& file) {
    std::string text;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return text;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxIndexBytes) {
        text.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        text.resize(got);
    }
    ::close(fd);
    return text;
}

}  // namespace

GalleryIndex::GalleryIndex(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::uint64_t GalleryIndex::hash_of(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a
    for (const std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ULL;
    return h;
}

GalleryIndex::Album& GalleryIndex::album(const std::filesystem::path& folder) {
    const auto [it, added] = albums_.try_emplace(folder.native());
    Album& a = it->second;
    if (!added || folder_.empty()) return a;
    // Named by a hash of the album's path, which its first line gives.
    const std::string& path = folder.native();
    char name[20];
    std::snprintf(name, sizeof name, "%016llx",
                  static_cast<unsigned long long>(
                      hash_of({reinterpret_cast<const std::uint8_t*>(path.data()), path.size()})));
    a.file = folder_ / name;
    const std::string text = read_bounded(a.file);
    a.known.reserve(text.size() / 48);
    std::size_t lines = 0;
    for (std::string_view rest = text; !rest.empty();) {
        const auto end = rest.find('\n');
        if (end == std::string_view::npos) break;  // cut short by a crash: not a line
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        ++lines;
        if (line.starts_with("saved ")) {
            line.remove_prefix(6);
            Folder f;
            if (take_number(line, f.inode) && take_number(line, f.modified_ns) && !line.empty())
                a.after_save[std::string(line)] = f;
            continue;
        }
        Known k;
        if (!take_number(line, k.inode) || !take_number(line, k.changed_ns) || !take_number(line, k.size)) continue;
        if (line.starts_with("- ")) {
            line.remove_prefix(2);
        } else {
            std::uint64_t hash = 0;
            if (!take_number(line, hash, 16)) continue;
            k.hash = hash;
        }
        if (!line.empty()) a.known[std::string(line)] = k;  // a later line holds the newer word
    }
    // Each save adds a line, and so does each change a listing finds: when
    // most of them are old words, the index is written anew.
    if (lines > 2 * a.known.size() + 64) {
        std::string fresh = "album " + path + "\n";
        for (const auto& [n, k] : a.known) fresh += line_of(n, k);
        for (const auto& [n, f] : a.after_save) fresh += line_of(n, f);
        try {
            write_file_atomically(a.file, {reinterpret_cast<const std::uint8_t*>(fresh.data()), fresh.size()});
        } catch (const std::exception&) {
            // Kept as it was: longer, still right.
        }
    }
    return a;
}

std::optional<GalleryIndex::Known> GalleryIndex::find(const std::filesystem::path& folder, const std::string& name,
                                                      std::uint64_t inode) {
    const Album& a = album(folder);
    const auto it = a.known.find(name);
    if (it == a.known.end() || it->second.inode != inode) return std::nullopt;
    return it->second;
}

void GalleryIndex::remember(const std::filesystem::path& folder, const std::string& name, const Known& known) {
    Album& a = album(folder);
    a.known[name] = known;
    if (name.find('\n') == std::string::npos) append(a, folder, line_of(name, known));
}

bool GalleryIndex::unchanged_since_last_save(const std::filesystem::path& folder, const std::string& name,
                                             const Folder& now) {
    const Album& a = album(folder);
    const auto it = a.after_save.find(name);
    return it != a.after_save.end() && it->second == now;
}

void GalleryIndex::saved(const std::filesystem::path& folder, const std::string& name, const std::string& picture,
                         const Known& known, const Folder& after) {
    Album& a = album(folder);
    a.known[picture] = known;
    a.after_save[name] = after;
    if (name.find('\n') == std::string::npos && picture.find('\n') == std::string::npos)
        append(a, folder, line_of(picture, known) + line_of(name, after));
}

void GalleryIndex::append(Album& a, const std::filesystem::path& folder, std::string lines) {
    if (a.file.empty() || folder.native().find('\n') != std::string::npos) return;
    // The data folder, private as the app makes it, when the gallery is the
    // first to need it.
    ::mkdir(folder_.parent_path().c_str(), 0700);
    ::mkdir(folder_.c_str(), 0700);
    int fd = ::open(a.file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        lines = "album " + folder.native() + "\n" + lines;
    } else {
        fd = ::open(a.file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return;
    }
    // One write: the lines of programs saving at once never mix.
    [[maybe_unused]] const ssize_t written = ::write(fd, lines.data(), lines.size());
    ::close(fd);
}

}  // namespace hosts::local
