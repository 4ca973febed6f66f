// Commit: the staged packs take their places, all or none, as one
// journalled step.

#include "hosts/local/pack_import_parts.hpp"

#include <set>

#include "hosts/local/install_journal.hpp"

namespace hosts::local {
namespace pack_import {

namespace fs = std::filesystem;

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

}  // namespace hosts::local
