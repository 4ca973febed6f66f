#pragma once
// Shared by the desktop tests: a scratch folder per test, the platform's
// options pointing into it, and the test scene.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "hosts/local/local_platform.hpp"

namespace desktop_test {

inline const std::filesystem::path data_dir = std::filesystem::path(EMBERLEAF_SOURCE_DIR) / "tests/desktop/data";
inline const std::string showcase = (data_dir / "showcase.json").string();

// A folder of its own for the running test, emptied when it ends.
class Scratch {
public:
    Scratch() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (auto& c : name)
            if (c == '/') c = '_';
        // The process too: another checkout may run the same test at once.
        path_ = std::filesystem::temp_directory_path() /
                ("emberleaf-desktop-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Options that keep everything the app writes inside the folder.
    hosts::local::Options options() const {
        hosts::local::Options o;
        o.assets_dir = EMBERLEAF_ASSETS_DIR;
        o.data_dir = path_ / "data";
        o.gallery_dir = path_ / "gallery";
        o.minecraft_dir = path_ / "minecraft";
        o.language = "en";
        o.start_programs = false;
        o.log_to_stderr = false;
        return o;
    }

    // The same as command-line options.
    std::vector<std::string> arguments() const {
        return {"--assets", EMBERLEAF_ASSETS_DIR, "--data", (path_ / "data").string(), "--gallery",
                (path_ / "gallery").string(), "--minecraft", (path_ / "minecraft").string(), "--no-programs"};
    }

private:
    std::filesystem::path path_;
};

}  // namespace desktop_test
