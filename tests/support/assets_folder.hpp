#pragma once
// The packed assets the tests read: the build's, or the folder that
// EMBERLEAF_TEST_ASSETS names, so that one run can show the tests still hold
// for content the repository does not have (a copy of the assets with a
// language added: tests/languages/added_language.sh). The headless host's
// text tables follow the same variable.

#include <cstdlib>
#include <filesystem>

namespace support {

inline std::filesystem::path assets_folder() {
    const char* given = std::getenv("EMBERLEAF_TEST_ASSETS");
    if (given != nullptr && *given != '\0') return given;
    return EMBERLEAF_ASSETS_DIR;
}

}  // namespace support
