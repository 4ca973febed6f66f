// The real window, on a virtual X server (Xvfb) that the test starts itself:
// the program opens it and draws the app, and quits cleanly when asked to.
// Also whether a display is there at all.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>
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

// The app starts while the window opens; what its start says is said once,
// after the window is there, and a start that cannot go on ends the program
// with its fault and the file, after what was said before it.
TEST(Window, TheAppsStartSaysWhatItFindsOnceAndABrokenSceneEndsItNamingTheFile) {
    desktop_test::Scratch scratch;
    const support::XServer x(1280, 1024);
    if (!x.installed()) GTEST_SKIP() << x.problem();
    ASSERT_TRUE(x.problem().empty()) << x.problem();
    // The build's assets, and a copy with the first scene cut off half-way.
    const fs::path broken = scratch / "broken";
    fs::copy(EMBERLEAF_ASSETS_DIR, broken, fs::copy_options::recursive);
    const fs::path splash = broken / "scenes" / "splash.json";
    const std::string scene = read_all(splash);
    std::ofstream(splash, std::ios::trunc) << scene.substr(0, scene.size() / 2);
    const std::string note = "There are no texts in \"xx_YY\"; the app shows \"en\"";
    const std::string fault = "emberleaf: " + splash.string() + ": not valid JSON";

    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole assets" : "a broken first scene");
        desktop_test::XClient client(x.display());
        std::vector<std::string> argv{std::string(EMBERLEAF_BINARY_DIR) + "/src/emberleaf"};
        // The scratch's arguments with a language the app has no texts in,
        // and the broken assets.
        for (const auto& a : scratch.arguments()) {
            if (argv.back() == "--lang") {
                argv.push_back("xx_YY");
            } else if (argv.back() == "--assets" && !whole) {
                argv.push_back(broken.string());
            } else {
                argv.push_back(a);
            }
        }
        const fs::path output = scratch / "output.log";
        Child app(argv, environment_with(x.display()), output);
        ASSERT_TRUE(app.started());
        if (whole) {
            const auto until = std::chrono::steady_clock::now() + kPatience;
            while (!count_lit(client.screen()).centre_lit) {
                ASSERT_TRUE(app.running()) << read_all(output);
                ASSERT_TRUE(client.wait_for_change(std::chrono::duration_cast<std::chrono::milliseconds>(
                    until - std::chrono::steady_clock::now())))
                    << "the window was never drawn: " << read_all(output);
            }
            app.signal(SIGTERM);
        }
        EXPECT_EQ(app.wait_for_exit(kPatience), whole ? 0 : 1);
        const std::string said = read_all(output);
        const auto noted = said.find(note);
        ASSERT_NE(noted, std::string::npos) << said;
        EXPECT_EQ(said.find(note, noted + 1), std::string::npos) << "said twice:\n" << said;
        if (whole) {
            EXPECT_THAT(said, ::testing::Not(HasSubstr("emberleaf: "))) << said;
        } else {
            const auto failed = said.find(fault);
            ASSERT_NE(failed, std::string::npos) << said;
            EXPECT_GT(failed, noted) << said;
        }
    }
}

// What a command run on `display` printed; empty when it failed.
std::string output_of(const std::string& display, const std::string& command) {
    const std::string line = "DISPLAY=" + display + " timeout 30 " + command + " 2>/dev/null";
    std::FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    return ::pclose(pipe) == 0 ? out : std::string{};
}

// A window's size as the X server has it, "WIDTHxHEIGHT".
std::string size_of(const std::string& display, const std::string& id) {
    const std::string info = output_of(display, "xwininfo -id " + id);
    const auto field = [&info](const std::string& name) {
        const auto at = info.find(name);
        return at == std::string::npos ? std::string("?") : info.substr(at + name.size(), info.find('\n', at) - at - name.size());
    };
    return field("Width: ") + "x" + field("Height: ");
}

// On a screen smaller than its usual size the window opens to fit it, its
// shape kept; it carries the app's icon; the size the user gives it is kept
// in the settings file and is the size it opens at next time.
TEST(Window, FitsTheScreenHasItsIconAndOpensAtTheSizeItWasLeftAt) {
    desktop_test::Scratch scratch;
    const support::XServer x(600, 700);
    if (!x.installed()) GTEST_SKIP() << x.problem();
    ASSERT_TRUE(x.problem().empty()) << x.problem();
    if (output_of(x.display(), "xdotool version").empty()) GTEST_SKIP() << "xdotool is not installed";
    std::vector<std::string> argv{std::string(EMBERLEAF_BINARY_DIR) + "/src/emberleaf"};
    for (const auto& a : scratch.arguments()) argv.push_back(a);
    auto env = environment_with(x.display());
    env.push_back("XDG_CONFIG_HOME=" + (scratch / "config").string());
    env.push_back("GDK_SCALE=1");
    const fs::path settings = scratch / "config" / "com.vorkelmods.emberleaf" / "settings.json";

    const auto open = [&](const std::string& name) {
        auto app = std::make_unique<Child>(argv, env, scratch / (name + ".log"));
        const std::string id = output_of(x.display(), "xdotool search --sync --name '^Emberleaf$'");
        return std::pair{std::move(app), id.substr(0, id.find('\n'))};
    };
    {
        auto [app, id] = open("first");
        ASSERT_FALSE(id.empty()) << "no window named Emberleaf: " << read_all(scratch / "first.log");
        // 450 x 800 made to fit 600 x 700, its shape kept.
        EXPECT_EQ(size_of(x.display(), id), "393x700");
        EXPECT_THAT(output_of(x.display(), "xprop -id " + id + " _NET_WM_ICON"), HasSubstr("Icon (64 x 64)"));
        // Left as it opened, nothing is kept.
        app->signal(SIGTERM);
        EXPECT_EQ(app->wait_for_exit(kPatience), 0);
        EXPECT_FALSE(fs::exists(settings) && read_all(settings).find("window_width") != std::string::npos);
    }
    {
        auto [app, id] = open("second");
        ASSERT_FALSE(id.empty());
        output_of(x.display(), "xdotool windowsize --sync " + id + " 300 520");
        // The resize reaches the program as an event of its own: the file
        // says so once it has ended.
        std::this_thread::sleep_for(500ms);
        app->signal(SIGTERM);
        EXPECT_EQ(app->wait_for_exit(kPatience), 0) << read_all(scratch / "second.log");
        const std::string kept = read_all(settings);
        EXPECT_THAT(kept, HasSubstr("\"window_width\": 300"));
        EXPECT_THAT(kept, HasSubstr("\"window_height\": 520"));
    }
    {
        auto [app, id] = open("third");
        ASSERT_FALSE(id.empty());
        EXPECT_EQ(size_of(x.display(), id), "300x520");
        app->signal(SIGTERM);
        EXPECT_EQ(app->wait_for_exit(kPatience), 0);
    }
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
