#include "support/scratch.hpp"

#include <stdlib.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <variant>

#include "hosts/shared/command_line.hpp"
#include "support/assets_folder.hpp"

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
    // Read from the arguments, so that the two cannot come apart.
    std::ostringstream out;
    std::ostringstream err;
    auto parsed = hosts::parse_command_line(scratch_arguments(root), out, err);
    auto* line = std::get_if<hosts::CommandLine>(&parsed);
    if (line == nullptr) throw std::runtime_error("the scratch arguments are refused: " + err.str());
    hosts::local::Options o = std::move(line->platform);
    o.log_to_stderr = false;
    // Never the user's own settings, which a test could change.
    o.settings_file = root / "config" / "settings.json";
    return o;
}

std::vector<std::string> scratch_arguments(const fs::path& root) {
    return {"--assets",    assets_folder().string(),   "--data",      (root / "data").string(),
            "--gallery",   (root / "gallery").string(), "--minecraft", (root / "minecraft").string(),
            "--lang",      "en",                        "--no-programs"};
}

}  // namespace support
