#pragma once
// The built-in stand-in for Minecraft's own importer: checks an add-on package
// (.mcpack, .mcaddon) and unpacks its packs into
// <minecraft root>/games/com.mojang/{behavior_packs,resource_packs,skin_packs}.
// Unsafe or invalid archives are refused with nothing written; a pack whose
// UUID is already there with the same or a higher version is refused as a
// duplicate, a higher version replaces the older one. Imports from any number
// of threads or processes take turns over the duplicate check and the moves
// into place (an advisory lock on a file in the games folder).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.hpp"

namespace hosts::local {

struct ImportLimits {
    std::size_t max_entries = 10'000;
    std::uint64_t max_unpacked_bytes = std::uint64_t{512} << 20;
    // Uncompressed over compressed size, for the whole archive and for each
    // entry large enough to matter.
    double max_ratio = 100.0;
};

struct ImportResult {
    bool ok = false;
    // Header names of the imported packs; of a duplicate, of the packs that
    // were there already.
    std::vector<std::string> pack_names;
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
    ImportResult import(const std::filesystem::path& package, const std::atomic<bool>* stop = nullptr) const;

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

}  // namespace hosts::local
