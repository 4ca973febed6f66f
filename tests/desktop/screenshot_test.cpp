// Screenshots made the way `emberleaf --screenshot` makes them (a console
// script on virtual time, then one frame from the software renderer),
// compared with the committed reference pictures in tests/desktop/reference;
// and scripts that fail, which end the screenshot as they end the console.
//
// After a deliberate change of the look, tools/refresh-screenshots writes the
// references again (it runs these tests with EMBERLEAF_REFRESH_SCREENSHOTS=1).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "desktop/support.hpp"
#include "hosts/console/console_session.hpp"
#include "hosts/desktop/desktop_host.hpp"
#include "hosts/desktop/sdl.hpp"

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;
using hosts::desktop::SurfacePtr;

const fs::path reference_dir = fs::path(EMBERLEAF_SOURCE_DIR) / "tests/desktop/reference";
const fs::path actual_dir = fs::path(EMBERLEAF_BINARY_DIR) / "tests/desktop-screenshots";

// Takes a screenshot as the program does for `args`, from reading the
// command line on: the exit status, with what it printed on stderr in
// `errors`.
int take_screenshot(const std::vector<std::string>& args, std::string& errors) {
    std::ostringstream out;
    std::ostringstream err;
    const auto parsed = hosts::parse_command_line(args, out, err);
    if (const int* status = std::get_if<int>(&parsed)) {
        errors = err.str();
        return *status;
    }
    const auto& line = std::get<hosts::CommandLine>(parsed);
    EXPECT_EQ(line.mode, hosts::CommandLine::Mode::Screenshot);
    ::testing::internal::CaptureStderr();
    int status = 1;
    try {
        status = hosts::run_screenshot(line, hosts::script_for(line.script));
    } catch (const std::exception& e) {
        std::cerr << "emberleaf: " << e.what() << "\n";  // as the program's main says it
    }
    errors = ::testing::internal::GetCapturedStderr();
    return status;
}

bool refreshing() {
    const char* v = std::getenv("EMBERLEAF_REFRESH_SCREENSHOTS");
    return v != nullptr && std::string(v) == "1";
}

SurfacePtr load_rgb(const fs::path& file) {
    SurfacePtr loaded{IMG_Load(file.c_str())};
    if (!loaded) return nullptr;
    return SurfacePtr{SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGB24, 0)};
}

// How two pictures differ: pixels with a channel off by more than the
// tolerance, and the mean difference over all channels.
struct Difference {
    long long pixels_off = 0;
    double mean = 0.0;
    int first_x = -1;
    int first_y = -1;
};

Difference compare(SDL_Surface& a, SDL_Surface& b, int tolerance) {
    Difference d;
    long long total = 0;
    for (int y = 0; y < a.h; ++y) {
        const auto* ra = static_cast<const Uint8*>(a.pixels) + y * a.pitch;
        const auto* rb = static_cast<const Uint8*>(b.pixels) + y * b.pitch;
        for (int x = 0; x < a.w; ++x) {
            bool off = false;
            for (int c = 0; c < 3; ++c) {
                const int diff = std::abs(ra[x * 3 + c] - rb[x * 3 + c]);
                total += diff;
                off = off || diff > tolerance;
            }
            if (off && d.pixels_off++ == 0) {
                d.first_x = x;
                d.first_y = y;
            }
        }
    }
    d.mean = static_cast<double>(total) / (3.0 * a.w * a.h);
    return d;
}

struct ScreenshotCase {
    const char* name;
    std::string scene;                 // empty: the build's first scene
    std::vector<std::string> script;   // console commands
    friend void PrintTo(const ScreenshotCase& c, std::ostream* os) { *os << c.name; }
};

class Screenshot : public ::testing::TestWithParam<ScreenshotCase> {
protected:
    // Within this, a channel counts as the same; the software renderer is
    // exact, this only absorbs different PNG and font library builds.
    static constexpr int tolerance = 24;
    static constexpr double max_share_off = 0.002;
    static constexpr double max_mean = 1.0;

    desktop_test::Scratch scratch;
};

TEST_P(Screenshot, MatchesItsReference) {
    const auto& c = GetParam();
    const fs::path script = scratch / "script.txt";
    {
        std::ofstream out(script);
        for (const auto& line : c.script) out << line << "\n";
    }
    const fs::path shot = scratch / "shot.png";
    auto args = scratch.arguments();
    // Granted, so that the install's first skin really is saved and its toast
    // says so.
    args.insert(args.end(), {"--screenshot", shot.string(), "--script", script.string(), "--size", "540x960",
                             "--gallery-permission", "granted"});
    if (!c.scene.empty()) args.push_back(c.scene);
    std::string errors;
    ASSERT_EQ(take_screenshot(args, errors), 0) << errors;

    const fs::path reference = reference_dir / (std::string(c.name) + ".png");
    if (refreshing()) {
        fs::create_directories(reference_dir);
        fs::copy_file(shot, reference, fs::copy_options::overwrite_existing);
        GTEST_SKIP() << "wrote " << reference;
    }
    fs::create_directories(actual_dir);
    const fs::path kept = actual_dir / (std::string(c.name) + ".png");
    fs::copy_file(shot, kept, fs::copy_options::overwrite_existing);

    const SurfacePtr expected = load_rgb(reference);
    ASSERT_TRUE(expected) << reference << " is missing: run tools/refresh-screenshots";
    const SurfacePtr actual = load_rgb(shot);
    ASSERT_TRUE(actual);
    ASSERT_EQ(actual->w, expected->w);
    ASSERT_EQ(actual->h, expected->h);
    const Difference d = compare(*actual, *expected, tolerance);
    EXPECT_LE(static_cast<double>(d.pixels_off), max_share_off * actual->w * actual->h)
        << d.pixels_off << " pixels differ, the first at " << d.first_x << "," << d.first_y << "; see " << kept;
    EXPECT_LE(d.mean, max_mean) << "see " << kept;
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, Screenshot,
    ::testing::Values(
        // Pictures, tints, fills, texts in three scripts, a hidden object.
        ScreenshotCase{"showcase", desktop_test::showcase, {}},
        // A button press switches screens; drags move the picture and its caption.
        ScreenshotCase{"showcase_dragged",
                       desktop_test::showcase,
                       {"tap Canvas/s1/Next", "drag Canvas/s2/Picture 5 10", "drag Canvas/s2/Picture -5 3"}},
        // The app itself, from its first scene: past both splashes and the
        // start sequence, the main menu with the banner.
        ScreenshotCase{"main_menu", "", {"wait 25"}},
        ScreenshotCase{"addon_arabic",
                       "",
                       {"lang ar", "wait 25", "tap Canvas/s2/Addon1/Open", "wait 6", "advert close", "wait 1"}},
        ScreenshotCase{"addon_russian",
                       "",
                       {"lang ru", "wait 25", "tap Canvas/s2/Addon2/Open", "wait 6", "advert close", "wait 1"}},
        // Half way through the bar that a watched video starts.
        ScreenshotCase{"install_progress",
                       "",
                       {"wait 25", "tap Canvas/s2/Addon1/Open", "wait 6", "advert close", "tap Canvas/s4/Download",
                        "tap Canvas/s18/Watch", "wait 0.5", "advert watch", "wait 2.5"}},
        // Arabic lays the screen out from the right: the bar fills from the
        // right, Back sits on the right.
        ScreenshotCase{"install_progress_arabic",
                       "",
                       {"lang ar", "wait 25", "tap Canvas/s2/Addon1/Open", "wait 6", "advert close",
                        "tap Canvas/s4/Download", "tap Canvas/s18/Watch", "wait 0.5", "advert watch", "wait 2.5"}},
        ScreenshotCase{"skin",
                       "",
                       {"wait 25", "tap Canvas/s2/Skins", "wait 6", "advert close", "tap Canvas/s8/Skin3"}},
        // An interstitial two seconds in: not closable yet.
        ScreenshotCase{"advert_showing", "", {"wait 25", "tap Canvas/s2/Addon3/Open", "wait 2.2"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- scripts, in the console and in the screenshot ----------------------------

// The built program with `args`: its exit status (-1 when it did not exit),
// with what it wrote on stderr in `errors`.
int run_program(const std::vector<std::string>& args, std::string& errors) {
    std::string command = std::string("'") + EMBERLEAF_BINARY_DIR + "/src/emberleaf'";
    for (const auto& a : args) command += " '" + a + "'";
    command += " 2>&1 >/dev/null";
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return -1;
    errors.clear();
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) errors.append(buffer, n);
    const int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ScriptCase {
    const char* name;
    std::string script;
    int line = 0;        // the failing line; 0: the script passes
    std::string reason = {};  // what is said after "SCRIPT:LINE: "
    const char* file = nullptr;  // run this file instead of one holding `script`
    friend void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }
};

class Script : public ::testing::TestWithParam<ScriptCase> {
protected:
    desktop_test::Scratch scratch;
};

// The console and the screenshot stop at the same line with the same words,
// and the screenshot then writes no picture, not even part of one.
TEST_P(Script, EndsTheConsoleAndTheScreenshotAlike) {
    const auto& c = GetParam();
    std::string script = (scratch / "script.txt").string();
    if (c.file != nullptr)
        script = c.file;
    else
        std::ofstream(script, std::ios::binary) << c.script;
    const fs::path shot = scratch / "shot.png";
    const std::string expected = "emberleaf: " + script + ":" + std::to_string(c.line) + ": " + c.reason + "\n";

    struct Mode {
        const char* name;
        std::vector<std::string> args;
    };
    for (const Mode& mode : {Mode{"console", {"--console"}}, Mode{"screenshot", {"--screenshot", shot.string(), "--size", "90x160"}}}) {
        SCOPED_TRACE(mode.name);
        auto args = mode.args;
        args.insert(args.end(), {"--script", script});
        const auto common = scratch.arguments();
        args.insert(args.end(), common.begin(), common.end());
        args.push_back(desktop_test::showcase);
        std::string errors;
        const int status = run_program(args, errors);
        if (c.line == 0) {
            EXPECT_EQ(status, 0) << errors;
            EXPECT_EQ(errors, "");
            continue;
        }
        EXPECT_EQ(status, 1) << errors;
        EXPECT_EQ(errors, expected);
        for (const auto& entry : fs::directory_iterator(scratch.path()))
            EXPECT_NE(entry.path().filename().string().rfind("shot", 0), 0u) << entry.path() << " was left";
    }
    if (c.line == 0) {
        const SurfacePtr picture = load_rgb(shot);
        ASSERT_TRUE(picture) << shot;
        EXPECT_EQ(picture->w, 90);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, Script,
    ::testing::Values(
        // The line numbers are the file's: comments and blank lines count.
        // The failing tap is one the line before it made impossible.
        ScriptCase{"after_comments_and_blank_lines",
                   "# to the second screen\n\ntap Canvas/s1/Next\n   # and back to a button gone with the first\n\n"
                   "tap Canvas/s1/Next\nwait 1\n",
                   6, "Canvas/s1/Next is not on screen"},
        ScriptCase{"windows_line_ends",
                   "wait 1\r\n# a comment\r\n\r\nfrobnicate now\r\nwait 1\r\n",
                   4, "unknown command \"frobnicate\" (help lists them)"},
        ScriptCase{"no_such_button", "wait 0.5\ntap 99\n", 2, "there is no button 99 on screen (1 buttons)"},
        // What the script says is shown, its control bytes escaped, never sent to the terminal.
        ScriptCase{"control_bytes", "\x1b[2Jclear\n", 1, "unknown command \"\\x1b[2Jclear\" (help lists them)"},
        // A read that fails is no end of the script.
        ScriptCase{"unreadable", "", 1, "cannot read the script: Input/output error", "/proc/self/mem"},
        ScriptCase{"passes_with_comments_and_windows_line_ends",
                   "# to the second screen\r\n\r\ntap Canvas/s1/Next\r\ndrag Canvas/s2/Picture 5 2\r\n"},
        // `quit` ends a script there, as a success: what follows is never read.
        ScriptCase{"quit_ends_it", "tap Canvas/s1/Next\nquit\nfrobnicate\n"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- the command line -------------------------------------------------------

class ScreenshotCommand : public ::testing::Test {
protected:
    int run(std::vector<std::string> extra) {
        auto args = scratch.arguments();
        args.insert(args.end(), extra.begin(), extra.end());
        return take_screenshot(args, errors);
    }
    desktop_test::Scratch scratch;
    std::string errors;
};

TEST_F(ScreenshotCommand, BadUsageIsRefusedWithTheReason) {
    const std::string shot = (scratch / "shot.png").string();
    EXPECT_EQ(run({"--screenshot", shot, "--size", "10x10", desktop_test::showcase}), 2);
    EXPECT_THAT(errors, HasSubstr("--size"));
    EXPECT_EQ(run({"--screenshot", shot, "--size", "540by960", desktop_test::showcase}), 2);
    EXPECT_EQ(run({"--screenshot", shot, "--frobnicate", desktop_test::showcase}), 2);
    EXPECT_THAT(errors, HasSubstr("--frobnicate"));
    EXPECT_EQ(run({"--screenshot", shot, "--script"}), 2);
    EXPECT_FALSE(fs::exists(shot));
}

TEST_F(ScreenshotCommand, ProblemsWithFilesNameTheFile) {
    const std::string shot = (scratch / "shot.png").string();
    const std::string script = (scratch / "missing.txt").string();
    // A script that cannot be read is wrong usage, found before anything
    // starts.
    EXPECT_EQ(run({"--screenshot", shot, "--script", script, desktop_test::showcase}), 2);
    EXPECT_THAT(errors, HasSubstr(script));

    const std::string scene = (scratch / "missing.json").string();
    EXPECT_EQ(run({"--screenshot", shot, scene}), 1);
    EXPECT_THAT(errors, HasSubstr(scene));
    EXPECT_FALSE(fs::exists(shot));

    // A folder that cannot exist: nothing is left behind.
    std::ofstream(scratch / "plain-file") << "x";
    const std::string unwritable = (scratch / "plain-file" / "shot.png").string();
    EXPECT_EQ(run({"--screenshot", unwritable, desktop_test::showcase}), 1);
    EXPECT_THAT(errors, HasSubstr(unwritable));
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator{}), 1);
}

TEST_F(ScreenshotCommand, ReplacesAnEarlierPictureWhole) {
    const fs::path shot = scratch / "shot.png";
    std::ofstream(shot) << "not a picture";
    ASSERT_EQ(run({"--screenshot", shot.string(), "--size", "90x160", desktop_test::showcase}), 0) << errors;
    const SurfacePtr picture = load_rgb(shot);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->w, 90);
    EXPECT_EQ(picture->h, 160);
}

}  // namespace
