#pragma once
// Where things live on this machine, following the XDG base and user
// directories.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hosts::local {

// $HOME, else the password database's home folder.
std::filesystem::path home_folder();
// The program file that is running, wherever it was installed or moved to.
std::filesystem::path running_program();
// Where the packed assets are when no folder was given: beside the program
// (<prefix>/bin/emberleaf finds <prefix>/share/emberleaf/assets, so a prefix
// works wherever it is moved; the build tree links its assets there too),
// then below each folder of `xdg_data_dirs` (null or empty: the default
// /usr/local/share:/usr/share). Nothing when none holds them; `tried` gets
// every folder looked at, in order.
std::optional<std::filesystem::path> find_assets_folder(const std::filesystem::path& program,
                                                        const char* xdg_data_dirs,
                                                        std::vector<std::filesystem::path>& tried);
// A file:// URL of an absolute path, every byte outside the unreserved
// letters, digits, "-._~" and "/" percent-encoded (UTF-8 names included).
std::string file_url(const std::filesystem::path& absolute);
// $XDG_DATA_HOME/<app id>, default ~/.local/share/<app id>.
std::filesystem::path default_data_folder(const std::string& app_id);
// The Name= of an application's desktop entry (`id` as xdg-mime names it,
// "org.example.App.desktop"), looked up below $XDG_DATA_HOME and each of
// $XDG_DATA_DIRS in applications/ (a '-' in the id may stand for a
// subfolder); nothing when no entry or no name is found.
std::optional<std::string> application_name(const std::string& id);
// XDG_PICTURES_DIR from the user-dirs file, else ~/Pictures.
std::filesystem::path default_pictures_folder();
// The folder named by XDG_PICTURES_DIR in a user-dirs.dirs text, if any.
std::filesystem::path pictures_folder_from_user_dirs(std::string_view text, const std::filesystem::path& home);

}  // namespace hosts::local
