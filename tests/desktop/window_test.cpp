// The real window, on a virtual X server (Xvfb) that the test starts itself:
// the program opens it and draws the app, and quits cleanly when asked to.
// Also whether a display is there at all.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/support.hpp"
#include "desktop/x_server.hpp"
#include "hosts/desktop/desktop_host.hpp"

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using desktop_test::Child;
using desktop_test::environment_with;

// How many pixels of Xvfb's screen (its XWD framebuffer file) are not black,
// and whether the centre one is.
struct ScreenCount {
    long long lit = 0;
    bool centre_lit = false;
};

std::optional<ScreenCount> count_lit(const fs::path& xwd) {
    std::ifstream in(xwd, std::ios::binary);
    std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (d.size() < 100) return std::nullopt;
    const auto field = [&d](int i) {
        return (std::uint32_t{d[i * 4]} << 24) | (std::uint32_t{d[i * 4 + 1]} << 16) |
               (std::uint32_t{d[i * 4 + 2]} << 8) | std::uint32_t{d[i * 4 + 3]};
    };
    const std::uint32_t header = field(0);
    const std::uint32_t width = field(4);
    const std::uint32_t height = field(5);
    const std::uint32_t bits_per_pixel = field(11);
    const std::uint32_t bytes_per_line = field(12);
    const std::uint32_t colours = field(19);
    const std::size_t start = header + std::size_t{colours} * 12;
    if (bits_per_pixel != 32 || d.size() < start + std::size_t{bytes_per_line} * height) return std::nullopt;
    ScreenCount c;
    for (std::uint32_t y = 0; y < height; ++y) {
        const unsigned char* row = d.data() + start + std::size_t{y} * bytes_per_line;
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = row + std::size_t{x} * 4;
            const bool lit = (p[0] | p[1] | p[2]) != 0;
            c.lit += lit ? 1 : 0;
            if (lit && y == height / 2 && x == width / 2) c.centre_lit = true;
        }
    }
    return c;
}

TEST(Window, OpensOnARealDisplayDrawsTheAppAndQuitsWhenAsked) {
    desktop_test::Scratch scratch;
    const desktop_test::XServer x(1280, 1024, scratch.path());
    if (!x.installed()) GTEST_SKIP() << "Xvfb is not installed (tools/setup.sh installs the package xvfb)";
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    const std::string display = x.display();

    std::vector<std::string> argv{std::string(EMBERLEAF_BINARY_DIR) + "/src/emberleaf"};
    for (const auto& a : scratch.arguments()) argv.push_back(a);
    Child app(argv, environment_with(display));
    ASSERT_TRUE(app.started());

    // The splash: a 450 x 800 window in the middle of a black screen.
    std::optional<ScreenCount> seen;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until && app.running()) {
        seen = count_lit(scratch / "Xvfb_screen0");
        if (seen && seen->centre_lit && seen->lit > 300'000) break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(app.running()) << "the program ended, status " << app.wait_for_exit(0ms).value_or(-1);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->centre_lit);
    EXPECT_GT(seen->lit, 300'000) << "the window is not drawn";
    EXPECT_LT(seen->lit, 1280LL * 1024) << "the window does not keep to its size";

    // SDL turns SIGTERM into the same quit as closing the window.
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(20s), 0);
}

// ---- is there a display -----------------------------------------------------

class Environment {
public:
    explicit Environment(std::vector<std::string> names) {
        for (auto& n : names) {
            const char* v = std::getenv(n.c_str());
            saved_.emplace_back(n, v != nullptr ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    ~Environment() {
        for (const auto& [n, v] : saved_) {
            if (v)
                ::setenv(n.c_str(), v->c_str(), 1);
            else
                ::unsetenv(n.c_str());
        }
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(DisplayAvailable, SaysWhyThereIsNone) {
    Environment saved({"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    std::string why;
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("SDL_VIDEODRIVER");
    EXPECT_FALSE(hosts::display_available(why));
    EXPECT_THAT(why, HasSubstr("DISPLAY"));

    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("DISPLAY", ":0", 1);
    EXPECT_FALSE(hosts::display_available(why));
    EXPECT_THAT(why, HasSubstr("SDL_VIDEODRIVER=dummy"));

    // An X display nobody serves.
    ::unsetenv("SDL_VIDEODRIVER");
    ::setenv("DISPLAY", ":999", 1);
    EXPECT_FALSE(hosts::display_available(why));
    EXPECT_FALSE(why.empty());
}

}  // namespace
