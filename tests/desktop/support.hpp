#pragma once
// Shared by the desktop tests: a scratch folder per test, the platform's
// options pointing into it, and the test scene.

#include <filesystem>
#include <string>
#include <vector>

#include "hosts/local/local_platform.hpp"
#include "support/test_folder.hpp"

namespace desktop_test {

inline const std::filesystem::path data_dir = std::filesystem::path(EMBERLEAF_SOURCE_DIR) / "tests/desktop/data";
inline const std::string showcase = (data_dir / "showcase.json").string();

// A folder of its own for the running test, emptied when it ends.
class Scratch : public support::TestFolder {
public:
    Scratch() : TestFolder("desktop") {}

    // Options that keep everything the app writes inside the folder.
    hosts::local::Options options() const { return support::scratch_options(path()); }
    // The same as command-line options.
    std::vector<std::string> arguments() const { return support::scratch_arguments(path()); }
};

}  // namespace desktop_test
