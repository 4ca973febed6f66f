#include "hosts/local/pack_importer.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "hosts/local/atomic_file.hpp"

namespace hosts::local {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Version = std::array<std::int64_t, 3>;

// A refusal: its text is the reason the user reads after "Import failed: ".
struct Refused {
    std::string reason;
};

[[noreturn]] void refuse(std::string reason) { throw Refused{std::move(reason)}; }

enum class Category { Behavior, Resource, Skin };

const char* folder_of(Category c) {
    switch (c) {
        case Category::Behavior: return "behavior_packs";
        case Category::Resource: return "resource_packs";
        case Category::Skin: return "skin_packs";
    }
    return "behavior_packs";
}

std::string version_text(const Version& v) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]);
}

std::string quoted(const std::string& name) { return "\xE2\x80\x9C" + name + "\xE2\x80\x9D"; }

// Owns an open archive.
struct Archive {
    zip_t* zip = nullptr;
    ~Archive() {
        if (zip != nullptr) zip_discard(zip);
    }
};

struct Entry {
    zip_uint64_t index;
    std::string name;  // normalised: '/' separators, no "." segments
    bool folder;
    zip_uint64_t size;
};

struct Pack {
    std::string prefix;       // "" for an .mcpack, "<folder>/" in an .mcaddon
    std::string folder_name;  // the folder it gets below its category
    std::string name;         // header name
    std::string uuid;
    Version version{};
    Category category = Category::Behavior;
};

// What an existing pack folder holds.
struct Installed {
    fs::path folder;
    std::string uuid;
    Version version{};
};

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

std::optional<Version> parse_version(const Json& v) {
    Version out{};
    if (v.is_array()) {
        if (v.size() != 3) return std::nullopt;
        for (std::size_t i = 0; i < 3; ++i) {
            if (!v[i].is_number_integer() || v[i].get<std::int64_t>() < 0) return std::nullopt;
            out[i] = v[i].get<std::int64_t>();
        }
        return out;
    }
    if (v.is_string()) {  // "1.2.3", as newer manifests write it
        std::istringstream in(v.get<std::string>());
        char dot1 = 0;
        char dot2 = 0;
        if (!(in >> out[0] >> dot1 >> out[1] >> dot2 >> out[2]) || dot1 != '.' || dot2 != '.') return std::nullopt;
        if (out[0] < 0 || out[1] < 0 || out[2] < 0) return std::nullopt;
        const int next = in.peek();
        if (next != EOF && next != '-' && next != '+') return std::nullopt;
        return out;
    }
    return std::nullopt;
}

// Keeps a folder name to letters, digits and a few safe marks.
std::string safe_folder_name(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == ' ' || c == '_' || c == '-' || c == '.' || c == '(' || c == ')') {
            out += static_cast<char>(c);
        } else if (c >= 0x80) {
            out += static_cast<char>(c);  // UTF-8 letters stay as they are
        } else {
            out += '_';
        }
        if (out.size() >= 80) break;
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

std::string zip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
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

std::string read_entry(zip_t* zip, const Entry& e, const std::string& file) {
    if (e.size > (1U << 20)) refuse(file + ": " + e.name + " is larger than 1 MiB");
    zip_file_t* f = zip_fopen_index(zip, e.index, 0);
    if (f == nullptr) refuse(file + ": cannot read " + e.name + " (" + zip_strerror(zip) + ")");
    std::string text(e.size, '\0');
    const zip_int64_t n = zip_fread(f, text.data(), text.size());
    std::string error = n < 0 ? zip_file_strerror(f) : "";
    zip_fclose(f);
    if (n < 0 || static_cast<zip_uint64_t>(n) != e.size) {
        refuse(file + ": cannot read " + e.name + (error.empty() ? "" : " (" + error + ")"));
    }
    return text;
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
    } catch (const Json::parse_error& e) {
        std::string what = e.what();
        const auto cut = what.find("parse error");
        refuse(where + " is not valid JSON: " + (cut == std::string::npos ? what : what.substr(cut)));
    }
    if (!m.is_object()) refuse(where + " is not a JSON object");
    if (!m.contains("format_version") || !m["format_version"].is_number_integer() ||
        m["format_version"].get<int>() < 1 || m["format_version"].get<int>() > 3) {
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
    std::optional<Category> category;
    for (const auto& module : m["modules"]) {
        if (!module.is_object() || !module.contains("type") || !module["type"].is_string()) {
            refuse(where + ": a module has no type");
        }
        const std::string type = module["type"].get<std::string>();
        Category c;
        if (type == "data" || type == "script" || type == "javascript") {
            c = Category::Behavior;
        } else if (type == "resources") {
            c = Category::Resource;
        } else if (type == "skin_pack") {
            c = Category::Skin;
        } else {
            refuse(where + ": the module type \"" + type + "\" is not supported");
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
    pack.category = *category;
    // Skin packs run on any engine; the other kinds must say which they need.
    if (pack.category != Category::Skin &&
        (!h.contains("min_engine_version") || !parse_version(h["min_engine_version"]))) {
        refuse(where + ": header.min_engine_version must be three numbers");
    }
    return pack;
}

std::optional<Installed> read_installed(const fs::path& folder) {
    std::ifstream in(folder / "manifest.json", std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    const Json m = Json::parse(text.str(), nullptr, false, true);
    if (!m.is_object() || !m.contains("header") || !m["header"].is_object()) return std::nullopt;
    const Json& h = m["header"];
    if (!h.contains("uuid") || !h["uuid"].is_string()) return std::nullopt;
    const auto version = h.contains("version") ? parse_version(h["version"]) : std::nullopt;
    if (!version) return std::nullopt;
    return Installed{folder, lower(h["uuid"].get<std::string>()), *version};
}

// Every pack already imported, by UUID.
std::map<std::string, Installed> installed_packs(const fs::path& games) {
    std::map<std::string, Installed> found;
    for (auto c : {Category::Behavior, Category::Resource, Category::Skin}) {
        std::error_code ec;
        for (fs::directory_iterator it(games / folder_of(c), ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_directory(ec) || it->path().filename().string().starts_with(".")) continue;
            if (auto pack = read_installed(it->path())) found.emplace(pack->uuid, std::move(*pack));
        }
    }
    return found;
}

void make_folders(const fs::path& folder, const std::string& file) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) refuse("cannot create " + folder.string() + " for " + file + ": " + ec.message());
}

void extract_file(zip_t* zip, const Entry& e, const fs::path& target, const std::string& file,
                  const std::atomic<bool>* stop, std::vector<char>& buffer) {
    zip_file_t* f = zip_fopen_index(zip, e.index, 0);
    if (f == nullptr) refuse(file + ": cannot read " + e.name + " (" + zip_strerror(zip) + ")");
    struct Closer {
        zip_file_t* f;
        int fd = -1;
        ~Closer() {
            zip_fclose(f);
            if (fd >= 0) ::close(fd);
        }
    } closer{f};
    closer.fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (closer.fd < 0) refuse(describe_errno("cannot write", target, errno));
    zip_uint64_t total = 0;
    for (;;) {
        if (stop != nullptr && *stop) refuse("the import was stopped");
        const zip_int64_t n = zip_fread(f, buffer.data(), buffer.size());
        if (n < 0) refuse(file + ": " + e.name + " is damaged (" + zip_file_strerror(f) + ")");
        if (n == 0) break;
        total += static_cast<zip_uint64_t>(n);
        // The sizes were checked against the limits; an entry that unpacks to
        // more than it declared is lying about them.
        if (total > e.size) refuse(file + ": " + e.name + " unpacks to more than its declared size");
        std::size_t written = 0;
        while (written < static_cast<std::size_t>(n)) {
            const ssize_t w = ::write(closer.fd, buffer.data() + written, static_cast<std::size_t>(n) - written);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) refuse(describe_errno("cannot write", target, w < 0 ? errno : ENOSPC));
            written += static_cast<std::size_t>(w);
        }
    }
    if (total != e.size) refuse(file + ": " + e.name + " is shorter than its declared size");
    const int fd = closer.fd;
    closer.fd = -1;
    if (::close(fd) != 0) refuse(describe_errno("cannot write", target, errno));
}

// Removes what an unfinished import made.
struct Cleanup {
    std::vector<fs::path> remove;
    ~Cleanup() {
        for (const auto& p : remove) {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
    }
};

}  // namespace

std::optional<std::string> manifest_refusal(const std::string& text, const std::string& where) {
    try {
        std::set<std::string> uuids;
        check_manifest(text, where, uuids);
        return std::nullopt;
    } catch (const Refused& r) {
        return r.reason;
    }
}

PackImporter::PackImporter(std::filesystem::path minecraft_root, ImportLimits limits)
    : root_(std::move(minecraft_root)), limits_(limits) {}

std::filesystem::path PackImporter::games_folder() const { return root_ / "games" / "com.mojang"; }

ImportResult PackImporter::import(const std::filesystem::path& package, const std::atomic<bool>* stop) const {
    ImportResult result;
    const std::string file = package.filename().string();
    try {
        const std::string extension = lower(package.extension().string());
        if (extension != ".mcpack" && extension != ".mcaddon") {
            refuse(file + " is neither an .mcpack nor an .mcaddon");
        }
        int code = 0;
        Archive archive;
        archive.zip = zip_open(package.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
        if (archive.zip == nullptr && code == ZIP_ER_EXISTS) refuse(file + " has two entries of the same name");
        if (archive.zip == nullptr) refuse(file + " is not a readable zip archive: " + zip_error_text(code));
        zip_t* zip = archive.zip;

        const zip_int64_t count = zip_get_num_entries(zip, 0);
        if (count < 0) refuse(file + " is not a readable zip archive");
        if (static_cast<zip_uint64_t>(count) > limits_.max_entries) {
            refuse(file + " has more than " + std::to_string(limits_.max_entries) + " entries");
        }

        // Every entry is checked before anything is written.
        std::vector<Entry> entries;
        std::set<std::string> names;
        zip_uint64_t unpacked = 0;
        zip_uint64_t packed = 0;
        constexpr zip_uint64_t kRatioFloor = zip_uint64_t{1} << 20;
        for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(zip, i, ZIP_FL_ENC_GUESS, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) {
                refuse(file + ": entry " + std::to_string(i) + " cannot be read (" + zip_strerror(zip) + ")");
            }
            zip_uint8_t system = 0;
            zip_uint32_t attributes = 0;
            if (zip_file_get_external_attributes(zip, i, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX &&
                ((attributes >> 16) & S_IFMT) == S_IFLNK) {
                refuse(file + " has a symbolic link: " + st.name);
            }
            if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) {
                refuse(file + " has an encrypted entry: " + st.name);
            }
            const std::string name = normalise(file, st.name, std::strlen(st.name));
            if (name.empty()) continue;
            const bool folder = name.back() == '/';
            const std::string key = folder ? name.substr(0, name.size() - 1) : name;
            if (!names.insert(key).second) refuse(file + " has the entry " + key + " twice");
            if (!folder) {
                unpacked += st.size;
                packed += st.comp_size;
                if (unpacked > limits_.max_unpacked_bytes) {
                    refuse(file + " unpacks to more than " + std::to_string(limits_.max_unpacked_bytes >> 20) + " MiB");
                }
                if (st.size >= kRatioFloor &&
                    static_cast<double>(st.size) > limits_.max_ratio * static_cast<double>(st.comp_size)) {
                    refuse(file + ": " + key + " is compressed more than " +
                           std::to_string(static_cast<int>(limits_.max_ratio)) + " to 1");
                }
            }
            entries.push_back(Entry{i, name, folder, folder ? 0 : st.size});
        }
        if (unpacked >= kRatioFloor && static_cast<double>(unpacked) > limits_.max_ratio * static_cast<double>(packed)) {
            refuse(file + " is compressed more than " + std::to_string(static_cast<int>(limits_.max_ratio)) + " to 1");
        }
        // A file must not also be used as a folder of another entry.
        for (const auto& e : entries) {
            for (std::size_t slash = e.name.find('/'); slash != std::string::npos && slash + 1 < e.name.size();
                 slash = e.name.find('/', slash + 1)) {
                const std::string parent = e.name.substr(0, slash);
                if (names.contains(parent)) {
                    const bool parent_is_folder = std::any_of(entries.begin(), entries.end(), [&](const Entry& o) {
                        return o.folder && o.name == parent + "/";
                    });
                    if (!parent_is_folder) refuse(file + " has the entry " + parent + " as a file and as a folder");
                }
            }
        }

        // The packs it holds.
        std::vector<Pack> packs;
        std::set<std::string> uuids;
        const auto find = [&](const std::string& name) -> const Entry* {
            for (const auto& e : entries)
                if (!e.folder && e.name == name) return &e;
            return nullptr;
        };
        // A header name may be a key of the pack's language file.
        const auto name_in_english = [&](Pack& pack) {
            if (const Entry* lang = find(pack.prefix + "texts/en_US.lang")) {
                if (auto name = localised(read_entry(zip, *lang, file), pack.name)) pack.name = *name;
            }
        };
        if (extension == ".mcpack") {
            const Entry* manifest = find("manifest.json");
            if (manifest == nullptr) refuse(file + " has no manifest.json at its root");
            Pack pack = check_manifest(read_entry(zip, *manifest, file), file + ": manifest.json", uuids);
            name_in_english(pack);
            pack.folder_name = safe_folder_name(pack.name);
            packs.push_back(std::move(pack));
        } else {
            std::set<std::string> tops;
            for (const auto& e : entries) {
                const auto slash = e.name.find('/');
                if (slash != std::string::npos && slash + 1 < e.name.size()) tops.insert(e.name.substr(0, slash));
            }
            for (const auto& top : tops) {
                if (top == "__MACOSX") continue;  // archivers' side files, never a pack
                const Entry* manifest = find(top + "/manifest.json");
                if (manifest == nullptr) refuse(file + ": the folder " + top + " has no manifest.json");
                Pack pack = check_manifest(read_entry(zip, *manifest, file), file + ": " + top + "/manifest.json", uuids);
                pack.prefix = top + "/";
                name_in_english(pack);
                pack.folder_name = safe_folder_name(top);
                packs.push_back(std::move(pack));
            }
            if (packs.empty()) refuse(file + " holds no pack folder");
        }

        // Duplicates: the same UUID with the same or a higher version stays.
        const fs::path games = games_folder();
        const auto installed = installed_packs(games);
        std::vector<std::optional<Installed>> replaced;
        for (const auto& pack : packs) {
            const auto it = installed.find(pack.uuid);
            if (it != installed.end() && it->second.version >= pack.version) {
                refuse("Duplicate pack: " + quoted(pack.name) + " " + version_text(it->second.version) +
                       " is already imported");
            }
            replaced.push_back(it == installed.end() ? std::nullopt : std::optional<Installed>(it->second));
        }

        // Unpack each pack into a hidden folder beside its final place.
        Cleanup cleanup;
        std::vector<fs::path> staged;
        std::vector<char> buffer(std::size_t{256} << 10);
        for (const auto& pack : packs) {
            const fs::path category = games / folder_of(pack.category);
            make_folders(category, file);
            const fs::path temporary = category / (".import-" + random_suffix());
            if (::mkdir(temporary.c_str(), 0755) != 0) refuse(describe_errno("cannot create", temporary, errno));
            cleanup.remove.push_back(temporary);
            staged.push_back(temporary);
            for (const auto& e : entries) {
                if (!e.name.starts_with(pack.prefix)) continue;
                const std::string inner = e.name.substr(pack.prefix.size());
                if (inner.empty()) continue;
                const fs::path target = temporary / inner;
                if (e.folder) {
                    make_folders(target, file);
                } else {
                    make_folders(target.parent_path(), file);
                    extract_file(zip, e, target, file, stop, buffer);
                }
            }
        }

        // Put each in place; on any failure undo the ones already moved.
        struct Moved {
            fs::path final_place;
            fs::path old_place;  // the older version it replaces, if any,
            fs::path backup;     // and where that waits until all are in place
        };
        std::vector<Moved> moved;
        auto undo = [&] {
            for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
                std::error_code ec;
                fs::remove_all(it->final_place, ec);
                if (!it->backup.empty()) fs::rename(it->backup, it->old_place, ec);
            }
        };
        try {
            for (std::size_t i = 0; i < packs.size(); ++i) {
                if (stop != nullptr && *stop) refuse("the import was stopped");
                const fs::path category = games / folder_of(packs[i].category);
                Moved m;
                std::error_code ec;
                if (replaced[i]) {
                    m.old_place = replaced[i]->folder;
                    m.backup = m.old_place.parent_path() / (".replaced-" + random_suffix());
                    fs::rename(m.old_place, m.backup, ec);
                    if (ec) refuse("cannot replace " + m.old_place.string() + ": " + ec.message());
                    moved.push_back(m);  // from here on, undo puts the old one back
                }
                // The older version's folder is free now; a new pack never takes
                // over another pack's folder.
                fs::path place = replaced[i] && replaced[i]->folder.parent_path() == category ? replaced[i]->folder
                                                                                            : category / packs[i].folder_name;
                for (int n = 1; fs::exists(fs::symlink_status(place)); ++n) {
                    place = category / (packs[i].folder_name + " (" + std::to_string(n) + ")");
                }
                fs::rename(staged[i], place, ec);
                if (ec) refuse("cannot move the pack into " + place.string() + ": " + ec.message());
                if (replaced[i]) {
                    moved.back().final_place = place;
                } else {
                    m.final_place = place;
                    moved.push_back(m);
                }
            }
        } catch (...) {
            undo();
            throw;
        }
        for (const auto& m : moved) {
            std::error_code ec;
            if (!m.backup.empty()) fs::remove_all(m.backup, ec);
        }
        result.ok = true;
        for (const auto& pack : packs) result.pack_names.push_back(pack.name);
    } catch (const Refused& r) {
        result.ok = false;
        result.reason = r.reason;
    } catch (const std::exception& e) {
        result.ok = false;
        result.reason = file + ": " + e.what();
    }
    return result;
}

}  // namespace hosts::local
