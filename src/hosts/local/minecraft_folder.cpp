#include "hosts/local/minecraft_folder.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "hosts/local/paths.hpp"

namespace hosts::local {
namespace fs = std::filesystem;
namespace {

// The Linux Bedrock launcher's data folder below a data home, and its
// Flatpak's data home below the user's home (the launcher's documentation
// names both); each may hold profiles with a data folder of their own.
const fs::path kLauncherFolder = "mcpelauncher";
const fs::path kFlatpakDataHome = ".var/app/io.mrarm.mcpelauncher/data";
const fs::path kProfilesFile = "profiles/profiles.ini";

// What the game writes at every start, then the folders it writes into.
const fs::path kUsedMarks[] = {"games/com.mojang/minecraftpe/options.txt", "games/com.mojang", "."};

std::optional<fs::file_time_type> last_written(const fs::path& folder) {
    std::optional<fs::file_time_type> latest;
    for (const auto& mark : kUsedMarks) {
        std::error_code ec;
        const auto t = fs::last_write_time(folder / mark, ec);
        if (!ec && (!latest || t > *latest)) latest = t;
    }
    return latest;
}

std::string unquoted(std::string value) {
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

// The custom data folders of the launcher's profiles: each [profile] group
// with dataDirCustom=true names its folder in dataDir.
std::vector<std::pair<std::string, fs::path>> profile_folders(const fs::path& launcher) {
    std::vector<std::pair<std::string, fs::path>> found;
    std::ifstream in(launcher / kProfilesFile);
    std::string line;
    std::string group;
    bool custom = false;
    fs::path folder;
    const auto flush = [&] {
        if (custom && folder.is_absolute()) found.emplace_back(group, folder);
        custom = false;
        folder.clear();
    };
    while (std::getline(in, line)) {
        const std::string text = unquoted(line);
        if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
            flush();
            group = text.substr(1, text.size() - 2);
        } else if (text.starts_with("dataDirCustom=")) {
            custom = unquoted(text.substr(14)) == "true";
        } else if (text.starts_with("dataDir=")) {
            folder = unquoted(text.substr(8));
        }
    }
    flush();
    return found;
}

std::string shown_time(fs::file_time_type t) {
    const auto system = std::chrono::file_clock::to_sys(t);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(system));
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return text;
}

}  // namespace

std::optional<NotMinecraft> not_a_minecraft_folder(const fs::path& folder) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) return NotMinecraft::Missing;
    if (!fs::is_directory(folder, ec)) return NotMinecraft::NotAFolder;
    if (fs::is_directory(folder / "games" / "com.mojang", ec)) return std::nullopt;
    if (fs::is_regular_file(folder / kProfilesFile, ec) || fs::is_directory(folder / "versions", ec)) {
        return std::nullopt;
    }
    return NotMinecraft::NoGameData;
}

namespace {
struct Refusal {
    NotMinecraft why;
    const char* english;
};
constexpr Refusal kRefusals[] = {
    {NotMinecraft::Missing, "there is no such folder"},
    {NotMinecraft::NotAFolder, "it is not a folder"},
    {NotMinecraft::NoGameData, "it has no games/com.mojang folder and no files of the Bedrock launcher"},
};
const Refusal& refusal(NotMinecraft why) {
    for (const auto& r : kRefusals) {
        if (r.why == why) return r;
    }
    return kRefusals[0];
}
}  // namespace

std::string describe(NotMinecraft why) { return refusal(why).english; }


MinecraftPlaces MinecraftPlaces::from_environment(const Settings& settings) {
    MinecraftPlaces places;
    places.home = home_folder();
    const char* data_home = std::getenv("XDG_DATA_HOME");
    // Relative values are to be ignored, as with every XDG variable.
    if (data_home != nullptr && data_home[0] == '/') places.xdg_data_home = fs::path(data_home);
    if (auto chosen = settings.get(kMinecraftFolderSetting); chosen && !chosen->empty()) places.chosen = *chosen;
    return places;
}

MinecraftLookup find_minecraft_folder(const MinecraftPlaces& places) {
    const fs::path native = places.xdg_data_home.value_or(places.home / ".local/share") / kLauncherFolder;
    const fs::path flatpak = places.home / kFlatpakDataHome / kLauncherFolder;

    // The table: in this order, which also settles a tie in when they were used.
    std::vector<MinecraftCandidate> table;
    if (places.chosen) table.push_back({"the folder chosen in Emberleaf", *places.chosen, {}, {}});
    table.push_back({"the launcher's own folder", native, {}, {}});
    table.push_back({"the launcher's Flatpak folder", flatpak, {}, {}});
    for (const auto& launcher : {native, flatpak}) {
        for (auto& [profile, folder] : profile_folders(launcher)) {
            table.push_back({"the data folder of the launcher's profile \"" + profile + "\"", folder, {}, {}});
        }
    }

    MinecraftLookup lookup;
    const MinecraftCandidate* best = nullptr;
    for (auto& candidate : table) {
        if (std::any_of(lookup.candidates.begin(), lookup.candidates.end(),
                        [&](const MinecraftCandidate& c) { return c.folder == candidate.folder; })) {
            continue;  // a profile may name the launcher's own folder
        }
        if (auto refused = not_a_minecraft_folder(candidate.folder)) {
            candidate.refused = describe(*refused);
        } else {
            candidate.used = last_written(candidate.folder).value_or(fs::file_time_type::min());
        }
        lookup.candidates.push_back(std::move(candidate));
    }
    for (const auto& candidate : lookup.candidates) {
        if (candidate.refused.empty() && (best == nullptr || candidate.used > best->used)) best = &candidate;
    }
    if (best != nullptr) lookup.found = best->folder;
    return lookup;
}

std::string MinecraftLookup::describe() const {
    std::ostringstream text;
    text << "Looked for Minecraft's folder:";
    for (const auto& c : candidates) {
        text << " " << c.place << " " << c.folder.string();
        if (c.refused.empty()) {
            text << " (a Bedrock data folder, last used " << shown_time(c.used) << ");";
        } else {
            text << " (does not count: " << c.refused << ");";
        }
    }
    if (found) {
        text << " using " << found->string();
    } else {
        text << " Minecraft was not found";
    }
    return text.str();
}

}  // namespace hosts::local
