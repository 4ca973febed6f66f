#pragma once
// The record that makes an add-on's moves into Minecraft's folders one step:
// before the first pack moves, a file in the Minecraft folder names every
// pack's staged copy, its place and where its older version waits, and is
// flushed; it is removed only once every move is on disk. An import that a
// kill, a crash or a failing disk cut short leaves it behind, and the next
// start (or the next import) finishes the moves, or undoes them, before
// anything else reads the folders. Only ever read and written under the
// importer's lock.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hosts/local/pack_importer.hpp"

namespace hosts::local::pack_import {

// One pack of the add-on. Paths are absolute here, relative to the games
// folder in the file.
struct JournalPack {
    std::string name;                  // the pack's header name, for messages
    std::string uuid;                  // of the new version
    Version version{};                 // of the new version
    std::filesystem::path staged;      // the new version, whole and flushed; after an exchange, the older one
    std::filesystem::path place;       // where the new version goes
    std::filesystem::path old_place;   // the older version's place, or empty
    std::filesystem::path backup;      // where the older version waits while the new one moves in
};

class InstallJournal {
public:
    // `root`: the Minecraft folder (the file's home); `games`: games/com.mojang.
    InstallJournal(std::filesystem::path root, std::filesystem::path games);

    std::filesystem::path file() const;

    // Written whole and flushed, with its folder; raises Refusal naming `package`.
    void begin(const std::vector<JournalPack>& packs, const std::string& package) const;

    // Every new version into its place, the older ones aside; each step is
    // skipped when already made, so a journal left behind can be run again.
    void forward(const std::vector<JournalPack>& packs, const std::string& package) const;
    // Every older version back, the new ones to their staging folders.
    void back(const std::vector<JournalPack>& packs, const std::string& package) const;
    // Flushes every folder the moves touched, then removes the journal: the
    // moves are done. Raises Refusal when a flush or the removal fails.
    void finish(const std::vector<JournalPack>& packs, const std::string& package) const;
    // Removes what is left over once finished: the older versions after a
    // roll forward, the new ones after a roll back. Best effort.
    static void tidy(const std::vector<JournalPack>& packs);

    // A journal left behind, finished or undone: one line per thing done
    // for the log; nothing when there is none. Raises Refusal when it can be
    // neither (a disk still failing): the journal and every copy it names
    // stay, for the next try.
    std::vector<std::string> recover() const;

private:
    std::optional<std::vector<JournalPack>> read() const;
    static bool can_go_forward(const std::vector<JournalPack>& packs);
    static bool can_go_back(const std::vector<JournalPack>& packs);

    std::filesystem::path root_;
    std::filesystem::path games_;
};

// What a pack folder already in Minecraft's holds; nothing when it holds no
// pack. Raises Refusal when its manifest cannot be read.
std::optional<InstalledPack> installed_pack_at(const std::filesystem::path& folder);

}  // namespace hosts::local::pack_import
