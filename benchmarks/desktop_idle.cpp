// The desktop window at rest: the CPU the program uses over 10 s of the main
// menu with nothing happening, on a virtual X server (Xvfb) started here, and
// the window process's peak memory by then.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/measure.hpp"
#include "support/process.hpp"
#include "support/scratch.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

double peak_mib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

void BM_IdleMainMenu(benchmark::State& state) {
    const support::ScratchFolder scratch("bench-idle");

    double cpu_pct = 0.0;
    double window_peak = 0.0;
    for (auto _ : state) {
        const support::XServer server(1280, 1024);
        if (const auto why = server.problem(); !why.empty()) {
            state.SkipWithError(why.c_str());
            break;
        }

        // Straight into the main scene: its start sequence ends after 12 s.
        std::vector<std::string> argv{(fs::path(EMBERLEAF_BINARY_DIR) / "src" / "emberleaf").string()};
        for (const auto& a : support::scratch_arguments(scratch.path())) argv.push_back(a);
        argv.push_back((fs::path(EMBERLEAF_ASSETS_DIR) / "scenes" / "main.json").string());
        support::Child app(argv, support::environment_with(server.display()), "/dev/null");
        std::this_thread::sleep_for(15s);
        if (!app.running()) {
            state.SkipWithError("the program ended early");
            break;
        }
        const double before = bench_support::cpu_seconds(app.pid());
        std::this_thread::sleep_for(10s);
        cpu_pct = (bench_support::cpu_seconds(app.pid()) - before) / 10.0 * 100.0;
        window_peak = peak_mib(app.pid());
    }
    state.counters["cpu_pct"] = cpu_pct;
    state.counters["window_peak_MiB"] = window_peak;
}
BENCHMARK(BM_IdleMainMenu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
