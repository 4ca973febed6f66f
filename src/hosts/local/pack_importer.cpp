#include "hosts/local/pack_importer.hpp"

#include <algorithm>
#include <limits>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <nlohmann/json.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <charconv>
#include <chrono>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hosts/local/atomic_file.hpp"
#include "hosts/local/install_journal.hpp"
#include "hosts/local/open_file.hpp"
#include "hosts/local/zip_reader.hpp"

namespace hosts::local {
namespace pack_import {

const char* folder_of(PackKind kind) {
    switch (kind) {
        case PackKind::Behavior: return "behavior_packs";
        case PackKind::Resource: return "resource_packs";
        case PackKind::Skin: return "skin_packs";
    }
    return "behavior_packs";
}

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
constexpr PackKind kKinds[] = {PackKind::Behavior, PackKind::Resource, PackKind::Skin};

[[noreturn]] void refuse(const std::string& reason, platform::FailureKind kind = platform::FailureKind::Other) {
    throw Refusal(reason, kind);
}
// A write into Minecraft's folder that the system refused: the errno says
// whether more room or a writable folder would help.
[[noreturn]] void refuse(const std::string& reason, int error) { refuse(reason, failure_kind(error)); }

std::string version_text(const Version& v) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]);
}

std::string quoted(const std::string& name) { return "\xE2\x80\x9C" + name + "\xE2\x80\x9D"; }

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool is_uuid(const std::string& s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

// Version parts are small whole numbers; anything past this is a mistake or
// an attack on whoever compares them later.
constexpr std::int64_t kLargestVersionPart = 0x7fffffff;

std::optional<std::int64_t> whole_number(const Json& v, std::int64_t lowest, std::int64_t highest) {
    if (!v.is_number_integer()) return std::nullopt;
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(highest)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    const auto i = v.get<std::int64_t>();
    if (i < lowest || i > highest) return std::nullopt;
    return i;
}

std::optional<Version> parse_version(const Json& v) {
    Version out{};
    if (v.is_array()) {
        if (v.size() != 3) return std::nullopt;
        for (std::size_t i = 0; i < 3; ++i) {
            const auto part = whole_number(v[i], 0, kLargestVersionPart);
            if (!part) return std::nullopt;
            out[i] = *part;
        }
        return out;
    }
    if (v.is_string()) {  // "1.2.3", as newer manifests write it, maybe "-beta" or "+build" after
        const std::string& text = v.get_ref<const std::string&>();
        const char* p = text.data();
        const char* end = p + text.size();
        for (std::size_t i = 0; i < 3; ++i) {
            if (i > 0) {
                if (p == end || *p != '.') return std::nullopt;
                ++p;
            }
            if (p == end || *p < '0' || *p > '9') return std::nullopt;
            const auto [next, ec] = std::from_chars(p, end, out[i]);
            if (ec != std::errc{} || out[i] > kLargestVersionPart) return std::nullopt;
            p = next;
        }
        if (p != end && *p != '-' && *p != '+') return std::nullopt;
        return out;
    }
    return std::nullopt;
}

// The length of the UTF-8 sequence starting at `s[i]`, or 0 when it is not
// a whole, valid one.
std::size_t utf8_length(std::string_view s, std::size_t i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xc2 && lead <= 0xdf) n = 2;
    else if (lead >= 0xe0 && lead <= 0xef) n = 3;
    else if (lead >= 0xf0 && lead <= 0xf4) n = 4;
    else return 0;
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return 0;
    const auto second = static_cast<unsigned char>(s[i + 1]);
    if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) || (lead == 0xf0 && second < 0x90) ||
        (lead == 0xf4 && second > 0x8f))
        return 0;  // over-long forms, surrogates, past U+10FFFF
    return n;
}

// At most `limit` bytes of `text`, cut between letters, with "…" when cut:
// names in messages stay readable and a message stays one line.
std::string shown(std::string_view text, std::size_t limit = 100) {
    if (text.size() <= limit) return std::string(text);
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t n = std::max<std::size_t>(utf8_length(text, end), 1);
        if (end + n > limit) break;
        end += n;
    }
    return std::string(text.substr(0, end)) + "\xE2\x80\xA6";
}

// Keeps a folder name to letters, digits and a few safe marks, at most 80
// bytes, cut between letters.
std::string safe_folder_name(const std::string& name) {
    constexpr std::size_t kLongest = 80;
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        std::size_t n = utf8_length(name, i);
        std::string piece;
        if (n > 1) {
            piece = name.substr(i, n);  // UTF-8 letters stay as they are
        } else {
            const bool safe = n == 1 && (std::isalnum(c) || c == ' ' || c == '_' || c == '-' || c == '.' || c == '(' ||
                                         c == ')');
            piece = safe ? std::string(1, static_cast<char>(c)) : "_";
            n = 1;
        }
        if (out.size() + piece.size() > kLongest) break;
        out += piece;
        i += n;
    }
    while (!out.empty() && (out.front() == ' ' || out.front() == '.')) out.erase(out.begin());
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    return out.empty() ? "pack" : out;
}

std::string random_suffix() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char text[32];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random()));
    return text;
}

// The entry's name in '/' form without "." segments; refuses names that
// would land outside the target folder.
std::string normalise(const std::string& file, const char* raw, std::size_t raw_size) {
    const std::string name(raw, raw_size);
    if (name.find('\0') != std::string::npos || std::strlen(raw) != raw_size) {
        refuse(file + " has an entry whose name holds a NUL character");
    }
    std::string s = name;
    std::replace(s.begin(), s.end(), '\\', '/');
    if (s.starts_with("/") || (s.size() >= 2 && s[1] == ':')) {
        refuse(file + " has an entry with an absolute path: " + name);
    }
    std::string out;
    std::size_t start = 0;
    while (start <= s.size()) {
        const std::size_t end = std::min(s.find('/', start), s.size());
        const std::string part = s.substr(start, end - start);
        if (part == "..") refuse(file + " has an entry that leaves its folder: " + name);
        if (!part.empty() && part != ".") {
            if (!out.empty()) out += '/';
            out += part;
        }
        start = end + 1;
    }
    if (!s.empty() && s.back() == '/' && !out.empty()) out += '/';
    return out;
}

// The text of `key` in a pack's language file ("pack.name=Hearth Recipes",
// a "##" starts a comment), as Minecraft shows localised pack names.
std::optional<std::string> localised(const std::string& lang, const std::string& key) {
    std::istringstream lines(lang);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto equals = line.find('=');
        if (equals == std::string::npos || line.compare(0, equals, key) != 0) continue;
        std::string value = line.substr(equals + 1);
        if (const auto comment = value.find("##"); comment != std::string::npos) value.erase(comment);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        if (!value.empty()) return value;
    }
    return std::nullopt;
}

// Checks one manifest and returns its pack.
Pack check_manifest(const std::string& text, const std::string& where, std::set<std::string>& uuids) {
    Json m;
    try {
        m = Json::parse(text, nullptr, true, true);
    } catch (const Json::exception& e) {  // syntax, and numbers no double holds
        std::string what = e.what();
        const auto cut = what.find("parse error");
        refuse(where + " is not valid JSON: " + shown(cut == std::string::npos ? what : what.substr(cut), 160));
    }
    if (!m.is_object()) refuse(where + " is not a JSON object");
    if (!m.contains("format_version") || !whole_number(m["format_version"], 1, 3)) {
        refuse(where + ": format_version must be 1, 2 or 3");
    }
    if (!m.contains("header") || !m["header"].is_object()) refuse(where + ": the header is missing");
    const Json& h = m["header"];
    Pack pack;
    if (!h.contains("name") || !h["name"].is_string() || h["name"].get<std::string>().empty()) {
        refuse(where + ": header.name is missing");
    }
    pack.name = h["name"].get<std::string>();
    if (!h.contains("uuid") || !h["uuid"].is_string() || !is_uuid(h["uuid"].get<std::string>())) {
        refuse(where + ": header.uuid is not a UUID");
    }
    pack.uuid = lower(h["uuid"].get<std::string>());
    const auto version = h.contains("version") ? parse_version(h["version"]) : std::nullopt;
    if (!version) refuse(where + ": header.version must be three numbers");
    pack.version = *version;
    if (!uuids.insert(pack.uuid).second) refuse(where + ": the UUID " + pack.uuid + " is used twice");

    if (!m.contains("modules") || !m["modules"].is_array() || m["modules"].empty()) {
        refuse(where + ": there are no modules");
    }
    std::optional<PackKind> category;
    for (const auto& module : m["modules"]) {
        if (!module.is_object() || !module.contains("type") || !module["type"].is_string()) {
            refuse(where + ": a module has no type");
        }
        const std::string type = module["type"].get<std::string>();
        PackKind c;
        if (type == "data" || type == "script" || type == "javascript") {
            c = PackKind::Behavior;
        } else if (type == "resources") {
            c = PackKind::Resource;
        } else if (type == "skin_pack") {
            c = PackKind::Skin;
        } else {
            refuse(where + ": the module type \"" + shown(type) + "\" is not supported");
        }
        if (category && *category != c) refuse(where + ": it mixes modules of different pack kinds");
        category = c;
        if (!module.contains("uuid") || !module["uuid"].is_string() || !is_uuid(module["uuid"].get<std::string>())) {
            refuse(where + ": a module's uuid is not a UUID");
        }
        if (!uuids.insert(lower(module["uuid"].get<std::string>())).second) {
            refuse(where + ": the UUID " + lower(module["uuid"].get<std::string>()) + " is used twice");
        }
        if (!module.contains("version") || !parse_version(module["version"])) {
            refuse(where + ": a module's version must be three numbers");
        }
    }
    pack.kind = *category;
    // Skin packs run on any engine; the other kinds must say which they need.
    if (pack.kind != PackKind::Skin &&
        (!h.contains("min_engine_version") || !parse_version(h["min_engine_version"]))) {
        refuse(where + ": header.min_engine_version must be three numbers");
    }
    return pack;
}

// What a pack folder already in place holds. A folder without a manifest is
// not a pack (nothing to compare); one whose manifest cannot be read is an
// error, since it may well be this very pack.
[[noreturn]] void cannot_read_installed(const fs::path& manifest, int error) {
    refuse(describe_errno("cannot read the imported pack", manifest, error), error);
}

std::optional<InstalledPack> read_installed(const fs::path& folder) {
    const fs::path manifest = folder / "manifest.json";
    std::string text;
    {
        const OpenFile file(::open(manifest.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (!file.valid()) {
            if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::nullopt;
            cannot_read_installed(manifest, errno);
        }
        struct stat st {};
        if (::fstat(file.fd(), &st) != 0) cannot_read_installed(manifest, errno);
        if (!S_ISREG(st.st_mode) || st.st_size > (1 << 20)) return std::nullopt;
        char buffer[16 << 10];
        for (;;) {
            const ssize_t n = ::read(file.fd(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) cannot_read_installed(manifest, errno);
            if (n == 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
            if (text.size() > (1 << 20)) return std::nullopt;
        }
    }
    const Json m = Json::parse(text, nullptr, false, true);
    if (!m.is_object() || !m.contains("header") || !m["header"].is_object()) return std::nullopt;
    const Json& h = m["header"];
    if (!h.contains("uuid") || !h["uuid"].is_string()) return std::nullopt;
    const auto version = h.contains("version") ? parse_version(h["version"]) : std::nullopt;
    if (!version) return std::nullopt;
    return InstalledPack{folder, lower(h["uuid"].get<std::string>()), *version};
}

// Every pack already imported, by UUID. A kind folder that is missing holds
// none; one that cannot be listed is an error.
std::map<std::string, InstalledPack> installed_packs(const fs::path& games) {
    std::map<std::string, InstalledPack> found;
    for (auto c : kKinds) {
        const fs::path folder = games / folder_of(c);
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec == std::errc::no_such_file_or_directory) continue;
        for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            std::error_code type_error;
            if (!it->is_directory(type_error) || it->path().filename().string().starts_with(".")) continue;
            if (auto pack = read_installed(it->path())) found.emplace(pack->uuid, std::move(*pack));
        }
        if (ec) refuse(describe_errno("cannot list the imported packs in", folder, ec.value()), ec.value());
    }
    return found;
}

void make_folders(const fs::path& folder, const std::function<std::string()>& what) {
    std::error_code ec;
    // ENOENT: a folder on the way removed meanwhile by another import that
    // had made it and was refused; made again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        ec.clear();
        fs::create_directories(folder, ec);
        if (ec != std::errc::no_such_file_or_directory) break;
    }
    if (ec) refuse("cannot create " + what() + ": " + ec.message(), ec.value());
}

enum class Flush { Itself, FileSystem };

// Flushes a file or folder to disk by path, or everything written to the
// file system that holds it. `package`: the package's name, for messages.
void flush(const fs::path& path, const std::string& package, Flush how = Flush::Itself) {
    const auto cannot = [&](int error) {
        refuse(package + ": cannot flush " + (how == Flush::FileSystem ? "the disk of " : "") + path.string() + ": " +
                   std::strerror(error),
               error);
    };
    const OpenFile file(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (how == Flush::Itself ? O_NOFOLLOW : O_DIRECTORY)));
    if (!file.valid()) cannot(errno);
    const int synced = how == Flush::Itself ? ::fsync(file.fd()) : ::syncfs(file.fd());
    const int error = errno;
    // EINVAL: a file system that cannot flush that kind of file.
    if (synced != 0 && (how == Flush::FileSystem || error != EINVAL)) cannot(error);
}

// Checks every entry of an archive before anything is written; `unpacked`
// adds up across the package and the archives inside it.
std::vector<ArchiveEntry> checked_entries(const ZipArchive& zip, const std::string& file, const ImportLimits& limits,
                                          std::uint64_t& unpacked) {
    std::vector<ArchiveEntry> entries;
    std::set<std::string> names;
    std::set<std::string_view> stored;  // the names as the archive has them
    std::uint64_t packed = 0;
    std::uint64_t own = 0;
    constexpr std::uint64_t kRatioFloor = std::uint64_t{1} << 20;
    const auto& all = zip.entries();
    for (std::uint64_t i = 0; i < all.size(); ++i) {
        const ZipEntry& z = all[i];
        if (!stored.insert(z.name).second) refuse(file + " has two entries of the same name");
        if (z.symbolic_link()) refuse(file + " has a symbolic link: " + shown(z.name));
        if (z.encrypted()) refuse(file + " has an encrypted entry: " + shown(z.name));
        const std::string name = normalise(file, z.name.c_str(), z.name.size());
        if (name.empty()) continue;
        const bool folder = name.back() == '/';
        const std::string key = folder ? name.substr(0, name.size() - 1) : name;
        if (!names.insert(key).second) refuse(file + " has the entry " + shown(key) + " twice");
        if (!folder) {
            if (!z.readable_method()) {
                refuse(file + ": " + shown(key) + " is compressed in a way that cannot be read (method " +
                       std::to_string(z.method) + ")");
            }
            unpacked += z.size;
            own += z.size;
            packed += z.compressed_size;
            if (unpacked > limits.max_unpacked_bytes) {
                refuse(file + " unpacks to more than " + std::to_string(limits.max_unpacked_bytes >> 20) + " MiB");
            }
            if (z.size >= kRatioFloor &&
                static_cast<double>(z.size) > limits.max_ratio * static_cast<double>(z.compressed_size)) {
                refuse(file + ": " + shown(key) + " is compressed more than " +
                       std::to_string(static_cast<int>(limits.max_ratio)) + " to 1");
            }
        }
        entries.push_back(ArchiveEntry{i, name, folder, folder ? 0 : z.size});
    }
    if (own >= kRatioFloor && static_cast<double>(own) > limits.max_ratio * static_cast<double>(packed)) {
        refuse(file + " is compressed more than " + std::to_string(static_cast<int>(limits.max_ratio)) + " to 1");
    }
    // A file must not also be used as a folder of another entry.
    std::set<std::string> folders;
    for (const auto& e : entries)
        if (e.folder) folders.insert(e.name.substr(0, e.name.size() - 1));
    for (const auto& e : entries) {
        for (std::size_t slash = e.name.find('/'); slash != std::string::npos && slash + 1 < e.name.size();
             slash = e.name.find('/', slash + 1)) {
            const std::string parent = e.name.substr(0, slash);
            if (names.contains(parent) && !folders.contains(parent)) {
                refuse(file + " has the entry " + shown(parent) + " as a file and as a folder");
            }
        }
    }
    return entries;
}

}  // namespace

Archive::Archive(std::string file, std::unique_ptr<ZipArchive> zip, std::vector<ArchiveEntry> entries)
    : file_(std::move(file)), zip_(std::move(zip)), entries_(std::move(entries)) {}
Archive::~Archive() = default;

const ArchiveEntry* Archive::find(const std::string& name) const {
    for (const auto& e : entries_)
        if (!e.folder && e.name == name) return &e;
    return nullptr;
}

std::string Archive::text_of(const ArchiveEntry& e) const {
    if (e.size > (1U << 20)) refuse(file_ + ": " + e.name + " is larger than 1 MiB");
    if (reader_ == nullptr) reader_ = std::make_unique<ZipEntryReader>();
    try {
        return reader_->read_all(*zip_, zip_->entries()[e.index]);
    } catch (const ZipError& error) {
        refuse(file_ + ": cannot read " + e.name + " (" + error.what() + ")");
    }
}

namespace {

// The archive's central directory read and checked, or the reason it cannot be.
std::unique_ptr<ZipArchive> read_zip(const std::string& file, const ImportLimits& limits,
                                     const std::function<std::unique_ptr<ZipArchive>()>& open) {
    try {
        return open();
    } catch (const ZipError& e) {
        if (e.kind == ZipError::Kind::TooManyEntries) {
            refuse(file + " has more than " + std::to_string(limits.max_entries) + " entries");
        }
        refuse(file + " is not a readable zip archive: " + e.what());
    }
}

std::unique_ptr<Archive> open_file_archive(const fs::path& package, const std::string& file, const ImportLimits& limits,
                                           std::uint64_t& unpacked) {
    OpenFile opened(::open(package.c_str(), O_RDONLY | O_CLOEXEC));
    if (!opened.valid()) refuse(file + " is not a readable zip archive: " + std::strerror(errno));
    struct stat st {};
    if (::fstat(opened.fd(), &st) != 0) refuse(file + " is not a readable zip archive: " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) refuse(file + " is not a readable zip archive: not a regular file");
    // Every thread reads through this one descriptor: another install
    // replacing the package under its name meanwhile (a second program
    // sharing the data folder) does not change what this one unpacks.
    auto zip = read_zip(file, limits, [&] {
        return ZipArchive::of_file(std::move(opened), static_cast<std::uint64_t>(st.st_size), limits.max_entries);
    });
    auto entries = checked_entries(*zip, file, limits, unpacked);
    return std::make_unique<Archive>(file, std::move(zip), std::move(entries));
}

// An .mcpack at the root of an .mcaddon, checked as an archive of its own.
std::unique_ptr<Archive> open_inner_archive(const Archive& outer, const ArchiveEntry& e, const ImportLimits& limits,
                                            std::uint64_t& unpacked) {
    const std::string file = outer.file() + ": " + shown(e.name);
    std::vector<char> bytes;
    try {
        bytes.reserve(static_cast<std::size_t>(e.size));
        ZipEntryReader reader;
        reader.read(outer.zip(), outer.zip().entries()[e.index],
                    [&](std::string_view piece) { bytes.insert(bytes.end(), piece.begin(), piece.end()); });
    } catch (const ZipError& error) {
        refuse(file + (error.kind == ZipError::Kind::Unreadable ? " cannot be read (" : " is damaged (") + error.what() +
               ")");
    }
    auto zip = read_zip(file, limits, [&] { return ZipArchive::of_bytes(std::move(bytes), limits.max_entries); });
    auto entries = checked_entries(*zip, file, limits, unpacked);
    return std::make_unique<Archive>(file, std::move(zip), std::move(entries));
}

// Whether the .mcaddon entry is an .mcpack at its root.
bool is_inner_pack(const ArchiveEntry& e) {
    return !e.folder && e.name.find('/') == std::string::npos && lower(e.name).ends_with(".mcpack");
}

// The folders of an .mcaddon that hold a pack each, sorted.
std::set<std::string> top_folders(const Archive& addon) {
    std::set<std::string> tops;
    for (const auto& e : addon.entries()) {
        const auto slash = e.name.find('/');
        if (slash != std::string::npos && slash + 1 < e.name.size()) tops.insert(e.name.substr(0, slash));
    }
    tops.erase("__MACOSX");  // archivers' side files, never a pack
    return tops;
}

// Thrown in a thread that gives up because another one failed.
struct Abandoned {};

// One thread's share of the unpacking, with its own entry reader (buffers
// and inflater); the archives' directories are shared by all.
class Unpacker {
public:
    explicit Unpacker(const OpenedPackage& package) : package_(package) {}

    void write(const PlannedFile& planned, const fs::path& target, const std::atomic<bool>* stop,
               const std::atomic<bool>& abandon) {
        const auto go_on = [&] {
            if (stop != nullptr && *stop) refuse(package_.file + ": the import was stopped");
            if (abandon) throw Abandoned{};
        };
        go_on();
        const Archive& archive = *package_.archives[planned.archive];
        const std::string where = archive.file() + ": " + shown(planned.entry);
        OpenFile out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!out.valid()) refuse("cannot write " + where + ": " + std::strerror(errno), errno);
        std::uint64_t total = 0;
        try {
            // The reader holds each piece to the entry's declared size, which
            // was checked against the limits, and checks its CRC at the end.
            reader_.read(archive.zip(), archive.zip().entries()[planned.index], [&](std::string_view piece) {
                go_on();
                total += piece.size();
                for (std::size_t written = 0; written < piece.size();) {
                    const ssize_t w = ::write(out.fd(), piece.data() + written, piece.size() - written);
                    if (w < 0 && errno == EINTR) continue;
                    if (w <= 0) {
                        const int error = w < 0 ? errno : ENOSPC;
                        refuse("cannot write " + where + ": " + std::strerror(error), error);
                    }
                    written += static_cast<std::size_t>(w);
                }
            });
        } catch (const ZipError& e) {
            refuse(where + (e.kind == ZipError::Kind::Unreadable ? " cannot be read (" : " is damaged (") + e.what() +
                   ")");
        }
        // Flushed with the rest once every pack is written (extract_to_staging).
        // A large file's write-back starts now, so that the flush has less
        // to wait for; small ones are left to the kernel's flusher, which
        // writes many in one go where a start per file costs a submission
        // each on this thread.
        if (total >= kWriteBehindFrom) ::sync_file_range(out.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
        if (::close(out.release()) != 0) refuse("cannot write " + where + ": " + std::strerror(errno), errno);
    }

private:
    static constexpr std::uint64_t kWriteBehindFrom = std::uint64_t{256} << 10;

    const OpenedPackage& package_;
    ZipEntryReader reader_;
};
// How many threads unpack at once: one for a small package, where starting
// threads costs more than it saves, up to a few for a large one.
unsigned workers_for(const std::vector<PackPlan>& plans) {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    for (const auto& plan : plans) {
        files += plan.files.size();
        for (const auto& f : plan.files) bytes += f.size;
    }
    constexpr std::uint64_t kMost = 4;
    const std::uint64_t cores = std::max(1U, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min({kMost, cores, 1 + std::max(files / 64, bytes / (std::uint64_t{4} << 20))}));
}

// Names of the importer's own hidden folders beside the packs: a staging
// folder, and an older version waiting until its successor is in place.
// Both carry the importing process's id, so that a later start can tell the
// folders of a process that died from those of one still running.
constexpr std::string_view kStaging = ".emberleaf-import-";
constexpr std::string_view kReplaced = ".emberleaf-replaced-";

std::string own_name(std::string_view kind, const std::string& tail = "") {
    return std::string(kind) + std::to_string(::getpid()) + "-" + random_suffix() + tail;
}

// A name made by own_name, taken apart: the id of the process that made it
// and what follows the random part. Anything else, a folder the user or
// another program named alike included, is not ours and is left alone.
struct OwnName {
    pid_t pid;
    std::string tail;
};
std::optional<OwnName> parse_own_name(const std::string& name, std::string_view kind) {
    if (!name.starts_with(kind)) return std::nullopt;
    long pid = 0;
    const char* begin = name.data() + kind.size();
    const char* const last = name.data() + name.size();
    const auto [end, ec] = std::from_chars(begin, last, pid);
    if (ec != std::errc{} || end == begin || pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
    constexpr std::size_t kRandomDigits = 16;
    if (last - end < static_cast<std::ptrdiff_t>(1 + kRandomDigits) || *end != '-') return std::nullopt;
    const std::string_view random(end + 1, kRandomDigits);
    if (!std::all_of(random.begin(), random.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
        return std::nullopt;
    return OwnName{static_cast<pid_t>(pid), std::string(end + 1 + kRandomDigits, last)};
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Holds an advisory lock on the Minecraft folder: the duplicate check and
// the moves into place of one import happen with no other import in
// between, in this process or another.
class MinecraftLock {
public:
    // `waiting`: told once when another holder has kept the lock past the
    // limits' notice time; past their patience the wait is given up.
    MinecraftLock(const fs::path& root, const ImportLimits& limits, const std::function<void()>& waiting = {},
                  const std::atomic<bool>* stop = nullptr) {
        make_folders(root, [&] { return root.string(); });
        const fs::path file = root / ".emberleaf-import.lock";
        file_ = OpenFile(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!file_.valid()) refuse(describe_errno("cannot lock", file, errno), errno);
        const auto start = std::chrono::steady_clock::now();
        bool told = false;
        while (::flock(file_.fd(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) {
                const int error = errno;
                refuse(describe_errno("cannot lock", file, error), error);
            }
            if (stop != nullptr && *stop) refuse("the import was stopped while another install was running");
            const auto waited = std::chrono::steady_clock::now() - start;
            if (!told && waited >= limits.lock_notice_after) {
                told = true;
                if (waiting) waiting();
            }
            if (waited >= limits.lock_patience) {
                refuse("another install has kept " + file.string() + " locked for " +
                       std::to_string(std::chrono::duration_cast<std::chrono::seconds>(waited).count()) +
                       " seconds; try again once it has finished");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    MinecraftLock(const MinecraftLock&) = delete;
    MinecraftLock& operator=(const MinecraftLock&) = delete;

private:
    OpenFile file_;  // closing it releases the lock
};

}  // namespace

OpenedPackage open_package(const fs::path& package, const ImportLimits& limits) {
    OpenedPackage opened;
    opened.file = shown(package.filename().string());
    const std::string extension = lower(package.extension().string());
    if (extension != ".mcpack" && extension != ".mcaddon") {
        refuse(opened.file + " is neither an .mcpack nor an .mcaddon");
    }
    opened.addon = extension == ".mcaddon";
    std::uint64_t unpacked = 0;
    opened.archives.push_back(open_file_archive(package, opened.file, limits, unpacked));
    if (opened.addon) {
        // Each .mcpack at its root is an archive of its own, checked as one.
        const Archive& outer = *opened.archives.front();
        for (const auto& e : outer.entries()) {
            if (is_inner_pack(e)) opened.archives.push_back(open_inner_archive(outer, e, limits, unpacked));
        }
    }
    return opened;
}

// The pack's language file for `language` ("ru" or "ru_RU"): the first of
// its texts/languages.json (else of its .lang files by name) in that
// language, as Minecraft picks among a pack's regions; else en_US.lang.
const ArchiveEntry* language_file(const Archive& archive, const std::string& prefix, const std::string& language) {
    const std::string texts = prefix + "texts/";
    std::vector<std::string> codes;
    if (const ArchiveEntry* list = archive.find(texts + "languages.json")) {
        try {
            const Json json = Json::parse(archive.text_of(*list), nullptr, true, true);
            for (const auto& code : json) {
                if (code.is_string()) codes.push_back(code.get<std::string>());
            }
        } catch (const Json::exception&) {
            codes.clear();  // a broken list: the files themselves still say
        }
    }
    if (codes.empty()) {
        for (const auto& e : archive.entries()) {
            const std::string& n = e.name;
            if (!e.folder && n.size() > texts.size() + 5 && n.compare(0, texts.size(), texts) == 0 &&
                n.find('/', texts.size()) == std::string::npos && n.ends_with(".lang")) {
                codes.push_back(n.substr(texts.size(), n.size() - texts.size() - 5));
            }
        }
        std::sort(codes.begin(), codes.end());
    }
    const auto pick = [&](const auto& fits) -> const ArchiveEntry* {
        for (const auto& code : codes) {
            if (!fits(code)) continue;
            if (const ArchiveEntry* file = archive.find(texts + code + ".lang")) return file;
        }
        return nullptr;
    };
    if (!language.empty()) {
        if (auto* file = pick([&](const std::string& c) { return c == language; })) return file;
        const std::string base = language.substr(0, language.find('_')) + "_";
        if (auto* file = pick([&](const std::string& c) { return c.compare(0, base.size(), base) == 0; })) return file;
    }
    return archive.find(texts + "en_US.lang");
}

std::vector<Pack> read_packs(const OpenedPackage& package, const std::string& language) {
    std::vector<Pack> packs;
    std::set<std::string> uuids;  // across every pack of the package
    const auto pack_of = [&](std::size_t index, const std::string& prefix, const std::string& where) {
        const Archive& archive = *package.archives[index];
        Pack pack = check_manifest(archive.text_of(*archive.find(prefix + "manifest.json")), where, uuids);
        pack.archive = index;
        pack.prefix = prefix;
        // A header name may be a key of the pack's language file.
        const std::string key = pack.name;
        if (const ArchiveEntry* lang = archive.find(prefix + "texts/en_US.lang")) {
            if (auto name = localised(archive.text_of(*lang), key)) pack.name = *name;
        }
        pack.shown_name = pack.name;
        if (const ArchiveEntry* lang = language_file(archive, prefix, language)) {
            if (auto name = localised(archive.text_of(*lang), key)) pack.shown_name = *name;
        }
        return pack;
    };
    const auto whole_archive = [&](std::size_t index) {
        const Archive& archive = *package.archives[index];
        if (archive.find("manifest.json") == nullptr) refuse(archive.file() + " has no manifest.json at its root");
        Pack pack = pack_of(index, "", archive.file() + ": manifest.json");
        pack.folder_name = safe_folder_name(pack.name);
        packs.push_back(std::move(pack));
    };
    if (!package.addon) {
        whole_archive(0);
        return packs;
    }
    for (const auto& top : top_folders(*package.archives.front())) {
        if (package.archives.front()->find(top + "/manifest.json") == nullptr) {
            refuse(package.file + ": the folder " + shown(top) + " has no manifest.json");
        }
        Pack pack = pack_of(0, top + "/", package.file + ": " + shown(top) + "/manifest.json");
        pack.folder_name = safe_folder_name(top);
        packs.push_back(std::move(pack));
    }
    for (std::size_t i = 1; i < package.archives.size(); ++i) whole_archive(i);
    if (packs.empty()) refuse(package.file + " holds no pack folder and no .mcpack");
    return packs;
}

// Only a package whose every pack is there already counts as a duplicate:
// Minecraft then has the whole add-on. One with a pack missing is refused
// all the same, but as not imported.
std::vector<std::optional<InstalledPack>> packs_replaced(const std::vector<Pack>& packs, const fs::path& games) {
    const auto installed = installed_packs(games);
    std::vector<std::optional<InstalledPack>> replaced;
    std::optional<std::string> duplicate;
    std::vector<std::string> there;
    for (const auto& pack : packs) {
        const auto it = installed.find(pack.uuid);
        if (it != installed.end() && it->second.version >= pack.version) {
            if (!duplicate) {
                duplicate = "Duplicate pack: " + quoted(shown(pack.name)) + " " + version_text(it->second.version) +
                            " is already imported";
            }
            there.push_back(pack.name);
        }
        replaced.push_back(it == installed.end() ? std::nullopt : std::optional<InstalledPack>(it->second));
    }
    if (duplicate && there.size() == packs.size()) {
        throw Refusal(*duplicate, platform::FailureKind::Duplicate, std::move(there));
    }
    // Some packs there and some missing: an add-on not finished (by an
    // earlier version of this importer, or by hand), to be completed: the
    // missing packs are imported and those there at this version stay. Only
    // a newer one than this package's refuses it.
    for (std::size_t i = 0; i < packs.size(); ++i) {
        if (replaced[i] && replaced[i]->version > packs[i].version) {
            refuse("A newer version of " + quoted(shown(packs[i].name)) + " is imported already (" +
                   version_text(replaced[i]->version) + ")");
        }
    }
    return replaced;
}

std::vector<PackPlan> plan_unpacking(const OpenedPackage& package, const std::vector<Pack>& packs,
                                     const fs::path& games) {
    std::vector<PackPlan> plans;
    for (const auto& pack : packs) {
        PackPlan plan;
        plan.kind_folder = games / folder_of(pack.kind);
        plan.name = pack.name;
        std::set<std::string> folders;  // sorted: a folder comes before what is in it
        const auto add_parents = [&](const std::string& path) {
            for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
                folders.insert(path.substr(0, slash));
            }
        };
        for (const auto& e : package.archives[pack.archive]->entries()) {
            if (!e.name.starts_with(pack.prefix) || e.name.size() == pack.prefix.size()) continue;
            const std::string inner = e.name.substr(pack.prefix.size());
            if (e.folder) {
                add_parents(inner);  // "a/b/" makes "a" and "a/b"
                continue;
            }
            add_parents(inner);
            plan.files.push_back(PlannedFile{pack.archive, e.index, e.size, e.name, inner});
        }
        plan.folders.assign(folders.begin(), folders.end());
        plans.push_back(std::move(plan));
    }
    return plans;
}

StagedPacks::StagedPacks(std::string file) : file_(std::move(file)) {}

StagedPacks::StagedPacks(StagedPacks&& other) noexcept
    : file_(std::move(other.file_)),
      staged_(std::move(other.staged_)),
      made_(std::move(other.made_)),
      committed_(other.committed_),
      kept_(other.kept_) {
    other.staged_.clear();
    other.made_.clear();
    other.committed_ = true;
}

StagedPacks::~StagedPacks() {
    if (kept_) return;
    for (const auto& p : staged_) {
        std::error_code ec;
        fs::remove_all(p, ec);
    }
    if (committed_) return;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
        std::error_code ec;
        fs::remove(*it, ec);  // only if empty
    }
}

void StagedPacks::making(const fs::path& folder) {
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    made_.insert(made_.end(), missing.rbegin(), missing.rend());
}

namespace {

// A file to write, and where.
struct Job {
    const PlannedFile* file;
    fs::path target;
};

// Makes each plan's staging folder, and the folders in it, on this thread;
// returns the files to write into them.
std::vector<Job> make_staging_folders(const std::vector<PackPlan>& plans, StagedPacks& staged) {
    std::vector<Job> jobs;
    for (const auto& plan : plans) {
        const fs::path& kind_folder = plan.kind_folder;
        staged.making(kind_folder);
        make_folders(kind_folder, [&] { return kind_folder.string(); });
        const fs::path temporary = kind_folder / own_name(kStaging);
        // Another import that was refused may have just removed the empty
        // kind folder (or the folders above it) it had made: made again.
        for (int attempt = 0; attempt < 10 && ::mkdir(temporary.c_str(), 0755) != 0 && errno == ENOENT; ++attempt) {
            make_folders(kind_folder, [&] { return kind_folder.string(); });
        }
        std::error_code made;
        if (!fs::is_directory(temporary, made) && ::mkdir(temporary.c_str(), 0755) != 0) {
            const int error = errno;
            refuse(staged.file() + ": cannot unpack " + quoted(shown(plan.name)) + " into " + kind_folder.string() +
                       ": " + std::strerror(error),
                   error);
        }
        staged.add_staging(temporary);
        for (const auto& folder : plan.folders) {
            // The staging folder is new and ours: each folder is made once.
            if (::mkdir((temporary / folder).c_str(), 0755) != 0) {
                const int error = errno;
                refuse(staged.file() + ": cannot create the folder " + shown(folder) + " of " +
                           quoted(shown(plan.name)) + " in " + kind_folder.string() + ": " + std::strerror(error),
                       error);
            }
        }
        for (const auto& file : plan.files) jobs.push_back(Job{&file, temporary / file.path});
    }
    return jobs;
}

// Jobs [begin, end): neighbours in the archive, so that a thread reads on
// where it left off.
struct Run {
    std::size_t begin, end;
};

// The jobs in runs of neighbours in one folder (at most 32 files or about
// 1 MiB), taken folder by folder in turn: files made in one folder at the
// same time wait for each other (the folder is locked while an entry is
// added to it), files in different folders do not.
std::vector<Run> runs_by_folder(const std::vector<Job>& jobs) {
    std::vector<std::vector<Run>> by_folder;
    std::map<fs::path, std::size_t> folder_index;
    std::uint64_t bytes = 0;  // in the run being added to
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const auto [it, fresh] = folder_index.emplace(jobs[i].target.parent_path(), by_folder.size());
        if (fresh) by_folder.emplace_back();
        auto& runs = by_folder[it->second];
        if (runs.empty() || runs.back().end != i || bytes >= (std::uint64_t{1} << 20) ||
            runs.back().end - runs.back().begin >= 32) {
            runs.push_back(Run{i, i});
            bytes = 0;
        }
        runs.back().end = i + 1;
        bytes += jobs[i].file->size;
    }
    std::vector<Run> runs;
    for (std::size_t round = 0, left = by_folder.size(); left > 0; ++round) {
        left = 0;
        for (const auto& folder_runs : by_folder) {
            if (round < folder_runs.size()) runs.push_back(folder_runs[round]);
            left += round + 1 < folder_runs.size() ? 1 : 0;
        }
    }
    return runs;
}

// Writes every job, on this thread and `workers` - 1 more. The first failure
// stops the others; of the failures met, the earliest file's is raised.
void write_files(const OpenedPackage& package, const std::vector<Job>& jobs, unsigned workers,
                 const std::atomic<bool>* stop) {
    const std::vector<Run> runs = runs_by_folder(jobs);
    std::atomic<std::size_t> next_run{0};
    std::atomic<bool> abandon{false};
    std::mutex failure_mutex;
    std::size_t failed_job = jobs.size();
    std::exception_ptr failure;
    const auto unpack = [&] {
        std::size_t job = 0;
        try {
            Unpacker unpacker(package);
            for (std::size_t run; !abandon && (run = next_run++) < runs.size();) {
                for (job = runs[run].begin; job < runs[run].end; ++job) {
                    unpacker.write(*jobs[job].file, jobs[job].target, stop, abandon);
                }
            }
        } catch (const Abandoned&) {
        } catch (...) {
            const std::lock_guard lock(failure_mutex);
            if (failure == nullptr || job < failed_job) {
                failed_job = job;
                failure = std::current_exception();
            }
            abandon = true;
        }
    };
    {
        std::vector<std::jthread> helpers;  // joined before `failure` is looked at
        for (unsigned i = 1; i < std::min<std::size_t>(workers, runs.size()); ++i) {
            try {
                helpers.emplace_back(unpack);
            } catch (const std::system_error&) {
                break;  // no more threads to be had: fewer do the work
            }
        }
        unpack();
    }
    if (failure != nullptr) std::rethrow_exception(failure);
}

// Every file and folder on disk before the packs take their final names, so
// that a crash after the rename never shows a pack with empty files. One
// flush of each file system for all of them: a flush per file or folder
// waits for the disk's cache once each, which made an import of 760 files
// seven times as slow as `unzip`. It also writes what other programs left
// unwritten on that disk.
void flush_staged(const StagedPacks& staged) {
    std::set<dev_t> flushed;
    for (const auto& folder : staged.folders()) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0 && !flushed.insert(st.st_dev).second) continue;  // that disk is done
        // By the kind folder: the staging folder's name means nothing to a user.
        flush(folder.parent_path(), staged.file(), Flush::FileSystem);
    }
}

}  // namespace

StagedPacks extract_to_staging(const OpenedPackage& package, const std::vector<PackPlan>& plans,
                               const std::atomic<bool>* stop, unsigned workers) {
    StagedPacks staged(package.file);
    const std::vector<Job> jobs = make_staging_folders(plans, staged);
    write_files(package, jobs, workers == 0 ? workers_for(plans) : workers, stop);
    flush_staged(staged);
    return staged;
}

std::optional<InstalledPack> installed_pack_at(const fs::path& folder) { return read_installed(folder); }

// Every move is named in the journal, flushed, before the first is made;
// where the file system can, a replaced pack changes places with its
// successor in one step, elsewhere it waits aside until the new one is in.
// A failure undoes the moves made; one that cannot be undone either (a disk
// gone read-only) leaves the journal and every copy it names for the next
// start, so that the older version is never lost.
std::vector<fs::path> commit_packs(StagedPacks& staged, const std::vector<Pack>& packs,
                                   const std::vector<std::optional<InstalledPack>>& replaced, const fs::path& games,
                                   const std::atomic<bool>* stop) {
    if (stop != nullptr && *stop) refuse(staged.file() + ": the import was stopped");
    const auto& folders = staged.folders();
    std::vector<JournalPack> moves;
    std::set<fs::path> taken;  // places given to packs of this add-on
    std::vector<fs::path> places(packs.size());
    for (std::size_t i = 0; i < packs.size(); ++i) {
        // Of an add-on left unfinished, a pack there already at this version
        // is whole: it stays, and only the missing ones move in.
        if (replaced[i] && replaced[i]->version == packs[i].version) {
            places[i] = replaced[i]->folder;
            continue;
        }
        const fs::path category = games / folder_of(packs[i].kind);
        JournalPack m;
        m.name = shown(packs[i].name);
        m.uuid = packs[i].uuid;
        m.version = packs[i].version;
        m.staged = folders[i];
        const bool same_kind = replaced[i] && replaced[i]->folder.parent_path() == category;
        if (replaced[i]) {
            m.old_place = replaced[i]->folder;
            m.backup = m.old_place.parent_path() / own_name(kReplaced, "-" + m.old_place.filename().string());
        }
        // A new pack never takes over another pack's folder.
        fs::path place = same_kind ? replaced[i]->folder : category / packs[i].folder_name;
        std::error_code ec;
        for (int n = 1; !same_kind && (fs::exists(fs::symlink_status(place, ec)) || taken.contains(place)); ++n) {
            place = category / (packs[i].folder_name + " (" + std::to_string(n) + ")");
        }
        taken.insert(place);
        m.place = place;
        places[i] = place;
        moves.push_back(std::move(m));
    }
    const InstallJournal journal(games.parent_path().parent_path(), games);
    journal.begin(moves, staged.file());
    try {
        journal.forward(moves, staged.file());
        journal.finish(moves, staged.file());
    } catch (const Refusal& failed) {
        try {
            journal.back(moves, staged.file());
            journal.finish(moves, staged.file());
        } catch (const Refusal&) {
            staged.keep();
            throw Refusal(std::string(failed.what()) +
                              " (the packs stay as they are until the next start finishes or undoes the install)",
                          failed.kind);
        }
        throw;
    }
    InstallJournal::tidy(moves);
    staged.committed();
    return places;
}

}  // namespace pack_import

std::optional<std::string> manifest_refusal(const std::string& text, const std::string& where) {
    try {
        std::set<std::string> uuids;
        pack_import::check_manifest(text, where, uuids);
        return std::nullopt;
    } catch (const pack_import::Refusal& r) {
        return r.what();
    }
}

PackImporter::PackImporter(std::filesystem::path minecraft_root, ImportLimits limits)
    : root_(std::move(minecraft_root)), limits_(limits) {}

std::filesystem::path PackImporter::games_folder() const { return root_ / "games" / "com.mojang"; }

ImportResult PackImporter::import(const std::filesystem::path& package, const std::atomic<bool>* stop,
                                  const std::function<void()>& waiting, const std::string& language) const {
    using namespace pack_import;
    ImportResult result;
    try {
        // Every entry and manifest is checked before anything is written,
        // and a duplicate is refused before anything is unpacked; the check
        // is made again, under the lock, right before the packs go into place.
        const OpenedPackage opened = open_package(package, limits_);
        const std::vector<Pack> packs = read_packs(opened, language);
        const std::filesystem::path games = games_folder();
        const InstallJournal journal(root_, games);
        // An install cut short is finished or undone before the folders are
        // read: it decides what is there.
        if (fs::exists(fs::symlink_status(journal.file()))) {
            const MinecraftLock lock(root_, limits_, waiting, stop);
            journal.recover();
        }
        packs_replaced(packs, games);
        StagedPacks staged = extract_to_staging(opened, plan_unpacking(opened, packs, games), stop);
        const MinecraftLock lock(root_, limits_, waiting, stop);
        journal.recover();
        commit_packs(staged, packs, packs_replaced(packs, games), games, stop);
        result.ok = true;
        for (const auto& pack : packs) {
            result.pack_names.push_back(pack.name);
            result.shown_names.push_back(pack.shown_name);
        }
    } catch (const Refusal& r) {
        result.reason = r.what();
        result.kind = r.kind;
        result.pack_names = r.pack_names;
    } catch (const std::exception& e) {
        result.reason = shown(package.filename().string()) + ": " + e.what();
    }
    return result;
}

std::vector<std::string> PackImporter::sweep() const {
    using namespace pack_import;
    std::vector<std::string> done;
    try {
        const fs::path games = games_folder();
        // First the journal: the staging folders and older versions it
        // names are copies of packs, not leftovers. While it cannot be
        // finished nothing else is touched.
        const InstallJournal journal(root_, games);
        if (fs::exists(fs::symlink_status(journal.file()))) {
            MinecraftLock lock(root_, limits_);
            for (auto& line : journal.recover()) done.push_back(std::move(line));
        }
        // A journal's own write cut short.
        for (auto& line : sweep_temporaries(root_)) done.push_back(std::move(line));
        if (!fs::is_directory(games)) return done;
        MinecraftLock lock(root_, limits_);
        for (auto& line : journal.recover()) done.push_back(std::move(line));
        for (auto c : kKinds) {
            const fs::path category = games / folder_of(c);
            std::error_code ec;
            for (fs::directory_iterator it(category, ec), end; !ec && it != end; it.increment(ec)) {
                const std::string name = it->path().filename().string();
                const auto staging = parse_own_name(name, kStaging);
                const auto replaced = parse_own_name(name, kReplaced);
                if (staging && staging->tail.empty() && !alive(staging->pid)) {
                    std::error_code removed;
                    fs::remove_all(it->path(), removed);
                    done.push_back((removed ? "Cannot remove the unfinished import " : "Removed the unfinished import ") +
                                   it->path().string() + (removed ? ": " + removed.message() : ""));
                } else if (replaced && replaced->tail.size() > 1 && replaced->tail.front() == '-' &&
                           replaced->tail != "-." && replaced->tail != "-.." && !alive(replaced->pid)) {
                    // ".emberleaf-replaced-<pid>-<16 hex>-<folder>"
                    const std::string folder = replaced->tail.substr(1);
                    const fs::path place = category / folder;
                    std::error_code moved;
                    if (!fs::exists(fs::symlink_status(place))) {
                        fs::rename(it->path(), place, moved);
                        done.push_back((moved ? "Cannot restore " : "Restored ") + place.string() +
                                       ", whose successor never landed" + (moved ? ": " + moved.message() : ""));
                    } else {
                        fs::remove_all(it->path(), moved);
                        done.push_back((moved ? "Cannot remove the replaced copy " : "Removed the replaced copy ") +
                                       it->path().string() + (moved ? ": " + moved.message() : ""));
                    }
                }
            }
        }
    } catch (const Refusal& r) {
        done.push_back(r.what());
    } catch (const std::exception& e) {
        done.push_back(std::string("Cannot tidy the Minecraft folder: ") + e.what());
    }
    return done;
}

}  // namespace hosts::local
