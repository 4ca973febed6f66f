// The desktop host on the software renderer at 540 x 960: start to first
// frame saved against the references in reference/ (a minimal C program with
// SDL2 that draws the same start screen and saves it, and one that opens an
// empty window), a steady frame of the main menu, and the peak memory of a
// process that visits every scene against the empty window's.
//
// Each runs as a process of its own, timed and measured from outside; the
// scene visitor is walk/every_scene.cpp, linked as the app is (this program
// would add the benchmark library and its own code to what is measured).

#include <benchmark/benchmark.h>

#include "support/measure.hpp"
#include "support/process.hpp"
#include "support/scratch.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/shared/app_host.hpp"
#include "hosts/console/console_session.hpp"
#include "hosts/desktop/font_lookup.hpp"
#include "hosts/desktop/panels.hpp"
#include "hosts/desktop/sdl.hpp"
#include "hosts/desktop/view.hpp"
#include "runtime/services_scope.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 540;
constexpr int kHeight = 960;

// walk/every_scene.cpp: the app's libraries and code, drawing every scene.
fs::path walker_path() { return fs::path(EMBERLEAF_BINARY_DIR) / "benchmarks" / "walk" / "walk_every_scene"; }
fs::path emberleaf_path() { return fs::path(EMBERLEAF_BINARY_DIR) / "src" / "emberleaf"; }
fs::path reference_path(const char* name) {
    return fs::path(EMBERLEAF_BINARY_DIR) / "benchmarks" / "reference" / (std::string("reference_") + name);
}

// A scratch folder, removed at the end, and the platform kept inside it.
class Scratch : public support::ScratchFolder {
public:
    Scratch() : ScratchFolder("bench-desktop") {}
    std::vector<std::string> platform_arguments() const { return support::scratch_arguments(path()); }
    hosts::local::Options options() const { return support::scratch_options(path()); }
};

struct Outcome {
    int status = -1;
    double seconds = 0.0;
    double peak_mib = 0.0;
};

// Runs a program to its end with its output discarded; a status of -1 when
// it could not start or hung.
Outcome run(const std::vector<std::string>& argv) {
    Outcome out;
    const auto start = Clock::now();
    support::Child child(argv, support::environment(), "/dev/null");
    const auto status = bench_support::finish(child);
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    out.status = status.value_or(-1);
    out.peak_mib = static_cast<double>(child.peak_kib().value_or(0)) / 1024.0;
    return out;
}

Uint32 video_without_display() {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    return SDL_INIT_VIDEO;
}

// ---- the figures ------------------------------------------------------------

// Whether `file` is a PNG of width x height (its header says so).
bool png_of_size(const fs::path& file, int width, int height) {
    std::ifstream in(file, std::ios::binary);
    unsigned char head[24] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
    const auto big_endian = [&](int at) {
        return (head[at] << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) | head[at + 3];
    };
    return std::string(reinterpret_cast<char*>(head) + 1, 3) == "PNG" && big_endian(16) == width &&
           big_endian(20) == height && fs::file_size(file) > 10'000;
}

// `emberleaf --screenshot` against reference/screenshot.c doing the same
// work: fontconfig asked for the fonts, the start screen drawn, the PNG
// saved whole and flushed. The same reference given the font files (asking
// fontconfig nothing) and an empty window are the second and third.
void BM_StartToFirstFrameSaved(benchmark::State& state) {
    Scratch scratch;
    std::vector<double> vs_equal_work;
    std::vector<double> vs_given_fonts;
    std::vector<double> vs_empty_window;
    const auto fonts = hosts::desktop::find_fonts();
    const fs::path shots[] = {scratch / "app.png", scratch / "equal.png", scratch / "given.png"};
    for (auto _ : state) {
        for (int i = 0; i < 21; ++i) {
            auto app_argv = std::vector<std::string>{emberleaf_path().string(), "--screenshot", shots[0].string(),
                                                     "--size", "540x960"};
            for (const auto& a : scratch.platform_arguments()) app_argv.push_back(a);
            const std::vector<std::vector<std::string>> argvs = {
                app_argv,
                {reference_path("screenshot").string(), EMBERLEAF_ASSETS_DIR, shots[1].string()},
                {reference_path("screenshot").string(), EMBERLEAF_ASSETS_DIR, shots[2].string(), fonts.bold.string(),
                 fonts.regular.string()},
                {reference_path("empty_window").string()}};
            // The four in turn, each starting the round once.
            Outcome outcomes[4];
            for (std::size_t k = 0; k < 4; ++k) {
                const std::size_t which = (static_cast<std::size_t>(i) + k) % 4;
                outcomes[which] = run(argvs[which]);
            }
            bool saved = true;
            for (const auto& shot : shots) saved = saved && png_of_size(shot, kWidth, kHeight);
            if (!saved || std::any_of(std::begin(outcomes), std::end(outcomes), [](const Outcome& o) { return o.status != 0; })) {
                state.SkipWithError("a program failed or saved no 540 x 960 picture");
                return;
            }
            for (const auto& shot : shots) fs::remove(shot);
            vs_equal_work.push_back(outcomes[0].seconds / outcomes[1].seconds);
            vs_given_fonts.push_back(outcomes[0].seconds / outcomes[2].seconds);
            vs_empty_window.push_back(outcomes[0].seconds / outcomes[3].seconds);
        }
    }
    bench_support::ratio_figures("ScreenshotVsEqualWorkSdl", vs_equal_work);
    bench_support::ratio_figures("ScreenshotVsSdlGivenFontFiles", vs_given_fonts);
    bench_support::ratio_figures("ScreenshotVsEmptyWindow", vs_empty_window);
}
BENCHMARK(BM_StartToFirstFrameSaved)->Iterations(1)->Unit(benchmark::kMillisecond);

// The window on a real X server (Xvfb, started here, of the window's size):
// from the start until the server's Damage event after which the screen
// shows the start screen, against reference/first_frame.c drawing the same
// in a window of its own; reference/first_shown.c starts each and times it.
void BM_FirstFrameOnX(benchmark::State& state) {
    const support::XServer x(kWidth, kHeight);
    if (const auto why = x.problem(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    Scratch scratch;
    const fs::path report = scratch / "shown.txt";
    const auto env = support::environment_with(x.display());
    const auto shown = [&](std::vector<std::string> argv) {
        fs::remove(report);
        argv.insert(argv.begin(), {reference_path("first_shown").string(), report.string()});
        support::Child child(argv, env, scratch / "first_shown.log");
        const auto status = bench_support::finish(child);
        std::ifstream in(report);
        double seconds = -1;
        if (status != 0 || !(in >> seconds)) return -1.0;
        return seconds;
    };
    auto app = std::vector<std::string>{emberleaf_path().string(), "--size", "540x960"};
    for (const auto& a : scratch.platform_arguments()) app.push_back(a);
    const auto fonts = hosts::desktop::find_fonts();
    const std::vector<std::string> equal{reference_path("first_frame").string(), EMBERLEAF_ASSETS_DIR,
                                         fonts.bold.string(), fonts.regular.string(), "--show"};
    std::vector<double> ratios;
    for (auto _ : state) {
        for (int i = 0; i < 21; ++i) {
            const double a = i % 2 == 0 ? shown(app) : 0;
            const double e = shown(equal);
            const double b = i % 2 == 0 ? a : shown(app);
            if (b <= 0 || e <= 0) {
                std::ifstream log(scratch / "first_shown.log");
                std::string why((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
                why = "no first frame was shown: " + why;
                state.SkipWithError(why.c_str());
                return;
            }
            ratios.push_back(b / e);
        }
    }
    bench_support::ratio_figures("FirstFrameOnXVsEqualWorkSdl", ratios);
}
BENCHMARK(BM_FirstFrameOnX)->Iterations(1)->Unit(benchmark::kMillisecond);

// The app started in this process, as a process would start it, driven by
// console lines, and drawn on the software renderer at 540 x 960: what the
// frame benchmarks below share. The library calls a benchmark's function
// more than once; each call starts the app afresh.
class AppOnSoftwareRenderer {
public:
    explicit AppOnSoftwareRenderer(std::initializer_list<const char*> lines) : app_(scratch_.options(), panels_) {
        panels_.set_clock([this] { return app_.now(); });
        for (const char* line : lines) console_.execute(line);
        target_.emplace(kWidth, kHeight);
        view_.emplace(target_->renderer(), app_, panels_);
    }

    hosts::AppHost& app() { return app_; }
    hosts::desktop::Offscreen& target() { return *target_; }
    hosts::desktop::View& view() { return *view_; }
    // Whether the object at `path` of the scene shown is shown.
    bool shows(const char* path) {
        const auto* scene = app_.engine().scene();
        const auto* node = scene != nullptr ? scene->find(path) : nullptr;
        return node != nullptr && node->active_in_hierarchy();
    }
    // A frame drawn and handed over to the output.
    void draw() {
        view_->draw(kWidth, kHeight, app_.now());
        SDL_RenderFlush(&target_->renderer());
    }

private:
    struct FreshProcess {
        FreshProcess() { runtime::reset_process_state(); }
    } fresh_;
    hosts::desktop::SdlLibraries sdl_{video_without_display()};
    Scratch scratch_;
    hosts::desktop::Panels panels_;
    hosts::AppHost app_;
    std::ostringstream out_;
    hosts::ConsoleSession console_{app_, out_};
    std::optional<hosts::desktop::Offscreen> target_;
    std::optional<hosts::desktop::View> view_;
};

void BM_SteadyFrameMainMenu(benchmark::State& state) {
    AppOnSoftwareRenderer shown{"wait 25"};
    if (!shown.shows("Canvas/s2")) {
        state.SkipWithError("the main menu did not come up");
        return;
    }
    shown.draw();  // fills the caches
    for (auto _ : state) shown.draw();
    state.counters["cached_pictures"] = static_cast<double>(shown.view().painter().cached_pictures());
    state.counters["cached_texts"] = static_cast<double>(shown.view().painter().cached_texts());
}
BENCHMARK(BM_SteadyFrameMainMenu)->Unit(benchmark::kMillisecond);

// The skin card turned by a drag, a frame at a time, on the window's own
// renderer at 540 x 960: how long each frame's drawing takes (the model
// drawn twice, front and back, and the screen around it), handed over to the
// output. Every frame must show a new picture, or the figure measures
// nothing.
void BM_SkinTurnFrame(benchmark::State& state) {
    AppOnSoftwareRenderer shown{"wait 25", "tap Canvas/s2/Skins", "wait 6", "advert close", "tap Canvas/s8/Skin3"};
    if (!shown.shows("Canvas/s13")) {
        state.SkipWithError("the skin screen did not come up");
        return;
    }
    shown.draw();
    const auto picture_hash = [&shown] {
        const auto rgb = shown.target().rgb();
        std::uint64_t h = 1469598103934665603ULL;
        for (int y = 0; y < rgb->h; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(rgb->pixels) + y * rgb->pitch;
            for (int x = 0; x < rgb->w * 3; ++x) h = (h ^ row[x]) * 1099511628211ULL;
        }
        return h;
    };
    std::vector<double> frame_ms;
    std::size_t unchanged = 0;
    std::uint64_t last = picture_hash();
    auto& turn = shown.app().skin_turn();
    turn.grab();
    int frame = 0;
    for (auto _ : state) {
        // A steady drag right, tipping up and down as it goes.
        turn.drag(6.0F, (frame / 20) % 2 == 0 ? 4.0F : -4.0F);
        ++frame;
        const auto start = Clock::now();
        shown.draw();
        frame_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        state.PauseTiming();
        const std::uint64_t now = picture_hash();
        unchanged += now == last ? 1 : 0;
        last = now;
        state.ResumeTiming();
    }
    if (frame_ms.empty() || unchanged > 0) {
        state.SkipWithError("a frame of the turn showed no new picture");
        return;
    }
    bench_support::figure("SkinTurnFrameMs.median", bench_support::median(frame_ms), "ms");
    bench_support::figure("SkinTurnFrameMs.p90", bench_support::percentile(frame_ms, 0.9), "ms");
}
BENCHMARK(BM_SkinTurnFrame)->Iterations(240)->Unit(benchmark::kMillisecond);

// The peak memory of a run, through reference/peak_rss (see there why).
Outcome run_measured(const Scratch& scratch, std::vector<std::string> argv) {
    const fs::path report = scratch / "peak.txt";
    argv.insert(argv.begin(), {reference_path("peak_rss").string(), report.string()});
    Outcome out = run(argv);
    std::ifstream in(report);
    double kib = 0;
    if (!(in >> kib)) out.status = -1;
    out.peak_mib = kib / 1024.0;
    return out;
}

void BM_WindowPeakMemory(benchmark::State& state) {
    Scratch scratch;
    std::vector<double> ratios;
    double visit_mib = 0;
    double bare_mib = 0;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            const Outcome bare = run_measured(scratch, {reference_path("empty_window").string()});
            const fs::path folder = scratch / ("visit" + std::to_string(i));
            const Outcome visit = run_measured(scratch, {walker_path().string(), EMBERLEAF_ASSETS_DIR, folder.string()});
            if (bare.status != 0 || visit.status != 0 || !fs::exists(folder / "done")) {
                state.SkipWithError("the visit failed");
                return;
            }
            ratios.push_back(visit.peak_mib / bare.peak_mib);
            visit_mib = std::max(visit_mib, visit.peak_mib);
            bare_mib = std::max(bare_mib, bare.peak_mib);
        }
    }
    // Peak memory is nearly the same from run to run: the worst is the figure.
    bench_support::figure("WindowPeakRssVsBareSdl", *std::max_element(ratios.begin(), ratios.end()), "x");
    bench_support::figure("WindowPeakRss.every_scene", visit_mib, "MiB");
    bench_support::figure("WindowPeakRss.bare_sdl", bare_mib, "MiB");
}
BENCHMARK(BM_WindowPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
