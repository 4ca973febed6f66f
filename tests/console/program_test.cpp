// The built program itself, driven by a console script on the build's own
// scenes: an add-on install through a rewarded advert ends in Minecraft's
// folders, and a skin saved through another ends in the gallery album.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("emberleaf-program-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the program with `arguments` (already quoted); both streams.
    std::string run_program(const std::string& arguments) {
        const std::string command = std::string("'") + EMBERLEAF_BINARY_DIR + "/src/emberleaf' " + arguments + " 2>&1";
        FILE* p = ::popen(command.c_str(), "r");
        if (!p) return {};
        std::string out;
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
        status = ::pclose(p);
        return out;
    }

    // Runs the program on `script`; returns what it printed, both streams.
    std::string run(const std::string& script, const std::string& more_options = "") {
        std::ofstream(dir / "script.txt") << script;
        const std::string command = std::string("'") + EMBERLEAF_BINARY_DIR + "/src/emberleaf' --console --script '" +
                                    (dir / "script.txt").string() + "' --no-programs --lang en --data '" +
                                    (dir / "data").string() + "' --gallery '" + (dir / "gallery").string() +
                                    "' --minecraft '" + (dir / "minecraft").string() +
                                    "' --gallery-permission granted " + more_options + " 2>&1";
        FILE* p = ::popen(command.c_str(), "r");
        if (!p) return {};
        std::string out;
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
        status = ::pclose(p);
        return out;
    }

    fs::path dir;
    int status = -1;
};

TEST_F(Program, InstallsTheFirstAddOnThroughARewardedAdvert) {
    const std::string out = run(R"(wait 25
tap Canvas/s2/Addon1/Open
advert close
wait 0.5
tap Canvas/s4/Download
tap Canvas/s18/Watch
wait 0.5
advert watch
wait 6
tap Canvas/s9/Install
wait 1
log
)");
    EXPECT_EQ(status, 0) << out;
    EXPECT_THAT(out, HasSubstr("I/Rewarded is closed"));
    EXPECT_THAT(out, HasSubstr("Successfully imported “Hearth Recipes”"));
    EXPECT_THAT(out, ::testing::Not(HasSubstr("error:")));
    const fs::path copy = dir / "data" / "1EmberleafHearthRecipes.mcpack";
    ASSERT_TRUE(fs::exists(copy)) << out;
    EXPECT_EQ(read_all(copy), read_all(fs::path(EMBERLEAF_ASSETS_DIR) / "1EmberleafHearthRecipes.mcpack"));
    EXPECT_TRUE(fs::is_directory(dir / "minecraft" / "games" / "com.mojang" / "behavior_packs")) << out;
}

TEST_F(Program, SavesAChosenSkinToTheGalleryAlbum) {
    const std::string out = run(R"(wait 25
tap Canvas/s2/Skins
advert close
wait 0.5
tap Canvas/s8/Skin4
tap Canvas/s14/Save
wait 0.5
advert watch
wait 3
log
)");
    EXPECT_EQ(status, 0) << out;
    EXPECT_THAT(out, ::testing::Not(HasSubstr("error:")));
    const fs::path saved = dir / "gallery" / "Skins Minecraft" / "emberleaf_skin4.png";
    ASSERT_TRUE(fs::exists(saved)) << out;
    EXPECT_EQ(read_all(saved), read_all(fs::path(EMBERLEAF_ASSETS_DIR) / "emberleaf_skin4.png"));
}

TEST_F(Program, AMainSceneThatCannotBeLoadedEndsTheProgramWithTheReason) {
    // The build's assets, with the main scene cut off half-way.
    const fs::path assets = dir / "assets";
    fs::copy(EMBERLEAF_ASSETS_DIR, assets, fs::copy_options::recursive);
    const std::string main_scene = read_all(assets / "scenes" / "main.json");
    std::ofstream(assets / "scenes" / "main.json", std::ios::trunc) << main_scene.substr(0, main_scene.size() / 2);

    const std::string out = run("wait 25\nscreen\n", "--assets '" + assets.string() + "'");
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    EXPECT_THAT(out, HasSubstr("emberleaf: " + (assets / "scenes" / "main.json").string() + ": not valid JSON"));
}

// The help comes from the same description that checks the arguments, so
// every option the program takes is in it.
TEST_F(Program, HelpListsEveryOptionAndWrongUsageExitsWithTwo) {
    const std::string help = run_program("--help");
    EXPECT_EQ(WEXITSTATUS(status), 0) << help;
    for (const char* option : {"--console", "--script", "--screenshot", "--size", "--time-scale", "--frame-log", "--data",
                               "--gallery", "--gallery-permission", "--minecraft", "--lang", "--assets", "--no-programs",
                               "--verbose", "SCENE.json"})
        EXPECT_THAT(help, HasSubstr(option));
    struct Wrong {
        const char* arguments;
        const char* names;
    };
    for (const Wrong w : {Wrong{"--frobnicate", "--frobnicate"}, Wrong{"--gallery-permission maybe", "maybe"},
                          Wrong{"--console a.json b.json", "b.json"}, Wrong{"--data", "--data"}}) {
        SCOPED_TRACE(w.arguments);
        const std::string out = run_program(w.arguments);
        EXPECT_EQ(WEXITSTATUS(status), 2) << out;
        EXPECT_THAT(out, HasSubstr(w.names));
    }
}

TEST_F(Program, AScriptEndsAtItsFirstFailingLineNamingIt) {
    const std::string out = run("wait 1\nhelp\ntap Canvas/NoSuchThing\nwait 1\nlog\n");
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    EXPECT_THAT(out, HasSubstr("script.txt:3: no object at Canvas/NoSuchThing"));
    EXPECT_THAT(out, HasSubstr("  tap PATH "));  // help: one line per command
    EXPECT_THAT(out, HasSubstr("  advert [watch|close|click] "));
    EXPECT_THAT(out, ::testing::Not(HasSubstr("I/"))) << "the log after the failing line never ran";
}

// Info lines only with --verbose; an unknown language says which one shows.
TEST_F(Program, QuietByDefaultAndAnUnknownLanguageSaysWhichShows) {
    const std::string script = (dir / "script.txt").string();
    std::ofstream(script) << "wait 13\n";
    const std::string common = "--console --no-programs --script '" + script + "' --data '" + (dir / "data").string() +
                               "' --minecraft '" + (dir / "minecraft").string() + "' ";
    const std::string quiet = run_program(common + "--lang xx_YY");
    EXPECT_EQ(WEXITSTATUS(status), 0) << quiet;
    EXPECT_THAT(quiet, ::testing::Not(HasSubstr("I/")));
    EXPECT_THAT(quiet, HasSubstr("There are no texts in \"xx_YY\"; the app shows \"en\""));
    const std::string verbose = run_program(common + "--lang ru --verbose");
    EXPECT_EQ(WEXITSTATUS(status), 0) << verbose;
    EXPECT_THAT(verbose, HasSubstr("I/Banner is loaded"));
    EXPECT_THAT(verbose, ::testing::Not(HasSubstr("There are no texts")));
}

}  // namespace
