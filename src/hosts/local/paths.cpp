#include "hosts/local/paths.hpp"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace hosts::local {
namespace {

// Where a data folder (<prefix>/share, or one of XDG_DATA_DIRS) keeps the
// packed assets, and where they are seen from the installed program.
const std::filesystem::path kAssetsBelowData = "emberleaf/assets";
const std::filesystem::path kAssetsFromProgram = EMBERLEAF_ASSETS_FROM_PROGRAM;

// An XDG base folder: the variable when it holds an absolute path (relative
// ones are to be ignored), else the fallback below home.
std::filesystem::path xdg_folder(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') return value;
    return home_folder() / fallback;
}

}  // namespace

std::filesystem::path home_folder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return "/";
}

std::filesystem::path running_program() {
    std::error_code ec;
    auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path{} : program;
}

std::optional<std::filesystem::path> find_assets_folder(const std::filesystem::path& program,
                                                        const char* xdg_data_dirs,
                                                        std::vector<std::filesystem::path>& tried) {
    std::vector<std::filesystem::path> candidates;
    if (!program.empty()) {
        candidates.push_back((program.parent_path() / kAssetsFromProgram).lexically_normal());
    }
    std::string_view dirs = xdg_data_dirs != nullptr ? xdg_data_dirs : "";
    if (dirs.empty()) dirs = "/usr/local/share/:/usr/share/";
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
        // Relative entries are to be ignored, as with every XDG variable.
        if (dir.empty() || dir.front() != '/') continue;
        candidates.push_back((std::filesystem::path(dir) / kAssetsBelowData).lexically_normal());
    }
    for (auto& candidate : candidates) {
        tried.push_back(candidate);
        std::error_code ec;
        if (std::filesystem::is_directory(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

std::string file_url(const std::filesystem::path& absolute) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : absolute.string()) {
        const auto u = static_cast<unsigned char>(c);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            url += c;
        } else {
            url += '%';
            url += kHex[u >> 4];
            url += kHex[u & 0x0f];
        }
    }
    return url;
}

std::filesystem::path default_data_folder(const std::string& app_id) {
    return xdg_folder("XDG_DATA_HOME", ".local/share") / app_id;
}

std::optional<std::string> application_name(const std::string& id) {
    if (id.empty() || id.find('/') != std::string::npos || id.starts_with(".")) return std::nullopt;
    std::vector<std::filesystem::path> folders{xdg_folder("XDG_DATA_HOME", ".local/share")};
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string_view list = dirs != nullptr && dirs[0] != '\0' ? dirs : "/usr/local/share:/usr/share";
    while (!list.empty()) {
        const auto colon = list.find(':');
        const std::string_view dir = list.substr(0, colon);
        list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
        if (!dir.empty() && dir.front() == '/') folders.emplace_back(dir);
    }
    // "kde-foo.desktop" may be applications/kde/foo.desktop.
    std::vector<std::filesystem::path> names{id};
    std::string nested = id;
    for (auto dash = nested.find('-'); dash != std::string::npos; dash = nested.find('-', dash + 1)) {
        nested[dash] = '/';
        names.emplace_back(nested);
    }
    for (const auto& folder : folders) {
        for (const auto& name : names) {
            std::ifstream in(folder / "applications" / name);
            if (!in) continue;
            std::string line;
            bool in_entry = false;
            while (std::getline(in, line)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.starts_with("[")) in_entry = line == "[Desktop Entry]";
                else if (in_entry && line.starts_with("Name=") && line.size() > 5) return line.substr(5);
            }
            return std::nullopt;  // the first entry found is the one that counts
        }
    }
    return std::nullopt;
}

std::filesystem::path pictures_folder_from_user_dirs(std::string_view text, const std::filesystem::path& home) {
    std::istringstream lines{std::string(text)};
    std::string line;
    std::filesystem::path found;
    while (std::getline(lines, line)) {
        const std::string key = "XDG_PICTURES_DIR=";
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        std::string value = line.substr(start + key.size());
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        // The format allows only "$HOME/…" or an absolute path; "$HOME/" alone
        // means the folder is switched off.
        if (value.starts_with("$HOME/")) {
            const std::string rest = value.substr(6);
            found = rest.empty() ? std::filesystem::path{} : home / rest;
        } else if (value.starts_with("/")) {
            found = value;
        }
    }
    return found;
}

std::filesystem::path default_pictures_folder() {
    const auto home = home_folder();
    std::ifstream in(xdg_folder("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs");
    if (in) {
        std::stringstream text;
        text << in.rdbuf();
        auto found = pictures_folder_from_user_dirs(text.str(), home);
        if (!found.empty()) return found;
    }
    return home / "Pictures";
}

}  // namespace hosts::local
