// The command line read into typed options, and every way it can be wrong:
// what each host receives, and the one line that wrong usage gets.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "hosts/shared/command_line.hpp"
#include "support/test_folder.hpp"

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

namespace fs = std::filesystem;
using Mode = hosts::CommandLine::Mode;

struct Outcome {
    std::variant<hosts::CommandLine, int> result;
    std::string out;
    std::string err;
};

Outcome parse(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    auto result = hosts::parse_command_line(args, out, err);
    return {std::move(result), out.str(), err.str()};
}

void expect_same(const hosts::CommandLine& actual, const hosts::CommandLine& expected) {
    EXPECT_EQ(actual.mode, expected.mode);
    const auto& a = actual.platform;
    const auto& e = expected.platform;
    EXPECT_EQ(a.assets_dir, e.assets_dir);
    EXPECT_EQ(a.data_dir, e.data_dir);
    EXPECT_EQ(a.gallery_dir, e.gallery_dir);
    EXPECT_EQ(a.minecraft_dir, e.minecraft_dir);
    EXPECT_EQ(a.language, e.language);
    EXPECT_EQ(a.gallery_permission, e.gallery_permission);
    EXPECT_EQ(a.start_programs, e.start_programs);
    EXPECT_EQ(a.verbose, e.verbose);
    EXPECT_EQ(a.log_to_stderr, e.log_to_stderr);
    EXPECT_EQ(actual.window.size.width, expected.window.size.width);
    EXPECT_EQ(actual.window.size.height, expected.window.size.height);
    EXPECT_EQ(actual.window.time_scale, expected.window.time_scale);
    EXPECT_EQ(actual.window.frame_log, expected.window.frame_log);
    EXPECT_EQ(actual.script, expected.script);
    EXPECT_EQ(actual.screenshot, expected.screenshot);
    EXPECT_EQ(actual.scene, expected.scene);
}

class CommandLine : public ::testing::Test {
protected:
    CommandLine() {
        std::ofstream(script) << "wait 1\n";
        fs::create_directories(folder);
    }
    support::TestFolder dir{"command-line"};
    const std::string script = (dir / "script.txt").string();
    const std::string folder = (dir / "a folder").string();
    const std::string missing = (dir / "missing").string();
};

TEST_F(CommandLine, EachOptionArrivesTypedAtTheHostThatTakesIt) {
    struct Case {
        std::vector<std::string> args;
        // What differs from a command line of no options.
        std::function<void(hosts::CommandLine&)> expect;
    };
    const fs::path here = fs::current_path();
    const std::vector<Case> cases = {
        {{}, [](auto&) {}},
        {{"--console"}, [](auto& c) { c.mode = Mode::Console; }},
        {{"--console", "--script", script, "--verbose", "--no-programs"},
         [&](auto& c) {
             c.mode = Mode::Console;
             c.script = script;
             c.platform.verbose = true;
             c.platform.start_programs = false;
         }},
        // Folders are made absolute and plain: a later change of the working
        // folder changes nothing.
        {{"--data", "/tmp/d", "--minecraft=/tmp/x/../mc", "--gallery", "g", "--assets", folder + "/."},
         [&](auto& c) {
             c.platform.data_dir = "/tmp/d";
             c.platform.minecraft_dir = "/tmp/mc";
             c.platform.gallery_dir = here / "g";
             c.platform.assets_dir = fs::path(folder) / "";
         }},
        {{"--lang=pt_BR", "--gallery-permission", "denied", "scene.json"},
         [](auto& c) {
             c.platform.language = "pt_BR";
             c.platform.gallery_permission = platform::GalleryPermission::Denied;
             c.scene = "scene.json";
         }},
        {{"--gallery-permission=granted"},
         [](auto& c) { c.platform.gallery_permission = platform::GalleryPermission::Granted; }},
        // The window's options, at both ends of their ranges.
        {{"--size=16x8192", "--time-scale", "0.1", "--frame-log", "frames.txt"},
         [](auto& c) {
             c.window.size = {16, 8192};
             c.window.time_scale = 0.1;
             c.window.frame_log = "frames.txt";
         }},
        {{"--size", "8192x16", "--time-scale=100"},
         [](auto& c) {
             c.window.size = {8192, 16};
             c.window.time_scale = 100;
         }},
        {{"--screenshot", "shot.png", "--script", script, "--size", "540x960", "main.json"},
         [&](auto& c) {
             c.mode = Mode::Screenshot;
             c.screenshot = "shot.png";
             c.script = script;
             c.window.size = {540, 960};
             c.scene = "main.json";
         }},
        // After "--", a scene file may look like an option.
        {{"--console", "--", "--odd.json"},
         [](auto& c) {
             c.mode = Mode::Console;
             c.scene = "--odd.json";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Outcome o = parse(c.args);
        const auto* line = std::get_if<hosts::CommandLine>(&o.result);
        if (line == nullptr) {
            ADD_FAILURE() << "refused: " << o.err;
            continue;
        }
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "");
        hosts::CommandLine expected;
        c.expect(expected);
        expect_same(*line, expected);
    }
}

TEST_F(CommandLine, WrongUsageEndsWithTwoAndSaysWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::string bad_size = "--size takes WIDTHxHEIGHT, each 16 to 8192 pixels (not \"";
    const std::string bad_scale = "--time-scale takes a factor from 0.1 to 100 (not \"";
    const std::vector<Case> cases = {
        {{"--frobnicate"}, "unknown option --frobnicate ("},
        {{"--console", "a.json", "b.json"}, "b.json"},
        {{"--data"}, "--data"},
        {{"--data="}, "--data"},
        {{"--gallery", ""}, "--gallery needs a folder"},
        {{"--minecraft", ""}, "--minecraft needs a folder"},
        {{"--data", "a", "--data", "b"}, "--data"},
        {{"--lang"}, "--lang"},
        {{"--gallery-permission", "maybe"}, "--gallery-permission must be granted or denied, not \"maybe\""},
        {{"--gallery-permission=Granted"}, "--gallery-permission must be granted or denied, not \"Granted\""},
        {{"--assets", missing}, "--assets " + missing + ": no such folder"},
        {{"--assets", script}, "--assets " + script + ": no such folder"},
        {{"--console", "--script", missing}, "cannot read the script " + missing + ": No such file or directory"},
        {{"--console", "--script", folder}, "cannot read the script " + folder + ": Is a directory"},
        {{"--console", "--script="}, "--script"},
        {{"--screenshot", ""}, "--screenshot needs a file"},
        {{"--frame-log="}, "--frame-log"},
        {{"--size", "15x100"}, bad_size + "15x100\")"},
        {{"--size", "100x8193"}, bad_size + "100x8193\")"},
        {{"--size", "540by960"}, bad_size + "540by960\")"},
        {{"--size", "x100"}, bad_size + "x100\")"},
        {{"--size", "100x"}, bad_size + "100x\")"},
        {{"--size", "+100x100"}, bad_size + "+100x100\")"},
        {{"--size", "100x100x2"}, bad_size + "100x100x2\")"},
        {{"--size", "99999999999x100"}, bad_size + "99999999999x100\")"},
        {{"--time-scale", "0.09"}, bad_scale + "0.09\")"},
        {{"--time-scale", "100.5"}, bad_scale + "100.5\")"},
        {{"--time-scale", "nan"}, bad_scale + "nan\")"},
        {{"--time-scale", "2x"}, bad_scale + "2x\")"},
        // Known options, given to a host that has no use for them.
        {{"--console", "--size", "100x100"}, "--size applies only to the window and the screenshot, not to the console"},
        {{"--console", "--size=100x100"}, "--size applies only to the window and the screenshot, not to the console"},
        {{"--console", "--time-scale", "2"}, "--time-scale applies only to the window, not to the console"},
        {{"--console", "--frame-log", "f.txt"}, "--frame-log applies only to the window, not to the console"},
        {{"--screenshot", "s.png", "--time-scale", "2"}, "--time-scale applies only to the window, not to the screenshot"},
        {{"--screenshot", "s.png", "--frame-log", "f.txt"},
         "--frame-log applies only to the window, not to the screenshot"},
        {{"--script", script},
         "--script applies only to the console (add --console) and the screenshot, not to the window"},
        // A mistyped option is named, with the one meant when it is near.
        {{"--sise", "3x3"}, "unknown option --sise; did you mean --size?"},
        {{"--consle"}, "unknown option --consle; did you mean --console?"},
        {{"--gallery-permision=granted"}, "unknown option --gallery-permision; did you mean --gallery-permission?"},
        {{"--lang"}, "--lang needs a value: --lang CODE"},
        {{"--console", "x.json", "y.json"}, "one scene file at most: y.json is one too many"},
        {{"--console", "--screenshot", "s.png"}, "--console and --screenshot are two hosts: give one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Outcome o = parse(c.args);
        const int* status = std::get_if<int>(&o.result);
        if (status == nullptr) {
            ADD_FAILURE() << "accepted";
            continue;
        }
        EXPECT_EQ(*status, 2);
        EXPECT_EQ(o.out, "");
        EXPECT_THAT(o.err, StartsWith("emberleaf: "));
        EXPECT_THAT(o.err, HasSubstr(c.says));
        EXPECT_THAT(o.err, EndsWith(" (--help lists the options)\n"));
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    }
}

TEST_F(CommandLine, VersionIsPrintedAndEndsWithZero) {
    const Outcome o = parse({"--console", "--version"});
    ASSERT_TRUE(std::holds_alternative<int>(o.result));
    EXPECT_EQ(std::get<int>(o.result), 0);
    EXPECT_EQ(o.out, std::string("emberleaf ") + EMBERLEAF_VERSION + "\n");
    EXPECT_EQ(o.err, "");
}

// One help, whichever host the rest of the line names, and even beside a
// mistake: the one description writes it.
TEST_F(CommandLine, HelpIsTheSameWhateverElseIsGiven) {
    const Outcome plain = parse({"--help"});
    ASSERT_TRUE(std::holds_alternative<int>(plain.result));
    EXPECT_EQ(std::get<int>(plain.result), 0);
    EXPECT_THAT(plain.out, HasSubstr("--gallery-permission granted|denied"));
    EXPECT_EQ(plain.err, "");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--console", "--help"}, {"-h"}, {"--screenshot", "s.png", "--help"}, {"--frobnicate", "--help"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Outcome o = parse(args);
        const int* status = std::get_if<int>(&o.result);
        if (status == nullptr) {
            ADD_FAILURE() << "no help";
            continue;
        }
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(o.out, plain.out);
        EXPECT_EQ(o.err, "");
    }
}

}  // namespace
