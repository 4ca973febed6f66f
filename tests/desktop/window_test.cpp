// The real window, on a virtual X server (Xvfb) that the test starts itself:
// the program opens it and draws the app, and quits cleanly when asked to.
// Also whether a display is there at all.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "desktop/support.hpp"
#include "desktop/x_client.hpp"
#include "support/environment.hpp"
#include "support/process.hpp"

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using support::Child;
using support::environment_with;

// How long the window may take to open and draw. Generous: the machine may
// be busy; the wait ends as soon as the picture is there.
constexpr auto kPatience = 60s;

using support::read_all;

// How many pixels of the screen are not black, and whether the centre one is.
struct ScreenCount {
    long long lit = 0;
    bool centre_lit = false;
};

ScreenCount count_lit(const desktop_test::Frame& f) {
    ScreenCount c;
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            const auto* p = f.rgb.data() + (static_cast<std::size_t>(y) * f.width + x) * 3;
            const bool lit = (p[0] | p[1] | p[2]) != 0;
            c.lit += lit ? 1 : 0;
            if (lit && y == f.height / 2 && x == f.width / 2) c.centre_lit = true;
        }
    }
    return c;
}

TEST(Window, OpensOnARealDisplayDrawsTheAppAndQuitsWhenAsked) {
    desktop_test::Scratch scratch;
    const support::XServer x(1280, 1024);
    if (!x.installed()) GTEST_SKIP() << x.problem();
    ASSERT_TRUE(x.problem().empty()) << x.problem();
    // Connected before the program starts, so that it hears all its drawing.
    desktop_test::XClient client(x.display());

    std::vector<std::string> argv{std::string(EMBERLEAF_BINARY_DIR) + "/src/emberleaf"};
    for (const auto& a : scratch.arguments()) argv.push_back(a);
    const fs::path output = scratch / "output.log";
    Child app(argv, environment_with(x.display()), output);
    ASSERT_TRUE(app.started());

    // The splash: a 450 x 800 window in the middle of a black screen, looked
    // at again each time the X server says something was drawn.
    const auto until = std::chrono::steady_clock::now() + kPatience;
    ScreenCount seen = count_lit(client.screen());
    while (!(seen.centre_lit && seen.lit > 300'000)) {
        ASSERT_TRUE(app.running()) << "the program ended, status " << app.wait_for_exit(0ms).value_or(-1) << ":\n"
                                   << read_all(output);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        ASSERT_TRUE(client.wait_for_change(left))
            << "the window was never drawn: after " << kPatience.count() << " s, " << seen.lit
            << " pixels lit, the centre " << (seen.centre_lit ? "lit" : "dark") << "; its output:\n"
            << read_all(output);
        seen = count_lit(client.screen());
    }
    EXPECT_LT(seen.lit, 1280LL * 1024) << "the window does not keep to its size";

    // SDL turns SIGTERM into the same quit as closing the window.
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(kPatience), 0) << read_all(output);
}

// ---- is there a display -----------------------------------------------------

// Without a display to open the window on, the console host starts instead,
// saying why; SDL is started once, for the window itself, never probed first.
TEST(NoDisplay, TheConsoleStartsInsteadSayingWhy) {
    desktop_test::Scratch scratch;
    const struct {
        std::vector<std::string> env;
        const char* says;
    } cases[] = {{{}, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
                 {{"SDL_VIDEODRIVER=dummy", "DISPLAY=:0"}, "SDL_VIDEODRIVER=dummy shows no window"},
                 // An X display nobody serves.
                 {{"DISPLAY=:999"}, "SDL cannot open it"}};
    for (const auto& c : cases) {
        std::vector<std::string> env = environment_with("");
        env.insert(env.end(), c.env.begin(), c.env.end());
        std::vector<std::string> argv{std::string(EMBERLEAF_BINARY_DIR) + "/src/emberleaf", "--no-programs"};
        for (const auto& a : scratch.arguments()) argv.push_back(a);
        // The console reads its commands from nothing, and ends.
        const fs::path output = scratch / "output.log";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        Child app(argv, env, &actions);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(app.finish(kPatience), 0) << c.says;
        const std::string said = read_all(output);
        EXPECT_THAT(said, HasSubstr(std::string("emberleaf: no display (") + c.says));
        EXPECT_THAT(said, HasSubstr("so the console host starts instead")) << said;
    }
}

}  // namespace
