// The import as a whole: its phases in turn (pack_import_<phase>.cpp), the
// checks against what is there made again under the Minecraft folder's lock
// right before the packs go into place; and the sweep of what an import
// that died left.

#include "hosts/local/pack_importer.hpp"

#include "hosts/local/pack_import_parts.hpp"

#include <sys/file.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <limits>
#include <thread>

#include "hosts/local/atomic_file.hpp"
#include "hosts/local/install_journal.hpp"
#include "hosts/local/open_file.hpp"

namespace hosts::local {
namespace pack_import {

namespace fs = std::filesystem;

const char* folder_of(PackKind kind) {
    switch (kind) {
        case PackKind::Behavior: return "behavior_packs";
        case PackKind::Resource: return "resource_packs";
        case PackKind::Skin: return "skin_packs";
    }
    return "behavior_packs";
}

namespace {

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

}  // namespace pack_import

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
