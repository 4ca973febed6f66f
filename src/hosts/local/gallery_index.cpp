#include "hosts/local/gallery_index.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
// "state <folder inode> <modified> <changed>[ <next number> <length>:<name>]...\n";
// a name holding a line break is never noted (the app's own names hold none).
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
std::string line_of(const GalleryIndex::Whole& w) {
    std::string line = "state " + std::to_string(w.folder.inode) + " " + std::to_string(w.folder.modified_ns) + " " +
                       std::to_string(w.folder.changed_ns);
    for (const auto& [name, next] : w.next)
        line += " " + std::to_string(next) + " " + std::to_string(name.size()) + ":" + name;
    return line + "\n";
}
bool notable(const std::string& name) { return name.find('\n') == std::string::npos; }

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

// The numbers up to the end of a line: the last one needs no space after it.
template <typename T>
bool take_last_number(std::string_view& line, T& value) {
    const auto space = line.find(' ');
    const std::size_t end = space == std::string_view::npos ? line.size() : space;
    const auto [last, ec] = std::from_chars(line.data(), line.data() + end, value);
    if (ec != std::errc() || last != line.data() + end) return false;
    line.remove_prefix(space == std::string_view::npos ? end : end + 1);
    return true;
}

std::optional<GalleryIndex::Whole> whole_of(std::string_view line) {
    GalleryIndex::Whole w;
    if (!take_number(line, w.folder.inode) || !take_number(line, w.folder.modified_ns) ||
        !take_last_number(line, w.folder.changed_ns))
        return std::nullopt;
    while (!line.empty()) {
        int next = 0;
        std::size_t length = 0;
        if (!take_number(line, next) || next < 0) return std::nullopt;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        const auto [end, ec] = std::from_chars(line.data(), line.data() + colon, length);
        if (ec != std::errc() || end != line.data() + colon || length == 0 || line.size() - colon - 1 < length)
            return std::nullopt;
        w.next[std::string(line.substr(colon + 1, length))] = next;
        line.remove_prefix(colon + 1 + length);
        if (line.empty()) break;
        if (line.front() != ' ') return std::nullopt;
        line.remove_prefix(1);
    }
    return w;
}

// A line on a picture: its name and what it says of it, when it can be read.
bool known_of(std::string_view line, std::string_view& name, GalleryIndex::Known& k) {
    if (!take_number(line, k.inode) || !take_number(line, k.changed_ns) || !take_number(line, k.size)) return false;
    if (line.starts_with("- ")) {
        line.remove_prefix(2);
        k.hash.reset();
    } else {
        std::uint64_t hash = 0;
        if (!take_number(line, hash, 16)) return false;
        k.hash = hash;
    }
    if (line.empty()) return false;
    name = line;
    return true;
}

// Each whole line of `text`: the last, cut short by a crash, is none.
template <typename F>
void each_line(std::string_view text, F&& f) {
    for (std::string_view rest = text; !rest.empty();) {
        const auto end = rest.find('\n');
        if (end == std::string_view::npos) break;
        f(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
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
    a.path = path;
    a.text = read_bounded(a.file);
    // Only the last word on the album as a whole is read now: what the
    // lines say of each picture is read when it is asked for (a save into
    // an album known whole asks only for the pictures of its size and hash).
    std::size_t lines = 0;
    std::size_t written = 0;  // lines when it was last written anew
    std::string_view last_state;
    each_line(a.text, [&](std::string_view line) {
        ++lines;
        if (line.starts_with("state ")) {
            last_state = line.substr(6);
        } else if (line.starts_with("lines ")) {
            line.remove_prefix(6);
            if (!take_last_number(line, written)) written = 0;
        }
    });
    // The last one is the word: one that cannot be read says nothing.
    if (!last_state.empty()) a.whole = whole_of(last_state);
    // Each save adds a line on its picture and one on the album, and each
    // change a listing finds one more: once they are twice what the index
    // held when last written, it is written anew with only the last words.
    if (lines > 2 * written + 64) {
        read_pictures(a);
        write_anew(a);
    }
    return a;
}

void GalleryIndex::read_pictures(Album& a) {
    if (a.pictures_read) return;
    a.pictures_read = true;
    std::unordered_map<std::string, Known> all;
    all.reserve(a.text.size() / 48 + a.known.size());
    each_line(a.text, [&](std::string_view line) {
        std::string_view name;
        Known k;
        if (known_of(line, name, k)) all.insert_or_assign(std::string(name), k);  // a later line holds the newer word
    });
    // This run's words are newer still.
    for (auto& [name, k] : a.known) all.insert_or_assign(name, k);
    a.known.swap(all);
    a.text = std::string();
}

void GalleryIndex::write_anew(const Album& a) {
    const bool whole = a.whole && !a.lost;
    std::string fresh = "album " + a.path + "\nlines " + std::to_string(2 + a.known.size() + (whole ? 1 : 0)) + "\n";
    for (const auto& [n, k] : a.known) fresh += line_of(n, k);
    if (whole) fresh += line_of(*a.whole);
    // A rewrite is rare, so this is where what a killed run left of its own
    // rewrite is cleared.
    (void)sweep_temporaries(folder_);
    try {
        write_file_atomically(a.file, {reinterpret_cast<const std::uint8_t*>(fresh.data()), fresh.size()});
    } catch (const std::exception&) {
        // Kept as it was: longer, still right.
    }
}

std::optional<GalleryIndex::Known> GalleryIndex::find(const std::filesystem::path& folder, const std::string& name,
                                                      std::uint64_t inode) {
    Album& a = album(folder);
    read_pictures(a);
    const auto it = a.known.find(name);
    if (it == a.known.end() || it->second.inode != inode) return std::nullopt;
    return it->second;
}

std::vector<std::pair<std::string, GalleryIndex::Known>> GalleryIndex::maybe(const std::filesystem::path& folder,
                                                                             std::uintmax_t size, std::uint64_t hash) {
    Album& a = album(folder);
    const auto may_be = [&](const Known& k) { return k.size == size && (!k.hash || *k.hash == hash); };
    std::vector<std::pair<std::string, Known>> found;
    if (a.pictures_read) {
        for (const auto& [name, k] : a.known)
            if (may_be(k)) found.emplace_back(name, k);
        return found;
    }
    // Straight from the lines, by the last word on each name: only the few
    // that may be the picture are kept.
    std::unordered_map<std::string_view, Known> last;
    each_line(a.text, [&](std::string_view line) {
        std::string_view name;
        Known k;
        if (!known_of(line, name, k)) return;
        if (may_be(k))
            last.insert_or_assign(name, k);
        else if (!last.empty())
            last.erase(name);
    });
    for (const auto& [name, k] : a.known) {  // this run's words
        if (may_be(k))
            last.insert_or_assign(name, k);
        else
            last.erase(name);
    }
    for (const auto& [name, k] : last) found.emplace_back(std::string(name), k);
    return found;
}

void GalleryIndex::remember(const std::filesystem::path& folder, const std::string& name, const Known& known) {
    Album& a = album(folder);
    a.known[name] = known;
    if (notable(name)) append(a, folder, line_of(name, known));
}

std::optional<GalleryIndex::Whole> GalleryIndex::whole(const std::filesystem::path& folder) {
    return album(folder).whole;
}

void GalleryIndex::saved(const std::filesystem::path& folder, const std::string& picture, const Known& known,
                         const Whole& after) {
    Album& a = album(folder);
    a.known[picture] = known;
    if (!notable(picture)) {
        a.whole.reset();
        return;
    }
    // A name that cannot be noted cannot be known whole.
    Whole noted = after;
    std::erase_if(noted.next, [](const auto& n) { return !notable(n.first); });
    a.whole = noted;
    // Once a line of this album was lost, the index may not know every copy
    // whatever this run knows: it is never said whole again.
    append(a, folder, line_of(picture, known) + (a.lost ? std::string() : line_of(noted)));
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
    }
    // One write: the lines of programs saving at once never mix.
    if (fd < 0 || ::write(fd, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) a.lost = true;
    if (fd >= 0) ::close(fd);
}

}  // namespace hosts::local
