// Where Minecraft's folder is found: one fake home per case of the table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hosts/local/minecraft_folder.hpp"
#include "hosts/local/local_log.hpp"
#include "support.hpp"
#include "support/environment.hpp"

namespace {

namespace fs = std::filesystem;
using hosts::local::find_minecraft_folder;
using hosts::local::MinecraftPlaces;
using hosts::local::NotMinecraft;
using local_test::put_file;
using testing::HasSubstr;

// What a home can hold, each relative to the home.
enum class Has { GameData, ProfilesFile, VersionsFolder, EmptyFolder, File };

void make(const fs::path& folder, Has what) {
    switch (what) {
        case Has::GameData: put_file(folder / "games/com.mojang/minecraftpe/options.txt", "gfx_viewdistance:96\n"); break;
        case Has::ProfilesFile: put_file(folder / "profiles/profiles.ini", "[Default]\nversion=googleplay\n"); break;
        case Has::VersionsFolder: fs::create_directories(folder / "versions/1.21.0"); break;
        case Has::EmptyFolder: fs::create_directories(folder); break;
        case Has::File: put_file(folder, "not a folder"); break;
    }
}

// The game last ran there `age` hours ago.
void used(const fs::path& folder, int age) {
    const auto t = fs::file_time_type::clock::now() - std::chrono::hours(age);
    for (const char* mark : {"games/com.mojang/minecraftpe/options.txt", "games/com.mojang", "."}) {
        std::error_code ec;
        if (fs::exists(folder / mark)) fs::last_write_time(folder / mark, t, ec);
    }
}

constexpr const char* kNative = ".local/share/mcpelauncher";
constexpr const char* kFlatpak = ".var/app/io.mrarm.mcpelauncher/data/mcpelauncher";

struct Case {
    std::string name;
    // Folders below the fake home, what each holds and how many hours ago
    // the game last ran there.
    std::vector<std::tuple<std::string, Has, int>> home;
    std::optional<std::string> chosen;         // below the home
    std::optional<std::string> xdg_data_home;  // below the home
    std::optional<std::string> found;          // below the home; nothing: not found
    std::vector<std::string> said;             // in the log line
};

class Lookup : public testing::TestWithParam<Case> {};

TEST_P(Lookup, FindsTheBedrockDataFolderUsedLast) {
    const Case& c = GetParam();
    local_test::ScratchDir dir;
    const fs::path home = dir.path() / "home";
    fs::create_directories(home);
    for (const auto& [folder, what, age] : c.home) {
        make(home / folder, what);
        if (what != Has::File) used(home / folder, age);
    }
    MinecraftPlaces places;
    places.home = home;
    if (c.xdg_data_home) places.xdg_data_home = home / *c.xdg_data_home;
    if (c.chosen) places.chosen = home / *c.chosen;
    const auto lookup = find_minecraft_folder(places);
    if (c.found) {
        EXPECT_EQ(lookup.found, home / *c.found);
    } else {
        EXPECT_FALSE(lookup.found) << *lookup.found;
    }
    const std::string line = lookup.describe();
    for (const auto& s : c.said) {
        std::string text = s;
        if (const auto at = text.find("~/"); at != std::string::npos) text.replace(at, 2, home.string() + "/");
        EXPECT_THAT(line, HasSubstr(text));
    }
    // Every candidate is named, whatever came of it.
    EXPECT_THAT(line, HasSubstr("the launcher's own folder"));
    EXPECT_THAT(line, HasSubstr("the launcher's Flatpak folder"));
}

const std::string kProfiles = "profiles/profiles.ini";

INSTANTIATE_TEST_SUITE_P(
    Homes, Lookup,
    testing::Values(
        Case{"empty_home", {}, {}, {}, {}, {"(does not count: there is no such folder)", "Minecraft was not found"}},
        Case{"native", {{kNative, Has::GameData, 1}}, {}, {}, kNative, {"using ~/.local/share/mcpelauncher"}},
        Case{"flatpak", {{kFlatpak, Has::GameData, 1}}, {}, {}, kFlatpak,
             {"the launcher's Flatpak folder ~/.var/app/io.mrarm.mcpelauncher/data/mcpelauncher (a Bedrock data folder"}},
        Case{"xdg_data_home", {{"data/mcpelauncher", Has::GameData, 1}, {kNative, Has::GameData, 0}}, {}, "data",
             "data/mcpelauncher", {}},
        // A launcher folder that only exists is not Minecraft's (the stand-in of old).
        Case{"empty_launcher_folder", {{kNative, Has::EmptyFolder, 0}}, {}, {}, {},
             {"(does not count: it has no games/com.mojang folder and no files of the Bedrock launcher)"}},
        Case{"a_file_in_its_place", {{kNative, Has::File, 0}}, {}, {}, {}, {"(does not count: it is not a folder)"}},
        Case{"launcher_run_before_the_game", {{kFlatpak, Has::ProfilesFile, 0}}, {}, {}, kFlatpak, {}},
        Case{"launcher_with_a_version", {{kNative, Has::VersionsFolder, 0}}, {}, {}, kNative, {}},
        Case{"flatpak_used_last", {{kNative, Has::GameData, 48}, {kFlatpak, Has::GameData, 2}}, {}, {}, kFlatpak, {}},
        Case{"native_used_last", {{kNative, Has::GameData, 2}, {kFlatpak, Has::GameData, 48}}, {}, {}, kNative, {}},
        Case{"chosen", {{"games/bedrock", Has::GameData, 1}}, "games/bedrock", {}, "games/bedrock",
             {"the folder chosen in Emberleaf ~/games/bedrock (a Bedrock data folder"}},
        Case{"chosen_but_gone", {{kNative, Has::GameData, 5}}, "games/bedrock", {}, kNative,
             {"the folder chosen in Emberleaf ~/games/bedrock (does not count: there is no such folder)"}},
        Case{"chosen_used_less_recently", {{"games/bedrock", Has::GameData, 30}, {kNative, Has::GameData, 1}},
             "games/bedrock", {}, kNative, {}}),
    local_test::CaseName{});

// The launcher's profiles may keep their game data elsewhere (its own
// documentation shows where): each such folder is a candidate.
TEST(Lookup, TheLaunchersProfilesNameFoldersOfTheirOwn) {
    local_test::ScratchDir dir;
    const fs::path home = dir.path() / "home";
    const fs::path custom = dir.path() / "big disk" / "bedrock";
    make(custom, Has::GameData);
    make(home / kNative, Has::ProfilesFile);
    put_file(home / kNative / kProfiles, "[General]\nselected=Big\n\n[Default]\nversion=googleplay\n\n[Big]\n"
                                         "dataDir=" + custom.string() + "\ndataDirCustom=true\n\n[Off]\n"
                                         "dataDir=/nowhere\ndataDirCustom=false\n");
    used(home / kNative, 10);
    used(custom, 1);
    MinecraftPlaces places;
    places.home = home;
    const auto lookup = find_minecraft_folder(places);
    EXPECT_EQ(lookup.found, custom);
    EXPECT_THAT(lookup.describe(), HasSubstr("the data folder of the launcher's profile \"Big\" " + custom.string()));
    EXPECT_THAT(lookup.describe(), testing::Not(HasSubstr("/nowhere")));
}

TEST(Lookup, ReadsTheEnvironmentAndTheChosenFolder) {
    local_test::ScratchDir dir;
    hosts::local::LocalLog log(nullptr);
    hosts::local::Settings settings(dir.path() / "settings.json", log);
    settings.set(hosts::local::kMinecraftFolderSetting, std::string("/games/bedrock"));
    support::ScopedEnvironment env{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "relative/ignored"}};
    const auto places = MinecraftPlaces::from_environment(settings);
    EXPECT_EQ(places.home, "/home/u");
    EXPECT_FALSE(places.xdg_data_home);
    EXPECT_EQ(places.chosen, "/games/bedrock");
}

TEST(Lookup, SaysWhyAFolderIsNotMinecrafts) {
    local_test::ScratchDir dir;
    make(dir.path() / "empty", Has::EmptyFolder);
    make(dir.path() / "file", Has::File);
    make(dir.path() / "mc", Has::GameData);
    EXPECT_EQ(hosts::local::not_a_minecraft_folder(dir.path() / "none"), NotMinecraft::Missing);
    EXPECT_EQ(hosts::local::not_a_minecraft_folder(dir.path() / "file"), NotMinecraft::NotAFolder);
    EXPECT_EQ(hosts::local::not_a_minecraft_folder(dir.path() / "empty"), NotMinecraft::NoGameData);
    EXPECT_EQ(hosts::local::not_a_minecraft_folder(dir.path() / "mc"), std::nullopt);
}

}  // namespace
