// Benchmark main: runs every benchmark and prints one line per figure,
// `name: value unit` — the time per iteration, then each counter.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>

namespace {

// Counters carry their unit as a suffix: "peak_MiB", "frame_ms", "cpu_pct",
// "median_ratio" (times the reference), "allocations".
std::pair<std::string, std::string> split_unit(const std::string& counter) {
    // Each suffix starts with its only underscore, so no entry can match the end of another and
    // their order does not matter.
    static const std::pair<const char*, const char*> units[] = {
        {"_MiB", "MiB"}, {"_ms", "ms"}, {"_us", "us"}, {"_ns", "ns"}, {"_pct", "%"}, {"_ratio", "x"}, {"_bytes", "bytes"}};
    for (const auto& [suffix, unit] : units) {
        const std::string s = suffix;
        // The name must be longer than the suffix, so the label is never empty. For "json_bytes"
        // the compare starts at 10 - 6 = 4, matches, and gives "json" with "bytes".
        if (counter.size() > s.size() && counter.compare(counter.size() - s.size(), s.size(), s) == 0)
            return {counter.substr(0, counter.size() - s.size()), unit};
    }
    return {counter, ""};
}

class LinesReporter : public benchmark::BenchmarkReporter {
public:
    // Returning false here would stop the benchmarks from running.
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) {
                std::printf("%s: failed (%s)\n", run.benchmark_name().c_str(), run.error_message.c_str());
                continue;
            }
            const std::string name = run.benchmark_name();
            std::printf("%s: %.3f %s\n", name.c_str(), run.GetAdjustedRealTime(),
                        benchmark::GetTimeUnitString(run.time_unit));
            for (const auto& [counter, value] : run.counters) {
                const auto [label, unit] = split_unit(counter);
                std::printf("%s.%s: %.4g %s\n", name.c_str(), label.c_str(), static_cast<double>(value), unit.c_str());
            }
        }
        // stdout is usually block-buffered when it goes to a pipe or file, so the flush lets
        // finished figures out before the next benchmark ends.
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already taken the library's own flags out of argv, so anything left is
    // unknown and ends the program before a benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    LinesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
