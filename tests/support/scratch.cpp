#include "support/scratch.hpp"

#include <stdlib.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace support {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(const std::string& tag, const fs::path& base) {
    std::string name = "emberleaf-" + tag + "-";
    for (auto& c : name)
        if (c == '/') c = '_';
    std::string pattern = ((base.empty() ? fs::temp_directory_path() : base) / (name + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "cannot make a scratch folder " + pattern);
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

fs::path memory_backed_folder() {
    std::error_code ignored;
    return fs::is_directory("/dev/shm", ignored) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

hosts::local::Options scratch_options(const fs::path& root) {
    hosts::local::Options o;
    o.assets_dir = EMBERLEAF_ASSETS_DIR;
    o.data_dir = root / "data";
    o.gallery_dir = root / "gallery";
    o.minecraft_dir = root / "minecraft";
    o.language = "en";
    o.start_programs = false;
    o.log_to_stderr = false;
    return o;
}

std::vector<std::string> scratch_arguments(const fs::path& root) {
    return {"--assets",    EMBERLEAF_ASSETS_DIR,       "--data",      (root / "data").string(),
            "--gallery",   (root / "gallery").string(), "--minecraft", (root / "minecraft").string(),
            "--lang",      "en",                        "--no-programs"};
}

}  // namespace support
