#include "hosts/local/install_journal.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "hosts/local/atomic_file.hpp"
#include "hosts/local/open_file.hpp"

namespace hosts::local::pack_import {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr const char* kJournalName = ".emberleaf-import.journal";
constexpr off_t kLargestJournal = off_t{1} << 20;

std::string quoted(const std::string& name) { return "\xE2\x80\x9C" + name + "\xE2\x80\x9D"; }

[[noreturn]] void refuse(const std::string& reason, int error) { throw Refusal(reason, failure_kind(error)); }

bool there(const fs::path& p) {
    struct stat st {};
    return !p.empty() && ::lstat(p.c_str(), &st) == 0;
}

bool holds_new(const fs::path& folder, const JournalPack& pack) {
    if (!there(folder)) return false;
    const auto there = installed_pack_at(folder);
    return there && there->uuid == pack.uuid && there->version == pack.version;
}

// The folder a message names: the kind folder, never a staging folder.
std::string where(const JournalPack& pack) { return pack.place.parent_path().string(); }

void move(const fs::path& from, const fs::path& to, const JournalPack& pack, const std::string& package,
          const char* what) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        refuse(package + ": cannot " + what + " " + quoted(pack.name) + " in " + where(pack) + ": " +
                   std::strerror(error),
               error);
    }
}

// Exchanges two folders in one step; false when the file system cannot.
bool exchange(const fs::path& a, const fs::path& b, const JournalPack& pack, const std::string& package) {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) return false;
    const int error = errno;
    refuse(package + ": cannot replace " + quoted(pack.name) + " in " + where(pack) + ": " + std::strerror(error),
           error);
}

// A path from the file: "<kind folder>/<one name>", nothing that leaves it.
std::optional<fs::path> inside(const fs::path& games, const Json& value) {
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    if (text.empty()) return fs::path{};
    const auto slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::string kind = text.substr(0, slash);
    const std::string name = text.substr(slash + 1);
    if (kind != "behavior_packs" && kind != "resource_packs" && kind != "skin_packs") return std::nullopt;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return std::nullopt;
    return games / kind / name;
}

std::string in_games(const fs::path& games, const fs::path& p) {
    return p.empty() ? std::string() : p.lexically_relative(games).string();
}

}  // namespace

InstallJournal::InstallJournal(fs::path root, fs::path games) : root_(std::move(root)), games_(std::move(games)) {}

fs::path InstallJournal::file() const { return root_ / kJournalName; }

void InstallJournal::begin(const std::vector<JournalPack>& packs, const std::string& package) const {
    Json list = Json::array();
    for (const auto& p : packs) {
        Json e = Json::object();
        e["name"] = p.name;
        e["uuid"] = p.uuid;
        e["version"] = Json::array({p.version[0], p.version[1], p.version[2]});
        e["staged"] = in_games(games_, p.staged);
        e["place"] = in_games(games_, p.place);
        e["old_place"] = in_games(games_, p.old_place);
        e["backup"] = in_games(games_, p.backup);
        list.push_back(std::move(e));
    }
    Json whole = Json::object();
    whole["packs"] = std::move(list);
    const std::string text = whole.dump(1);
    try {
        write_file_atomically(file(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    } catch (const platform::Error& e) {
        // Nothing has moved yet: a journal that took its name but may not
        // last names only moves that were never made.
        ::unlink(file().c_str());
        throw Refusal(package + ": " + e.what(), e.kind());
    }
}

void InstallJournal::forward(const std::vector<JournalPack>& packs, const std::string& package) const {
    for (const auto& p : packs) {
        const bool moved_aside_elsewhere = !p.old_place.empty() && p.old_place != p.place;
        // An older version in another kind folder goes aside first: two
        // packs of one UUID are never both in place.
        if (moved_aside_elsewhere && there(p.old_place) && !there(p.backup)) {
            move(p.old_place, p.backup, p, package, "replace");
        }
        if (holds_new(p.place, p)) continue;
        if (there(p.place)) {
            if (p.old_place != p.place) {
                refuse(package + ": cannot put " + quoted(p.name) + " into " + where(p) + ": " +
                           p.place.filename().string() + " is in the way",
                       EEXIST);
            }
            if (exchange(p.staged, p.place, p, package)) continue;
            move(p.place, p.backup, p, package, "replace");
        }
        move(p.staged, p.place, p, package, "put");
    }
}

void InstallJournal::back(const std::vector<JournalPack>& packs, const std::string& package) const {
    for (auto it = packs.rbegin(); it != packs.rend(); ++it) {
        const JournalPack& p = *it;
        if (holds_new(p.place, p)) {
            // After an exchange the staging folder holds the older version.
            if (there(p.staged)) {
                if (!exchange(p.staged, p.place, p, package)) {
                    refuse(package + ": cannot put back the older " + quoted(p.name) + " in " + where(p) +
                               ": the folder cannot exchange names",
                           ENOTSUP);
                }
            } else {
                move(p.place, p.staged, p, package, "take back");
            }
        }
        if (!p.old_place.empty() && !there(p.old_place) && there(p.backup)) {
            move(p.backup, p.old_place, p, package, "put back the older");
        }
    }
}

void InstallJournal::finish(const std::vector<JournalPack>& packs, const std::string& package) const {
    std::set<fs::path> folders;
    for (const auto& p : packs) {
        for (const fs::path* path : {&p.staged, &p.place, &p.old_place, &p.backup})
            if (!path->empty()) folders.insert(path->parent_path());
    }
    // A kind folder made for this import is itself an entry of the games folder.
    folders.insert(games_);
    folders.insert(games_.parent_path());
    for (const auto& folder : folders) {
        if (!there(folder)) continue;
        if (const int error = flush_folder(folder); error != 0) {
            refuse(package + ": cannot flush " + folder.string() + ": " + std::strerror(error), error);
        }
    }
    if (::unlink(file().c_str()) != 0 && errno != ENOENT) {
        const int error = errno;
        refuse(describe_errno(package + ": cannot finish the install; cannot remove", file(), error), error);
    }
    // The moves are on disk already: should the removal be lost, the journal
    // found again names moves that are all made, and is removed then.
    flush_folder(root_);
}

void InstallJournal::tidy(const std::vector<JournalPack>& packs) {
    for (const auto& p : packs) {
        std::error_code ec;
        if (there(p.staged)) fs::remove_all(p.staged, ec);
        if (there(p.backup)) fs::remove_all(p.backup, ec);
    }
}

bool InstallJournal::can_go_forward(const std::vector<JournalPack>& packs) {
    for (const auto& p : packs)
        if (!holds_new(p.place, p) && !holds_new(p.staged, p)) return false;
    return true;
}

bool InstallJournal::can_go_back(const std::vector<JournalPack>& packs) {
    for (const auto& p : packs) {
        if (p.old_place.empty()) continue;
        const bool old_there = (there(p.old_place) && !holds_new(p.old_place, p)) || there(p.backup) ||
                               (there(p.staged) && !holds_new(p.staged, p));
        if (!old_there) return false;
    }
    return true;
}

std::optional<std::vector<JournalPack>> InstallJournal::read() const {
    const fs::path path = file();
    const auto cannot = [&](int error) -> std::optional<std::vector<JournalPack>> {
        refuse(describe_errno("Cannot read the record of an unfinished install", path, error), error);
    };
    std::string text;
    {
        const OpenFile f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (!f.valid()) {
            if (errno == ENOENT) return std::nullopt;
            return cannot(errno);
        }
        struct stat st {};
        if (::fstat(f.fd(), &st) != 0) return cannot(errno);
        if (!S_ISREG(st.st_mode) || st.st_size > kLargestJournal) return std::vector<JournalPack>{};
        text.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::read(f.fd(), text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return cannot(errno);
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        text.resize(done);
    }
    // Written whole or not at all: one that does not read as a journal names
    // nothing this importer wrote, and nothing is moved on its word.
    std::vector<JournalPack> packs;
    const Json j = Json::parse(text, nullptr, false);
    if (!j.is_object() || !j.contains("packs") || !j["packs"].is_array()) return packs;
    for (const auto& e : j["packs"]) {
        if (!e.is_object()) return std::vector<JournalPack>{};
        JournalPack p;
        const auto staged = inside(games_, e.value("staged", Json()));
        const auto place = inside(games_, e.value("place", Json()));
        const auto old_place = inside(games_, e.value("old_place", Json()));
        const auto backup = inside(games_, e.value("backup", Json()));
        const Json version = e.value("version", Json());
        if (!staged || !place || !old_place || !backup || staged->empty() || place->empty() ||
            old_place->empty() != backup->empty() || !e.value("uuid", Json()).is_string() || !version.is_array() ||
            version.size() != 3)
            return std::vector<JournalPack>{};
        for (std::size_t i = 0; i < 3; ++i) {
            if (!version[i].is_number_integer()) return std::vector<JournalPack>{};
            p.version[i] = version[i].get<std::int64_t>();
        }
        p.name = e.value("name", Json()).is_string() ? e["name"].get<std::string>() : place->filename().string();
        p.uuid = e["uuid"].get<std::string>();
        p.staged = *staged;
        p.place = *place;
        p.old_place = *old_place;
        p.backup = *backup;
        packs.push_back(std::move(p));
    }
    return packs;
}

std::vector<std::string> InstallJournal::recover() const {
    std::vector<std::string> done;
    const auto packs = read();
    if (!packs) return done;
    const std::string what = "an unfinished install";
    if (packs->empty()) {
        if (::unlink(file().c_str()) != 0 && errno != ENOENT) {
            const int error = errno;
            refuse(describe_errno("Cannot remove the damaged record of " + what, file(), error), error);
        }
        done.push_back("Removed the damaged record of " + what + " " + file().string());
        return done;
    }
    std::string names;
    for (const auto& p : *packs) names += (names.empty() ? "" : ", ") + quoted(p.name);
    // Forward where every new copy is whole: the install the user asked for
    // is then done. Back where a new copy is gone but every older one is there.
    if (can_go_forward(*packs)) {
        forward(*packs, what);
        finish(*packs, what);
        tidy(*packs);
        done.push_back("Finished an unfinished install of " + names);
    } else if (can_go_back(*packs)) {
        back(*packs, what);
        finish(*packs, what);
        tidy(*packs);
        done.push_back("Undid an unfinished install of " + names + ": a new copy was missing");
    } else {
        // Neither is whole any more (a pack folder removed by hand): what
        // is there stays as it is, and only the record goes.
        finish(*packs, what);
        done.push_back("Removed the record of an unfinished install of " + names +
                       ": neither every new nor every older pack is there");
    }
    return done;
}

}  // namespace hosts::local::pack_import
