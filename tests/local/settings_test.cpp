// The app's settings file: typed keys, atomic writes, damaged files ignored.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hosts/local/local_log.hpp"
#include "hosts/local/settings.hpp"
#include "support.hpp"
#include "support/environment.hpp"

namespace {

using hosts::local::LocalLog;
using hosts::local::SettingKey;
using hosts::local::Settings;
using local_test::file_text;
using local_test::put_file;
using testing::HasSubstr;

constexpr SettingKey<std::string> kFolder{"folder"};
constexpr SettingKey<std::int64_t> kWidth{"width"};
constexpr SettingKey<bool> kFlag{"flag"};

std::string warnings(const LocalLog& log) {
    std::string text;
    for (const auto& e : log.recent()) {
        if (e.level == platform::LogLevel::Warning) text += e.text + "\n";
    }
    return text;
}

TEST(Settings, KeepsEachTypedValueAcrossRuns) {
    local_test::ScratchDir dir;
    const auto file = dir.path() / "config" / "app" / "settings.json";
    LocalLog log(nullptr);
    {
        Settings settings(file, log);
        EXPECT_FALSE(settings.get(kFolder));
        settings.set(kFolder, std::string("/games/mc"));
        settings.set(kWidth, std::int64_t{1280});
        settings.set(kFlag, true);
        settings.set(kWidth, std::int64_t{900});
    }
    Settings again(file, log);
    EXPECT_EQ(again.get(kFolder), "/games/mc");
    EXPECT_EQ(again.get(kWidth), 900);
    EXPECT_EQ(again.get(kFlag), true);
    again.erase(kFlag);
    EXPECT_FALSE(Settings(file, log).get(kFlag));
    EXPECT_EQ(warnings(log), "");
    // The write left no temporary file beside it.
    EXPECT_EQ(local_test::tree(file.parent_path()), std::vector<std::string>{"settings.json"});
}

TEST(Settings, AValueOfAnotherTypeReadsAsAbsent) {
    local_test::ScratchDir dir;
    const auto file = dir.path() / "settings.json";
    put_file(file, R"({"folder": 12, "width": "wide", "flag": 1, "other": [1]})");
    LocalLog log(nullptr);
    Settings settings(file, log);
    EXPECT_FALSE(settings.get(kFolder));
    EXPECT_FALSE(settings.get(kWidth));
    EXPECT_FALSE(settings.get(kFlag));
    // Keys it does not know survive a change.
    settings.set(kFolder, std::string("x"));
    EXPECT_THAT(file_text(file), HasSubstr(R"("other")"));
}

TEST(Settings, ADamagedFileIsIgnoredWithAWarningAndReplacedAtTheNextChange) {
    struct Case {
        std::string name;
        std::string content;
        std::string fault;
    };
    const std::vector<Case> cases{
        {"cut_short", R"({"folder": "/a)", "not JSON"},
        {"binary", std::string("\0\xff\x01{", 4), "not JSON"},
        {"an_array", R"(["folder"])", "not a JSON object"},
        {"too_large", "{\"folder\": \"" + std::string(2U << 20, 'a') + "\"}", "larger than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        local_test::ScratchDir dir;
        const auto file = dir.path() / "settings.json";
        put_file(file, c.content);
        LocalLog log(nullptr);
        Settings settings(file, log);
        EXPECT_FALSE(settings.get(kFolder));
        EXPECT_THAT(warnings(log), HasSubstr("Ignoring the settings file " + file.string() + ": " + c.fault));
        settings.set(kFolder, std::string("/b"));
        EXPECT_EQ(Settings(file, log).get(kFolder), "/b");
    }
}

TEST(Settings, AFailedWriteRaisesNamingTheFileAndChangesNothing) {
    local_test::ScratchDir dir;
    // A folder where the file should be: no write can take its name (as root too).
    const auto file = dir.path() / "settings.json";
    put_file(file / "keep", "x");
    LocalLog log(nullptr);
    Settings settings(file, log);
    EXPECT_THAT(warnings(log), HasSubstr("Ignoring the settings file " + file.string()));
    try {
        settings.set(kFolder, std::string("/b"));
        ADD_FAILURE() << "the write did not fail";
    } catch (const platform::Error& e) {
        EXPECT_THAT(e.what(), HasSubstr(file.string()));
    }
    EXPECT_FALSE(settings.get(kFolder));
    EXPECT_EQ(local_test::tree(dir.path()), (std::vector<std::string>{"settings.json", "settings.json/keep"}));
}

TEST(Settings, LiveInTheConfigHome) {
    {
        support::ScopedEnvironment env{{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/u"}};
        EXPECT_EQ(hosts::local::default_settings_file("app.id"), "/cfg/app.id/settings.json");
    }
    {
        // A relative value is to be ignored.
        support::ScopedEnvironment env{{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/u"}};
        EXPECT_EQ(hosts::local::default_settings_file("app.id"), "/home/u/.config/app.id/settings.json");
    }
}

}  // namespace
