#pragma once
// A scratch folder named after the running test, so that a folder left by a
// crash says whose it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/scratch.hpp"

namespace support {

class TestFolder : public ScratchFolder {
public:
    // `area`: the tests' folder or kind ("console", "desktop", ...).
    explicit TestFolder(const std::string& area, const std::filesystem::path& base = {})
        : ScratchFolder(area + "-" + running_test(), base) {}

private:
    static std::string running_test() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return info != nullptr ? std::string(info->test_suite_name()) + "-" + info->name() : "outside-a-test";
    }
};

}  // namespace support
