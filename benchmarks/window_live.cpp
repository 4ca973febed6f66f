// How live the real window is, on a virtual X server (Xvfb) started here and
// read from the program's frame log (one line per picture shown):
//
//   BM_WindowIdle: the main menu left alone for 60 s after the start
//   sequence: the CPU the program uses and the pictures it draws meanwhile
//   (none are needed: nothing on screen changes).
//
//   BM_CountdownTickToFrame: an interstitial's and a rewarded video's
//   countdowns, clicked to through XTest (xdotool); for every second that
//   ticks, the time from the tick until the picture showing the new number
//   has been handed to the X server. Median and worst.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.hpp"
#include "support/scratch.hpp"
#include "hosts/shared/app_host.hpp"
#include "hosts/desktop/canvas.hpp"
#include "hosts/desktop/panels.hpp"
#include "support/measure.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int width = 450;
constexpr int height = 800;
constexpr auto idle_time = 60s;

// One picture of the frame log.
struct Shown {
    double t = 0.0;
    std::string line;
    std::optional<double> tick_delay_ms;
};

std::vector<Shown> read_frames(const fs::path& log) {
    std::vector<Shown> out;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        Shown s;
        s.line = line;
        if (line.rfind("t=", 0) == 0) s.t = std::stod(line.substr(2));
        if (const auto at = line.find("tick_delay_ms="); at != std::string::npos)
            s.tick_delay_ms = std::stod(line.substr(at + 14));
        out.push_back(std::move(s));
    }
    return out;
}

// The program in a window of its own X server, on the main scene, with its
// frame log in a scratch folder.
class Window {
public:
    Window() : x_(width, height) {
        if (x_.display().empty()) return;
        std::vector<std::string> argv{(fs::path(EMBERLEAF_BINARY_DIR) / "src" / "emberleaf").string()};
        for (const auto& a : support::scratch_arguments(dir_.path())) argv.push_back(a);
        argv.insert(argv.end(), {"--gallery-permission", "granted", "--frame-log", frames().string(),
                                 (fs::path(EMBERLEAF_ASSETS_DIR) / "scenes" / "main.json").string()});
        app_.emplace(argv, support::environment_with(x_.display()), dir_ / "output.log");
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Why it cannot be measured, or empty.
    std::string problem() {
        if (auto why = x_.problem(); !why.empty()) return why;
        if (!app_ || !app_->running()) return "the program did not start or ended early";
        return {};
    }
    fs::path frames() const { return dir_ / "frames.log"; }
    pid_t pid() const { return app_->pid(); }

    // Waits until the last picture shown has `text` in its line.
    bool wait_for(const std::string& text, std::chrono::seconds limit = 60s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until && app_->running()) {
            const auto shown = read_frames(frames());
            if (!shown.empty() && shown.back().line.find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // A real click at a canvas point, through XTest.
    bool click(platform::Vector2 p) {
        const SDL_FRect r = hosts::desktop::Letterbox(width, height).to_pixels({p.x, p.y, 0.0F, 0.0F});
        ::setenv("DISPLAY", x_.display().c_str(), 1);
        return bench_support::run_program({"xdotool", "mousemove", std::to_string(static_cast<int>(r.x)),
                                           std::to_string(static_cast<int>(r.y)), "click", "1"});
    }

private:
    support::XServer x_;
    support::ScratchFolder dir_{"bench-live"};
    std::optional<support::Child> app_;
};

void BM_WindowIdle(benchmark::State& state) {
    for (auto _ : state) {
        Window window;
        if (const auto why = window.problem(); !why.empty()) {
            state.SkipWithError(why.c_str());
            return;
        }
        // The start sequence ends on the main menu with the banner.
        if (!window.wait_for("advert=banner")) {
            state.SkipWithError("the main menu never came");
            return;
        }
        std::this_thread::sleep_for(1s);
        const auto before = read_frames(window.frames());
        const double cpu_before = bench_support::cpu_seconds(window.pid());
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(idle_time);
        const double cpu = bench_support::cpu_seconds(window.pid()) - cpu_before;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto after = read_frames(window.frames());
        state.counters["cpu_pct"] = cpu / seconds * 100.0;
        state.counters["frames_in_60_s"] = static_cast<double>(after.size() - before.size());
    }
}
BENCHMARK(BM_WindowIdle)->Iterations(1)->Unit(benchmark::kSecond);

// Where the walk's buttons are, from the main scene itself.
struct Buttons {
    platform::Vector2 open;
    platform::Vector2 download;
    platform::Vector2 watch;
};

std::optional<Buttons> find_buttons() {
    const support::ScratchFolder scratch("bench-buttons");
    hosts::desktop::Panels panels;
    std::optional<Buttons> out;
    {
        hosts::AppHost app(support::scratch_options(scratch.path()), panels,
                           (fs::path(EMBERLEAF_ASSETS_DIR) / "scenes" / "main.json").string());
        const auto centre = [&](const char* path) -> std::optional<platform::Vector2> {
            auto* node = app.engine().scene()->find(path);
            if (node == nullptr) return std::nullopt;
            const auto b = hosts::desktop::box_of(*node);
            return platform::Vector2{b.x, b.y};
        };
        const auto open = centre("Canvas/s2/Addon1/Open");
        const auto download = centre("Canvas/s4/Download");
        const auto watch = centre("Canvas/s18/Watch");
        if (open && download && watch) out = Buttons{*open, *download, *watch};
    }
    return out;
}

void BM_CountdownTickToFrame(benchmark::State& state) {
    const auto buttons = find_buttons();
    if (!buttons) {
        state.SkipWithError("the main scene has no Open, Download or Watch button where expected");
        return;
    }
    if (!support::find_program("xdotool")) {
        state.SkipWithError("xdotool is not installed (tools/setup.sh installs it)");
        return;
    }
    std::vector<double> delays;
    for (auto _ : state) {
        Window window;
        if (const auto why = window.problem(); !why.empty()) {
            state.SkipWithError(why.c_str());
            return;
        }
        const auto close = hosts::desktop::advert_close_box();
        const bool walked = window.wait_for("advert=banner") && window.click(buttons->open) &&
                            window.wait_for("advert=interstitial countdown=0 closable=1", 20s) &&
                            window.click({close.x, close.y}) && window.wait_for("advert=banner") &&
                            window.click(buttons->download) && window.wait_for("screen=App,s18") &&
                            window.click(buttons->watch) && window.wait_for("advert=rewarded countdown=0", 30s);
        if (!walked) {
            state.SkipWithError("the walk to the adverts did not get through");
            return;
        }
        for (const auto& shown : read_frames(window.frames()))
            if (shown.tick_delay_ms) delays.push_back(*shown.tick_delay_ms);
    }
    if (delays.empty()) {
        state.SkipWithError("no countdown ticked");
        return;
    }
    state.counters["ticks"] = static_cast<double>(delays.size());
    state.counters["median_ms"] = bench_support::median(delays);
    state.counters["worst_ms"] = *std::max_element(delays.begin(), delays.end());
}
BENCHMARK(BM_CountdownTickToFrame)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
