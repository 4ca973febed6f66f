// The console host's start, as a user starts it: `emberleaf --console` with a
// script that shows the first screen and ends, against reference/hello_world
// (a C++ program that prints a few lines and ends), and against itself with a
// Pictures folder beside the album that holds 50 000 photos. Turn about, in
// the same run; each run must have printed the start screen or the benchmark
// fails.

#include <benchmark/benchmark.h>

#include "support/measure.hpp"
#include "support/scratch.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path emberleaf_path() { return fs::path(EMBERLEAF_BINARY_DIR) / "src" / "emberleaf"; }
fs::path hello_path() { return fs::path(EMBERLEAF_BINARY_DIR) / "benchmarks" / "reference" / "reference_hello_world"; }

std::string read_all(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Seconds the program took; negative when it failed or did not print all of
// `expected`.
double timed(const std::vector<std::string>& argv, const fs::path& output, const std::vector<std::string>& expected) {
    const auto start = Clock::now();
    support::Child child(argv, support::environment(), output);
    const auto status = bench_support::finish(child);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0) return -1;
    const std::string said = read_all(output);
    for (const auto& e : expected)
        if (said.find(e) == std::string::npos) return -1;
    return seconds;
}

void BM_ConsoleStart(benchmark::State& state) {
    const bench_support::ScratchFolder scratch("bench-console");
    const fs::path script = scratch.root() / "screen.txt";
    std::ofstream(script) << "screen\n";
    const fs::path big = scratch.root() / "big";
    const fs::path small = scratch.root() / "small";
    fs::create_directories(small / "Pictures");
    fs::create_directories(big / "Pictures" / "Camera");
    for (int i = 0; i < 50'000; ++i) {
        std::FILE* out = std::fopen((big / "Pictures" / "Camera" / ("IMG_" + std::to_string(i) + ".jpg")).c_str(), "wb");
        if (out == nullptr || std::fputs("jpeg", out) < 0 || std::fclose(out) != 0) std::abort();
    }
    ::sync();
    const auto app = [&](const fs::path& home) {
        return std::vector<std::string>{emberleaf_path().string(), "--console", "--script", script.string(),
                                        "--no-programs", "--lang", "en", "--data", (home / "data").string(),
                                        "--gallery", (home / "Pictures").string(), "--minecraft",
                                        (home / "minecraft").string()};
    };
    const std::vector<std::string> splash{"Emberleaf", "Vorkel Mods Studio"};
    const fs::path output = scratch.root() / "output.txt";
    std::vector<double> vs_hello;
    std::vector<double> vs_small;
    std::vector<double> app_ms;
    std::vector<double> hello_ms;
    bool ok = true;
    for (auto _ : state) {
        for (int round = 0; round < 31 && ok; ++round) {
            double t[3] = {0, 0, 0};
            for (int k = 0; k < 3; ++k) {
                switch ((round + k) % 3) {
                    case 0: t[0] = timed(app(small), output, splash); break;
                    case 1: t[1] = timed({hello_path().string()}, output, splash); break;
                    default: t[2] = timed(app(big), output, splash); break;
                }
            }
            ok = t[0] > 0 && t[1] > 0 && t[2] > 0;
            vs_hello.push_back(t[0] / t[1]);
            vs_small.push_back(t[2] / t[0]);
            app_ms.push_back(t[0] * 1e3);
            hello_ms.push_back(t[1] * 1e3);
        }
    }
    if (!ok) {
        state.SkipWithError("a start failed or did not print the start screen");
        return;
    }
    bench_support::ratio_figures("ConsoleStartVsHelloWorld", vs_hello);
    bench_support::ratio_figures("ConsoleStartWithBigPicturesFolder", vs_small);
    bench_support::figure("ConsoleStart.median", bench_support::median(app_ms), "ms");
    bench_support::figure("HelloWorld.median", bench_support::median(hello_ms), "ms");
}
BENCHMARK(BM_ConsoleStart)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
