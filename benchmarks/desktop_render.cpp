// The desktop host on the software renderer at 540 x 960: start to first
// frame saved against a minimal SDL program, a steady frame of the main menu,
// and the peak memory of a process that visits every scene.
//
// The minimal SDL program and the scene visitor run as child processes: this
// program started again with EMBERLEAF_BENCH_CHILD set, so that each is timed
// and measured as a process of its own (with the same libraries loaded as
// `emberleaf`).

#include <benchmark/benchmark.h>

#include "support/measure.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/console/app_host.hpp"
#include "hosts/console/console_session.hpp"
#include "hosts/desktop/panels.hpp"
#include "hosts/desktop/sdl.hpp"
#include "hosts/desktop/view.hpp"
#include "runtime/services_scope.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 540;
constexpr int kHeight = 960;

fs::path self_path() { return fs::read_symlink("/proc/self/exe"); }
fs::path emberleaf_path() { return fs::path(EMBERLEAF_BINARY_DIR) / "src" / "emberleaf"; }

// A scratch folder, removed at the end.
class Scratch {
public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "emberleaf-bench-desktop-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root_ = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    fs::path operator/(const std::string& name) const { return root_ / name; }
    std::vector<std::string> platform_arguments() const {
        return {"--assets", EMBERLEAF_ASSETS_DIR, "--data", (root_ / "data").string(), "--gallery",
                (root_ / "gallery").string(), "--minecraft", (root_ / "minecraft").string(), "--no-programs"};
    }
    hosts::local::Options options() const {
        hosts::local::Options o;
        o.assets_dir = EMBERLEAF_ASSETS_DIR;
        o.data_dir = root_ / "data";
        o.gallery_dir = root_ / "gallery";
        o.minecraft_dir = root_ / "minecraft";
        o.language = "en";
        o.start_programs = false;
        o.log_to_stderr = false;
        return o;
    }

private:
    fs::path root_;
};

struct Outcome {
    int status = -1;
    double seconds = 0.0;
    double peak_mib = 0.0;
};

// Runs a program to its end with its output discarded.
Outcome run(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {}) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_strings(extra_env);
    for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
    std::vector<char*> env;
    for (auto& e : env_strings) env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Outcome out;
    const auto start = Clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data()) == 0) {
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        out.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    }
    posix_spawn_file_actions_destroy(&actions);
    return out;
}

// ---- the children -----------------------------------------------------------

Uint32 video_without_display() {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    return SDL_INIT_VIDEO;
}

// The reference: open a window, draw one frame, save it.
int minimal_sdl_program(const char* file) {
    hosts::desktop::SdlLibraries sdl{video_without_display()};
    hosts::desktop::WindowPtr window{SDL_CreateWindow("minimal", 0, 0, kWidth, kHeight, 0)};
    if (!window) return 1;
    hosts::desktop::RendererPtr renderer{SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE)};
    if (!renderer) return 1;
    SDL_SetRenderDrawColor(renderer.get(), 120, 30, 20, 255);
    SDL_RenderClear(renderer.get());
    SDL_SetRenderDrawColor(renderer.get(), 240, 200, 120, 255);
    const SDL_Rect r{100, 300, 340, 120};
    SDL_RenderFillRect(renderer.get(), &r);
    hosts::desktop::SurfacePtr pixels{SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 24, SDL_PIXELFORMAT_RGB24)};
    if (!pixels) return 1;
    if (SDL_RenderReadPixels(renderer.get(), nullptr, SDL_PIXELFORMAT_RGB24, pixels->pixels, pixels->pitch) != 0)
        return 1;
    return IMG_SavePNG(pixels.get(), file) == 0 ? 0 : 1;
}

// Every scene of the build, every screen slot of the main scene and the
// host's panels, each drawn once.
int visit_every_scene(const char* folder) {
    fs::create_directories(folder);
    hosts::desktop::SdlLibraries sdl{video_without_display()};
    hosts::local::Options options;
    options.assets_dir = EMBERLEAF_ASSETS_DIR;
    options.data_dir = fs::path(folder) / "data";
    options.gallery_dir = fs::path(folder) / "gallery";
    options.minecraft_dir = fs::path(folder) / "minecraft";
    options.start_programs = false;
    options.log_to_stderr = false;
    hosts::desktop::Panels panels;
    hosts::AppHost app{options, panels};
    panels.set_clock([&app] { return app.now(); });
    std::ostringstream out;
    hosts::ConsoleSession console{app, out, true};
    hosts::desktop::Offscreen target{kWidth, kHeight};
    hosts::desktop::View view{target.renderer(), app, panels};
    const auto draw = [&] {
        view.draw(kWidth, kHeight, app.now());
        SDL_RenderFlush(&target.renderer());
    };

    for (const auto& [index, file] : app.engine().build_list()) {
        app.engine().load_scene(index);
        app.settle();
        console.execute("wait 13");  // past every start sequence
        draw();
        auto* scene = app.engine().scene();
        for (int slot = 1; slot <= 18 && scene != nullptr; ++slot) {
            auto* node = scene->find("Canvas/s" + std::to_string(slot));
            if (node == nullptr) continue;
            node->show();
            app.settle();
            draw();
        }
    }
    panels.show_share_sheet("market://details?id=" EMBERLEAF_APP_ID, "Share via");
    panels.show_notice("Import started");
    draw();
    std::ofstream(fs::path(folder) / "done") << "visited\n";
    return 0;
}

// ---- the figures ------------------------------------------------------------

void BM_StartToFirstFrameSaved(benchmark::State& state) {
    Scratch scratch;
    std::vector<double> ours;
    std::vector<double> minimal;
    std::vector<double> ratios;
    for (auto _ : state) {
        for (int i = 0; i < 11; ++i) {
            auto argv = std::vector<std::string>{emberleaf_path().string(), "--screenshot", (scratch / "app.png").string(),
                                                 "--size", "540x960"};
            for (const auto& a : scratch.platform_arguments()) argv.push_back(a);
            const Outcome app = run(argv);
            const Outcome base = run({self_path().string(), "--benchmark_filter=^child/"},
                                     {"EMBERLEAF_BENCH_CHILD=minimal-sdl",
                                      "EMBERLEAF_BENCH_OUT=" + (scratch / "minimal.png").string()});
            if (app.status != 0 || base.status != 0 || !fs::exists(scratch / "app.png") ||
                !fs::exists(scratch / "minimal.png")) {
                state.SkipWithError("a program failed");
                return;
            }
            fs::remove(scratch / "app.png");
            fs::remove(scratch / "minimal.png");
            ours.push_back(app.seconds);
            minimal.push_back(base.seconds);
            ratios.push_back(app.seconds / base.seconds);
        }
    }
    state.counters["app_ms"] = bench_support::median(ours) * 1000.0;
    state.counters["minimal_sdl_ms"] = bench_support::median(minimal) * 1000.0;
    state.counters["median_ratio"] = bench_support::median(ratios);
}
BENCHMARK(BM_StartToFirstFrameSaved)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SteadyFrameMainMenu(benchmark::State& state) {
    // The library calls this function more than once; each run starts the
    // app afresh, as a process would.
    runtime::reset_process_state();
    hosts::desktop::SdlLibraries sdl{video_without_display()};
    Scratch scratch;
    hosts::desktop::Panels panels;
    hosts::AppHost app{scratch.options(), panels};
    panels.set_clock([&app] { return app.now(); });
    std::ostringstream out;
    hosts::ConsoleSession console{app, out, true};
    console.execute("wait 25");
    if (app.engine().scene() == nullptr || app.engine().scene()->find("Canvas/s2") == nullptr ||
        !app.engine().scene()->find("Canvas/s2")->active_in_hierarchy()) {
        state.SkipWithError("the main menu did not come up");
        return;
    }
    hosts::desktop::Offscreen target{kWidth, kHeight};
    hosts::desktop::View view{target.renderer(), app, panels};
    view.draw(kWidth, kHeight, app.now());  // fills the caches
    SDL_RenderFlush(&target.renderer());
    for (auto _ : state) {
        view.draw(kWidth, kHeight, app.now());
        SDL_RenderFlush(&target.renderer());
    }
    state.counters["cached_pictures"] = static_cast<double>(view.painter().cached_pictures());
    state.counters["cached_texts"] = static_cast<double>(view.painter().cached_texts());
}
BENCHMARK(BM_SteadyFrameMainMenu)->Unit(benchmark::kMillisecond);

void BM_PeakMemoryEveryScene(benchmark::State& state) {
    Scratch scratch;
    Outcome visit;
    for (auto _ : state) {
        visit = run({self_path().string(), "--benchmark_filter=^child/"},
                    {"EMBERLEAF_BENCH_CHILD=visit", "EMBERLEAF_BENCH_OUT=" + (scratch / "visit").string()});
    }
    if (visit.status != 0 || !fs::exists(scratch / "visit" / "done")) {
        state.SkipWithError("the visit failed");
        return;
    }
    state.counters["peak_MiB"] = visit.peak_mib;
}
BENCHMARK(BM_PeakMemoryEveryScene)->Iterations(1)->Unit(benchmark::kMillisecond);

// As a child, this program does its one job and ends before the benchmarks
// would run.
void child_benchmark(benchmark::State& state, int (*job)(const char*)) {
    const char* out = std::getenv("EMBERLEAF_BENCH_OUT");
    int status = 1;
    for (auto _ : state) status = job(out != nullptr ? out : "out");
    std::_Exit(status);
}

const bool registered = [] {
    const char* child = std::getenv("EMBERLEAF_BENCH_CHILD");
    if (child == nullptr) return false;
    // The parent starts the child with a filter that leaves out the figures.
    const std::string mode = child;
    if (mode == "minimal-sdl")
        benchmark::RegisterBenchmark("child", [](benchmark::State& s) { child_benchmark(s, minimal_sdl_program); })
            ->Iterations(1);
    else if (mode == "visit")
        benchmark::RegisterBenchmark("child", [](benchmark::State& s) { child_benchmark(s, visit_every_scene); })
            ->Iterations(1);
    return true;
}();

}  // namespace
