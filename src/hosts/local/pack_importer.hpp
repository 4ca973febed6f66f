#pragma once
// The built-in stand-in for Minecraft's own importer: checks an add-on package
// (.mcpack, .mcaddon) and unpacks its packs into
// <minecraft root>/games/com.mojang/{behavior_packs,resource_packs,skin_packs}.
// Unsafe or invalid archives are refused with nothing written; a pack whose
// UUID is already there with the same or a higher version is refused as a
// duplicate, a higher version replaces the older one. Imports from any number
// of threads or processes take turns over the duplicate check and the moves
// into place (an advisory lock on a file in the games folder).

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/errors.hpp"

namespace hosts::local {

class ZipArchive;
class ZipEntryReader;

struct ImportLimits {
    std::size_t max_entries = 10'000;
    std::uint64_t max_unpacked_bytes = std::uint64_t{512} << 20;
    // Uncompressed over compressed size, for the whole archive and for each
    // entry large enough to matter.
    double max_ratio = 100.0;
    // Waiting for another install's lock on the Minecraft folder: after
    // this the caller is told, and after this the wait is given up.
    std::chrono::milliseconds lock_notice_after{1000};
    std::chrono::milliseconds lock_patience{120'000};
};

struct ImportResult {
    bool ok = false;
    // Header names of the imported packs; of a duplicate, of the packs that
    // were there already.
    std::vector<std::string> pack_names;
    // Of a success: the same packs' names in the language asked for, from
    // their own texts (as Minecraft will show them), else as pack_names.
    std::vector<std::string> shown_names;
    std::string reason;  // why the import failed
    // Of a failure: Duplicate when Minecraft has every pack of the package
    // already (at the same or a higher version), else what a write ran into.
    platform::FailureKind kind = platform::FailureKind::Other;
};

// The check every manifest.json of a package goes through, on its own: the
// reason it is refused (starting with `where`), or nothing when it is a pack.
std::optional<std::string> manifest_refusal(const std::string& text, const std::string& where);

class PackImporter {
public:
    explicit PackImporter(std::filesystem::path minecraft_root, ImportLimits limits = {});

    // Never raises for a bad package: the result says what is wrong. `stop`,
    // when set during the import, abandons it with nothing written.
    // `waiting` is called once (on the importing thread) when another
    // install has held the Minecraft folder's lock for a while. `language`
    // ("ru", "pt_BR") picks the packs' texts the shown names come from.
    ImportResult import(const std::filesystem::path& package, const std::atomic<bool>* stop = nullptr,
                        const std::function<void()>& waiting = {}, const std::string& language = "en") const;

    // What a process that died in an import left: its staging folders are
    // removed, and an older version it had moved aside is put back when its
    // successor never landed. Folders of a live process are left alone. One
    // line per thing done (or that could not be), for the log.
    std::vector<std::string> sweep() const;

    const std::filesystem::path& minecraft_root() const { return root_; }
    // <root>/games/com.mojang
    std::filesystem::path games_folder() const;

private:
    std::filesystem::path root_;
    ImportLimits limits_;
};

// The import's phases, each with its input and output, in the order
// PackImporter::import runs them: open, validate, plan, extract to staging
// folders, commit (each in pack_import_<phase>.cpp). A phase that refuses raises pack_import::Refusal; what it
// wrote by then is gone once the objects it returned are.
namespace pack_import {

// Why an import stops: the text the user reads after "Import failed: ".
class Refusal : public std::runtime_error {
public:
    explicit Refusal(const std::string& reason, platform::FailureKind why = platform::FailureKind::Other,
                     std::vector<std::string> names_there = {})
        : std::runtime_error(reason), kind(why), pack_names(std::move(names_there)) {}
    platform::FailureKind kind;
    std::vector<std::string> pack_names;  // of a duplicate: the packs that are there already
};

using Version = std::array<std::int64_t, 3>;
enum class PackKind { Behavior, Resource, Skin };
// The folder of that kind below games/com.mojang.
const char* folder_of(PackKind kind);

struct ArchiveEntry {
    std::uint64_t index = 0;  // of the archive's zip entries
    std::string name;         // '/' separators, no "." segments; a folder's ends in '/'
    bool folder = false;
    std::uint64_t size = 0;
};

// An archive open for reading, with every entry checked against the limits
// and for names, links and encryption that could harm: the package itself,
// or an .mcpack at the root of an .mcaddon (opened from its bytes).
class Archive {
public:
    Archive(std::string file, std::unique_ptr<ZipArchive> zip, std::vector<ArchiveEntry> entries);
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // For messages: "2Addon.mcaddon", "2Addon.mcaddon: bp.mcpack".
    const std::string& file() const { return file_; }
    const std::vector<ArchiveEntry>& entries() const { return entries_; }
    // The file entry of that name, or null.
    const ArchiveEntry* find(const std::string& name) const;
    // The whole of a small file entry (a manifest, a language file); on
    // one thread at a time.
    std::string text_of(const ArchiveEntry& entry) const;
    // Its directory, shared by the threads that unpack it.
    const ZipArchive& zip() const { return *zip_; }

private:
    std::string file_;
    std::unique_ptr<ZipArchive> zip_;
    std::vector<ArchiveEntry> entries_;
    mutable std::unique_ptr<ZipEntryReader> reader_;  // of text_of, made when first needed
};

// Open: the package and every .mcpack at the root of an .mcaddon, all checked;
// the unpacked sizes add up across them.
struct OpenedPackage {
    std::string file;  // the package's name, for messages
    bool addon = false;
    std::vector<std::unique_ptr<Archive>> archives;  // the package first
};
OpenedPackage open_package(const std::filesystem::path& package, const ImportLimits& limits);

// Validate: the packs the package holds, each with a valid manifest.
struct Pack {
    std::size_t archive = 0;  // of OpenedPackage::archives
    std::string prefix;       // "" for a whole archive, "<folder>/" in an .mcaddon
    std::string folder_name;  // the folder it gets below its kind's
    std::string name;         // header name, localised
    std::string shown_name;   // the same in the language read_packs was given
    std::string uuid;
    Version version{};
    PackKind kind = PackKind::Behavior;
};
std::vector<Pack> read_packs(const OpenedPackage& package, const std::string& language = "en");

// What a pack folder already in Minecraft's holds.
struct InstalledPack {
    std::filesystem::path folder;
    std::string uuid;
    Version version{};
};
// For each pack, the older version it replaces. Refuses a pack that is there
// at the same or a higher version: as a Duplicate when every pack is.
std::vector<std::optional<InstalledPack>> packs_replaced(const std::vector<Pack>& packs,
                                                         const std::filesystem::path& games);

// Plan: for each pack, the folders and files to write below its staging
// folder, from the checked entries alone (nothing is read or written).
struct PlannedFile {
    std::size_t archive = 0;
    std::uint64_t index = 0;  // entry in that archive
    std::uint64_t size = 0;
    std::string entry;        // its name in the archive, for messages
    std::string path;         // relative to the pack's folder
};
struct PackPlan {
    std::filesystem::path kind_folder;  // where the pack goes
    std::string name;                   // the pack's, for messages
    std::vector<std::string> folders;   // relative, each once, parents first
    std::vector<PlannedFile> files;     // in archive order
};
std::vector<PackPlan> plan_unpacking(const OpenedPackage& package, const std::vector<Pack>& packs,
                                     const std::filesystem::path& games);

// Extract: each plan unpacked into a hidden staging folder in its kind
// folder, and everything on disk before this returns. Destroying the result
// removes the staging folders, and, unless committed, the empty folders made
// on the way to them.
class StagedPacks {
public:
    // `file`: the package's name, for messages.
    explicit StagedPacks(std::string file);
    ~StagedPacks();
    StagedPacks(StagedPacks&&) noexcept;
    StagedPacks& operator=(StagedPacks&&) = delete;
    StagedPacks(const StagedPacks&) = delete;
    StagedPacks& operator=(const StagedPacks&) = delete;

    const std::string& file() const { return file_; }
    // One per plan, in the plans' order.
    const std::vector<std::filesystem::path>& folders() const { return staged_; }
    // Keeps the folders made on the way: the packs are in place.
    void committed() { committed_ = true; }
    // Leaves every folder as it is: a journal left behind names them.
    void keep() { kept_ = true; }

    void add_staging(const std::filesystem::path& folder) { staged_.push_back(folder); }
    // Notes the folders missing on the way to `folder`, before it is made.
    void making(const std::filesystem::path& folder);

private:
    std::string file_;
    std::vector<std::filesystem::path> staged_;
    std::vector<std::filesystem::path> made_;  // outermost first
    bool committed_ = false;
    bool kept_ = false;
};
// `workers`: how many threads write files at once; 0 picks from the plan.
StagedPacks extract_to_staging(const OpenedPackage& package, const std::vector<PackPlan>& plans,
                               const std::atomic<bool>* stop, unsigned workers = 0);

// Commit: each staged pack takes its place (replacing the older version
// where there is one), all or none, as one journalled step (install_journal.hpp);
// the folders are flushed before it returns. Returns where each pack now is.
// Runs under the importer's lock.
std::vector<std::filesystem::path> commit_packs(StagedPacks& staged, const std::vector<Pack>& packs,
                                                const std::vector<std::optional<InstalledPack>>& replaced,
                                                const std::filesystem::path& games,
                                                const std::atomic<bool>* stop = nullptr);

}  // namespace pack_import

}  // namespace hosts::local
