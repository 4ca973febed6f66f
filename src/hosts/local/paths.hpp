#pragma once
// Where things live on this machine, following the XDG base and user
// directories.

#include <filesystem>
#include <string>
#include <string_view>

namespace hosts::local {

// $HOME, else the password database's home folder.
std::filesystem::path home_folder();
// The build tree's assets when they exist, else the installed ones.
std::filesystem::path default_assets_folder();
// $XDG_DATA_HOME/<app id>, default ~/.local/share/<app id>.
std::filesystem::path default_data_folder(const std::string& app_id);
// XDG_PICTURES_DIR from the user-dirs file, else ~/Pictures.
std::filesystem::path default_pictures_folder();
// The folder named by XDG_PICTURES_DIR in a user-dirs.dirs text, if any.
std::filesystem::path pictures_folder_from_user_dirs(std::string_view text, const std::filesystem::path& home);
// A Linux Bedrock launcher's data folder when one exists, else a folder
// below the private data folder.
std::filesystem::path default_minecraft_folder(const std::filesystem::path& data_folder);

}  // namespace hosts::local
