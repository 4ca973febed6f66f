// Installing a package on this machine, as the install control does it (the
// asset read, then the copy into the private data folder), against `cp` and
// `sync` of the same file into the same folder in the same run, turn about;
// and the memory an install adds to the process, for 64 MiB and 512 MiB.

#include <benchmark/benchmark.h>

#include "support/measure.hpp"
#include "support/noise.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "hosts/local/local_files.hpp"
#include "hosts/local/local_log.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A scratch folder with the packed assets and the private data folder.
class Workspace {
public:
    Workspace() {
        fs::create_directories(root() / "assets");
        fs::create_directories(root() / "data");
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    const fs::path& root() const { return scratch_.root(); }

    // A package of incompressible bytes, written in 1 MiB pieces.
    fs::path package(std::size_t mib) const {
        const fs::path path = root() / "assets" / ("4Big" + std::to_string(mib) + ".mcaddon");
        if (fs::exists(path)) return path;
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr) std::abort();
        for (std::size_t i = 0; i < mib; ++i) {
            const std::string piece = test_support::noise(std::size_t{1} << 20, (mib << 32) + i + 1);
            if (std::fwrite(piece.data(), 1, piece.size(), out) != piece.size()) std::abort();
        }
        if (std::fclose(out) != 0) std::abort();
        return path;
    }

private:
    bench_support::ScratchFolder scratch_{"bench-install"};
};

// The host's files over the workspace.
struct Host {
    explicit Host(const Workspace& w)
        : files([&] {
              hosts::local::FilesSettings settings;
              settings.assets_dir = w.root() / "assets";
              settings.data_dir = w.root() / "data";
              return settings;
          }(), queue, log) {}
    runtime::UiQueue queue;
    hosts::local::LocalLog log{nullptr};
    hosts::local::LocalFiles files;
};

// What the install control does: read the packed package, write the copy.
bool install(Host& host, const fs::path& from, const fs::path& to) {
    auto read = host.files.read(from.string());
    while (!read.done()) {
        host.files.wait_idle(std::chrono::seconds(60));
        host.queue.drain();
    }
    if (read.failed()) return false;
    host.files.write_received_bytes(to.string(), read);
    return true;
}

double seconds_of(const std::function<bool()>& work, bool& ok) {
    const auto start = Clock::now();
    ok = work() && ok;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Pairs of runs, the order swapped each time so that neither always finds
// the caches warmer; `idle` seconds of rest before each run.
void InstallAgainstCp(benchmark::State& state, int pairs, double idle, const std::string& name) {
    Workspace w;
    Host host(w);
    const fs::path package = w.package(64);
    const fs::path ours = w.root() / "data" / "4Big.mcaddon";
    const std::string copy = (w.root() / "data" / "cp-copy.mcaddon").string();
    std::vector<double> vs_cp_sync;
    std::vector<double> vs_cp;
    bool ok = true;
    const auto rest = [&] {
        if (idle > 0) std::this_thread::sleep_for(std::chrono::duration<double>(idle));
    };
    for (auto _ : state) {
        for (int i = 0; i < pairs; ++i) {
            double install_s = 0;
            double cp_sync_s = 0;
            double cp_s = 0;
            const auto measure_install = [&] {
                rest();
                install_s = seconds_of([&] { return install(host, package, ours); }, ok);
            };
            const auto measure_cp_sync = [&] {
                rest();
                cp_sync_s = seconds_of(
                    [&] {
                        return bench_support::run_program({"cp", package.string(), copy}) &&
                               bench_support::run_program({"sync", copy});
                    },
                    ok);
            };
            const auto measure_cp = [&] {
                rest();
                cp_s = seconds_of([&] { return bench_support::run_program({"cp", package.string(), copy}); }, ok);
            };
            if (i % 2 == 0) {
                measure_install();
                measure_cp_sync();
            } else {
                measure_cp_sync();
                measure_install();
            }
            if (idle == 0) measure_cp();
            // Both copies whole, or the times measured nothing.
            std::error_code ec;
            const auto size = fs::file_size(package);
            ok = ok && fs::file_size(ours, ec) == size && !ec && fs::file_size(copy, ec) == size && !ec;
            vs_cp_sync.push_back(install_s / cp_sync_s);
            if (idle == 0) vs_cp.push_back(install_s / cp_s);
        }
    }
    if (!ok) {
        state.SkipWithError("an install or a cp failed or left no whole copy");
        return;
    }
    bench_support::ratio_figures(name, vs_cp_sync);
    if (!vs_cp.empty()) bench_support::ratio_figures("InstallVsCp", vs_cp);
}

void BM_InstallVsCpSync(benchmark::State& state) { InstallAgainstCp(state, 21, 0.0, "InstallVsCpSync"); }
BENCHMARK(BM_InstallVsCpSync)->Iterations(1)->Unit(benchmark::kMillisecond);

// After two idle seconds, when the machine has had time to let its caches
// and clocks go cold.
void BM_InstallVsCpSyncAfterIdle(benchmark::State& state) {
    InstallAgainstCp(state, 11, 2.0, "InstallVsCpSync.after_idle");
}
BENCHMARK(BM_InstallVsCpSyncAfterIdle)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_InstallPeakRssAboveIdle(benchmark::State& state) {
    const auto mib = static_cast<std::size_t>(state.range(0));
    Workspace w;
    Host host(w);
    const fs::path package = w.package(mib);
    const fs::path copy = w.root() / "data" / "4Big.mcaddon";
    bool ok = install(host, package, copy);  // the first install sets up what stays: the data folder, the log
    double peak = 0;
    for (auto _ : state) {
        peak = std::max(peak, bench_support::peak_mib_above_now([&] { ok = install(host, package, copy) && ok; }));
    }
    if (!ok || fs::file_size(copy) != fs::file_size(package)) {
        state.SkipWithError("the install failed");
        return;
    }
    bench_support::figure("InstallPeakRssAboveIdle." + std::to_string(mib) + "MiB", peak, "MiB");
}
BENCHMARK(BM_InstallPeakRssAboveIdle)->Arg(64)->Arg(512)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
