// Validate: the packs a package holds, each manifest checked, their names
// in the languages asked for; and what Minecraft has of them already.

#include "hosts/local/pack_import_parts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "hosts/local/atomic_file.hpp"
#include "hosts/local/install_journal.hpp"
#include "hosts/local/open_file.hpp"

namespace hosts::local {
namespace pack_import {

namespace fs = std::filesystem;

using Json = nlohmann::json;

namespace {

std::string version_text(const Version& v) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]);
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

}  // namespace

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

std::optional<InstalledPack> installed_pack_at(const fs::path& folder) { return read_installed(folder); }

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

}  // namespace hosts::local
