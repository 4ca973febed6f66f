#pragma once
// Where Minecraft keeps its data on this machine: the folder whose
// games/com.mojang the built-in importer unpacks packs into.
//
// The places looked at are one table (minecraft_folder.cpp): a folder the
// user chose in the app earlier, the Linux Bedrock launcher's own data
// folder, its Flatpak one, and the data folders of the launcher's profiles.
// A place counts only when it is a Bedrock data folder; of those that count
// the one used most recently wins. --minecraft DIR skips the lookup.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hosts/local/settings.hpp"

namespace hosts::local {

// The folder the user chose in the app (or with the console's `minecraft`).
inline constexpr SettingKey<std::string> kMinecraftFolderSetting{"minecraft_folder"};

// Why a folder is not a Bedrock data folder.
enum class NotMinecraft { Missing, NotAFolder, NoGameData };
// Why `folder` is not a Bedrock data folder, or nothing when it is one: it
// has games/com.mojang, or the launcher's own files (its profiles file or
// its versions folder), from which the game makes games/com.mojang.
std::optional<NotMinecraft> not_a_minecraft_folder(const std::filesystem::path& folder);
// The reason in English, for the log.
std::string describe(NotMinecraft why);

struct MinecraftCandidate {
    std::string place;  // "the launcher's Flatpak folder", for the log
    std::filesystem::path folder;
    // Why it does not count; empty when it does.
    std::string refused;
    // When it counts: when the game last wrote there.
    std::filesystem::file_time_type used{};
};

struct MinecraftLookup {
    std::vector<MinecraftCandidate> candidates;  // in the table's order
    std::optional<std::filesystem::path> found;
    // One line naming every candidate and what came of it, and the choice.
    std::string describe() const;
};

// What the environment says, read once, so that a test can give a fake home.
struct MinecraftPlaces {
    std::filesystem::path home;
    std::optional<std::filesystem::path> xdg_data_home;  // only when absolute
    std::optional<std::filesystem::path> chosen;         // from the settings
    static MinecraftPlaces from_environment(const Settings& settings);
};

MinecraftLookup find_minecraft_folder(const MinecraftPlaces& places);

}  // namespace hosts::local
