#pragma once
// What the importer's phases (pack_import_<phase>.cpp) share: how they
// refuse, how names are shown in messages, and the names of the importer's
// own hidden folders. Not for callers: they use pack_importer.hpp.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "hosts/local/pack_importer.hpp"

namespace hosts::local::pack_import {

inline constexpr PackKind kKinds[] = {PackKind::Behavior, PackKind::Resource, PackKind::Skin};

[[noreturn]] void refuse(const std::string& reason, platform::FailureKind kind = platform::FailureKind::Other);
// A write into Minecraft's folder that the system refused: the errno says
// whether more room or a writable folder would help.
[[noreturn]] void refuse(const std::string& reason, int error);

// “name”, as messages quote a pack.
std::string quoted(const std::string& name);
std::string lower(std::string s);
// The length of the UTF-8 sequence starting at `s[i]`, or 0 when it is not
// a whole, valid one.
std::size_t utf8_length(std::string_view s, std::size_t i);
// At most `limit` bytes of `text`, cut between letters, with "…" when cut:
// names in messages stay readable and a message stays one line.
std::string shown(std::string_view text, std::size_t limit = 100);

// Makes the folder and those above it; `what` names it in the refusal.
void make_folders(const std::filesystem::path& folder, const std::function<std::string()>& what);

// Names of the importer's own hidden folders beside the packs: a staging
// folder, and an older version waiting until its successor is in place.
// Both carry the importing process's id, so that a later start can tell the
// folders of a process that died from those of one still running.
inline constexpr std::string_view kStaging = ".emberleaf-import-";
inline constexpr std::string_view kReplaced = ".emberleaf-replaced-";
// "<kind><pid>-<16 random hex digits><tail>"
std::string own_name(std::string_view kind, const std::string& tail = "");

}  // namespace hosts::local::pack_import
