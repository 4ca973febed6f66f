// Installing a package on this machine: the asset read and the atomic write
// of a 64 MiB package against `cp` of the same file, the peak memory of an
// install, and UI frames while a 64 MiB read runs.

#include <benchmark/benchmark.h>

#include "support/measure.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "hosts/console/app_host.hpp"
#include "hosts/local/local_files.hpp"
#include "hosts/local/local_log.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPackageBytes = std::size_t{64} << 20;

// A scratch folder holding one 64 MiB package of incompressible bytes.
class Workspace {
public:
    Workspace() {
        // EMBERLEAF_BENCH_DIR puts the files on another disk (say, a tmpfs).
        const char* where = std::getenv("EMBERLEAF_BENCH_DIR");
        const fs::path base = where != nullptr && where[0] != '\0' ? fs::path(where) : fs::temp_directory_path();
        std::string pattern = (base / "emberleaf-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root_ = pattern;
        fs::create_directories(root_ / "assets");
        fs::create_directories(root_ / "data");
        std::vector<char> bytes(kPackageBytes);
        std::uint64_t x = 0x9E3779B97F4A7C15ULL;
        for (auto& b : bytes) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            b = static_cast<char>(x >> 24);
        }
        std::ofstream(package(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~Workspace() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path root() const { return root_; }
    fs::path package() const { return root_ / "assets" / "4Big.mcaddon"; }

private:
    fs::path root_;
};

Workspace& workspace() {
    static Workspace w;
    return w;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// What the install control does: read the packed package, write the copy.
bool install(hosts::local::LocalFiles& files, runtime::UiQueue& queue, const fs::path& from, const fs::path& to) {
    auto read = files.read(from.string());
    while (!read.done()) {
        files.wait_idle(std::chrono::seconds(60));
        queue.drain();
    }
    if (read.failed()) return false;
    files.write_all_bytes(to.string(), read.bytes());
    return true;
}

long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    }
    return -1;
}

// The install against `cp`, and against `cp` followed by `sync FILE`, which
// flushes the copy to disk as the install's atomic write does.
void BM_InstallVsCp(benchmark::State& state) {
    auto& w = workspace();
    runtime::UiQueue queue;
    hosts::local::LocalLog log(nullptr);
    hosts::local::FilesSettings settings;
    settings.assets_dir = w.root() / "assets";
    settings.data_dir = w.root() / "data";
    hosts::local::LocalFiles files(settings, queue, log);
    const std::string copy = (w.root() / "data" / "cp-copy.mcaddon").string();
    std::vector<double> ratios;
    std::vector<double> flushed_ratios;
    std::vector<double> install_ms;
    std::vector<double> cp_ms;
    std::vector<double> cp_sync_ms;
    int turn = 0;
    for (auto _ : state) {
        double ours = 0.0;
        double plain = 0.0;
        double flushed = 0.0;
        const auto measure_ours = [&] {
            const auto start = Clock::now();
            if (!install(files, queue, w.package(), w.root() / "data" / "4Big.mcaddon")) state.SkipWithError("install failed");
            ours = seconds_since(start);
        };
        const auto measure_cp = [&] {
            const auto start = Clock::now();
            if (!bench_support::run_program({"cp", w.package().string(), copy})) state.SkipWithError("cp failed");
            plain = seconds_since(start);
        };
        const auto measure_cp_sync = [&] {
            const auto start = Clock::now();
            if (!bench_support::run_program({"cp", w.package().string(), copy}) || !bench_support::run_program({"sync", copy})) state.SkipWithError("cp failed");
            flushed = seconds_since(start);
        };
        // Rotate the order, so that none always finds the caches warmer.
        const std::function<void()> order[3] = {measure_ours, measure_cp, measure_cp_sync};
        for (int i = 0; i < 3; ++i) order[(turn + i) % 3]();
        ++turn;
        state.SetIterationTime(ours);
        ratios.push_back(ours / plain);
        flushed_ratios.push_back(ours / flushed);
        install_ms.push_back(ours * 1e3);
        cp_ms.push_back(plain * 1e3);
        cp_sync_ms.push_back(flushed * 1e3);
    }
    state.counters["median_ratio"] = bench_support::median(ratios);
    state.counters["median_vs_cp_sync_ratio"] = bench_support::median(flushed_ratios);
    state.counters["install_ms"] = bench_support::median(install_ms);
    state.counters["cp_ms"] = bench_support::median(cp_ms);
    state.counters["cp_sync_ms"] = bench_support::median(cp_sync_ms);
}
BENCHMARK(BM_InstallVsCp)->UseManualTime()->Iterations(11)->Unit(benchmark::kMillisecond);

void BM_InstallPeakMemory(benchmark::State& state) {
    auto& w = workspace();
    runtime::UiQueue queue;
    hosts::local::LocalLog log(nullptr);
    hosts::local::FilesSettings settings;
    settings.assets_dir = w.root() / "assets";
    settings.data_dir = w.root() / "data";
    hosts::local::LocalFiles files(settings, queue, log);
    long peak_kib = 0;
    long base_kib = 0;
    for (auto _ : state) {
        // Start the high-water mark afresh at what the process holds now.
        std::ofstream("/proc/self/clear_refs") << "5";
        base_kib = status_kib("VmRSS:");
        if (!install(files, queue, w.package(), w.root() / "data" / "4Big.mcaddon")) state.SkipWithError("install failed");
        peak_kib = std::max(peak_kib, status_kib("VmHWM:"));
    }
    state.counters["peak_MiB"] = static_cast<double>(peak_kib) / 1024.0;
    state.counters["before_install_MiB"] = static_cast<double>(base_kib) / 1024.0;
    state.counters["package_MiB"] = static_cast<double>(kPackageBytes >> 20);
}
BENCHMARK(BM_InstallPeakMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

class QuietUi final : public hosts::local::HostUi {
public:
    platform::GalleryPermission ask_gallery_permission() override { return platform::GalleryPermission::Denied; }
    void show_share_sheet(const std::string&, const std::string&) override {}
    void show_notice(const std::string&) override {}
    void url_opened(const std::string&) override {}
};

// The app's own main scene runs its frames while a 64 MiB read is in flight.
void BM_FrameDuringRead(benchmark::State& state) {
    auto& w = workspace();
    QuietUi ui;
    hosts::local::Options options;
    options.assets_dir = EMBERLEAF_ASSETS_DIR;
    options.data_dir = w.root() / "data";
    options.gallery_dir = w.root() / "pictures";
    options.minecraft_dir = w.root() / "minecraft";
    options.start_programs = false;
    options.log_to_stderr = false;
    hosts::AppHost app(options, ui);
    auto& files = app.platform().files();
    runtime::Nanos now{0};
    const runtime::Nanos step{std::chrono::milliseconds(16)};
    for (int i = 0; i < 2000; ++i) app.frame(now += step);  // past the splash screens, into the main scene

    std::vector<double> frame_ms;
    int reads = 0;
    for (auto _ : state) {
        auto read = files.read(w.package().string());
        ++reads;
        while (!read.done()) {
            const auto start = Clock::now();
            app.frame(now += step);
            frame_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            // A host paces its frames; a busy loop would only measure the
            // machine's scheduling noise over a million frames.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (read.bytes().size() != kPackageBytes) state.SkipWithError("short read");
    }
    std::sort(frame_ms.begin(), frame_ms.end());
    state.counters["frames"] = static_cast<double>(frame_ms.size());
    state.counters["median_frame_ms"] = bench_support::median(frame_ms);
    state.counters["p99_frame_ms"] = frame_ms.empty() ? 0.0 : frame_ms[frame_ms.size() * 99 / 100];
    state.counters["max_frame_ms"] = frame_ms.empty() ? 0.0 : frame_ms.back();
    state.counters["frames_over_1ms"] =
        static_cast<double>(std::count_if(frame_ms.begin(), frame_ms.end(), [](double ms) { return ms >= 1.0; }));
}
BENCHMARK(BM_FrameDuringRead)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
