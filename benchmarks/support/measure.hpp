#pragma once
// Small helpers shared by the benchmarks that time whole runs against a
// reference program in the same run.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/scratch.hpp"

namespace bench_support {

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0.0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0);
}

// The value that `share` of the samples do not exceed (nearest rank): 0.9
// gives the p90, where the slow runs users notice show.
inline double percentile(std::vector<double> v, double share) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(v.size())));
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

// One figure under its stable name, on a line of its own: `name: value unit`.
inline void figure(const std::string& name, double value, const char* unit) {
    std::printf("%s: %.4g %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

// A ratio's median and p90, as `name.median` and `name.p90`.
inline void ratio_figures(const std::string& name, const std::vector<double>& ratios) {
    figure(name + ".median", median(ratios), "x");
    figure(name + ".p90", percentile(ratios, 0.9), "x");
}

// User plus system CPU time of a process, in seconds.
inline double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string f;
    double ticks = 0.0;
    for (int i = 3; i <= 15 && fields >> f; ++i)
        if (i == 14 || i == 15) ticks += std::stod(f);  // utime, stime
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// This process's memory from /proc/self/status ("VmRSS:", "VmHWM:"), in KiB.
inline long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    }
    return -1;
}

// This process's resident memory now, in KiB.
inline long resident_kib() {
    long pages = 0;
    long resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The peak memory `work` adds to what the process holds when it starts, in
// MiB. The kernel's high-water mark misses memory that was mapped and given
// back before it is read, so a second thread also looks every half
// millisecond.
template <class Work>
double peak_mib_above_now(Work&& work) {
    std::atomic<bool> stop{false};
    std::atomic<long> highest{0};
    std::latch started{1};
    std::thread sampler([&] {
        started.count_down();
        while (!stop) {
            highest = std::max(highest.load(), resident_kib());
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    started.wait();
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = resident_kib();
    highest = before;
    work();
    stop = true;
    sampler.join();
    const long peak = std::max({highest.load(), status_kib("VmHWM:"), resident_kib()});
    return static_cast<double>(peak - before) / 1024.0;
}

// A fresh folder for one benchmark's files, removed with everything in it at
// the end. EMBERLEAF_BENCH_DIR puts it on another disk (say, a tmpfs).
class ScratchFolder : public support::ScratchFolder {
public:
    explicit ScratchFolder(const std::string& tag) : support::ScratchFolder(tag, from_environment()) {}
    const std::filesystem::path& root() const { return path(); }

private:
    static std::filesystem::path from_environment() {
        const char* where = std::getenv("EMBERLEAF_BENCH_DIR");
        return where != nullptr && where[0] != '\0' ? std::filesystem::path(where) : std::filesystem::path();
    }
};

// How long a program a benchmark starts may take before it counts as hung:
// far longer than any of them takes on a busy machine.
inline constexpr std::chrono::minutes kProgramLimit{5};

// Runs `child` to its end; its exit status, or nullopt when it could not
// start or hung (said on stderr, naming the command; the hung one is killed).
inline std::optional<int> finish(support::Child& child) {
    try {
        return child.finish(kProgramLimit);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return std::nullopt;
    }
}

// Runs a program (found on PATH) to its end; false when it cannot start,
// fails or hangs.
inline bool run_program(std::vector<std::string> argv) {
    const auto path = support::find_program(argv.at(0));
    if (!path) return false;
    argv[0] = *path;
    support::Child child(argv, support::environment());
    return finish(child) == 0;
}

}  // namespace bench_support
