// The built-in importer against `bsdtar -xf` of the same archive followed by
// `sync -f` of the folder it unpacked into (the importer's files are on disk
// when it says "Installed"; bsdtar's are only in the page cache until the
// sync), with `unzip -q` as a second reference; in the same run, turn about.
//
//   BM_ImportVsBsdtarSync   a 20 MiB .mcaddon of 762 entries, like a large
//                           real one: wall time against bsdtar + sync and
//                           against unzip
//   BM_ImportByEntries      100, 1 000 and 10 000 small entries: CPU per file
//                           and wall time against bsdtar's
//   BM_ImportBySize         10, 100 and 1 000 MiB in entries of 1 MiB
//   BM_ImportPeakRssAboveIdle  the memory an import adds to the process, at
//                           10 000 entries and at 512 MiB
//
// Every run is checked afterwards: each program must have written every file
// of the archive with all its bytes, or the benchmark fails.

#include <benchmark/benchmark.h>

#include "support/measure.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <zip.h>

#include "hosts/local/pack_importer.hpp"
#include "support/noise.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string manifest(const std::string& name, const std::string& type, int n) {
    const std::string header = "0f4f5d2a-6c1e-4b7a-9d3e-1a2b3c4d5e6" + std::to_string(n);
    const std::string module = "7a8b9c0d-1e2f-4a3b-8c4d-5e6f7a8b9c0" + std::to_string(n);
    return R"({"format_version": 2, "header": {"name": ")" + name + R"(", "uuid": ")" + header +
           R"(", "version": [1, 0, 0], "min_engine_version": [1, 20, 0]}, "modules": [{"type": ")" + type +
           R"(", "uuid": ")" + module + R"(", "version": [1, 0, 0]}]})";
}

std::string recipe(int i, int keys) {
    std::string json = R"({"format_version": "1.20.0", "minecraft:recipe_shaped": {"description": {"identifier": "big:item_)" +
                       std::to_string(i) + R"("}, "pattern": ["###", "#X#", "###"], "key": {)";
    for (int k = 0; k < keys; ++k)
        json += R"("k)" + std::to_string(k) + R"(": {"item": "minecraft:stone_)" + std::to_string(k * i) + R"("},)";
    return json + R"("end": {}}}})";
}

// What an archive holds, to check what was unpacked against.
struct Contents {
    std::size_t files = 0;
    std::uintmax_t bytes = 0;
    bool operator==(const Contents&) const = default;
};

Contents contents_of(const fs::path& folder) {
    Contents c;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        ++c.files;
        c.bytes += it->file_size();
    }
    return c;
}

// An .mcaddon being written: a behaviour pack and a resource pack. Entry
// bytes are either kept here until the archive is closed, or slices of a file
// of noise on disk, so that a 1 GiB archive needs no memory of its own.
class ArchiveWriter {
public:
    explicit ArchiveWriter(const fs::path& path) : path_(path) {
        int error = 0;
        zip_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (zip_ == nullptr) std::abort();
        add("Big BP/manifest.json", manifest("Big Behaviour", "data", 1));
        add("Big RP/manifest.json", manifest("Big Resources", "resources", 2));
    }
    void add(const std::string& name, std::string content) {
        expected_.bytes += content.size();
        ++expected_.files;
        kept_.push_back(std::move(content));
        const auto& k = kept_.back();
        if (zip_file_add(zip_, name.c_str(), zip_source_buffer(zip_, k.data(), k.size(), 0), ZIP_FL_ENC_UTF_8) < 0)
            std::abort();
    }
    // Stored as it is, as compressed pictures and sounds are in real packs.
    void add_slice(const std::string& name, const fs::path& file, std::uint64_t offset, std::uint64_t size) {
        expected_.bytes += size;
        ++expected_.files;
        const zip_int64_t index = zip_file_add(
            zip_, name.c_str(), zip_source_file(zip_, file.c_str(), offset, static_cast<zip_int64_t>(size)),
            ZIP_FL_ENC_UTF_8);
        if (index < 0) std::abort();
        zip_set_file_compression(zip_, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    Contents close() {
        if (zip_close(zip_) != 0) std::abort();
        zip_ = nullptr;
        kept_.clear();
        return expected_;
    }

private:
    fs::path path_;
    zip_t* zip_ = nullptr;
    std::vector<std::string> kept_;
    Contents expected_;
};

// A file of noise to take stored entries from.
fs::path noise_file(const fs::path& folder, std::size_t mib) {
    const fs::path path = folder / "noise.bin";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) std::abort();
    for (std::size_t i = 0; i < mib; ++i) {
        const std::string piece = test_support::noise(std::size_t{1} << 20, 7 + i);
        if (std::fwrite(piece.data(), 1, piece.size(), out) != piece.size()) std::abort();
    }
    if (std::fclose(out) != 0) std::abort();
    return path;
}

// Like a large real add-on: 600 recipes, 150 textures, 10 sounds.
Contents typical_archive(const fs::path& path) {
    ArchiveWriter w(path);
    for (int i = 0; i < 600; ++i) w.add("Big BP/recipes/item_" + std::to_string(i) + ".json", recipe(i, 60));
    for (int i = 0; i < 150; ++i)
        w.add("Big RP/textures/items/item_" + std::to_string(i) + ".png", test_support::noise(120 << 10, 1 + i));
    for (int i = 0; i < 10; ++i) w.add("Big RP/sounds/s" + std::to_string(i) + ".ogg", test_support::noise(256 << 10, 1000 + i));
    return w.close();
}

// `entries` entries in all, small JSON files in folders of 100.
Contents archive_of_entries(const fs::path& path, int entries) {
    ArchiveWriter w(path);
    for (int i = 0; i < entries - 2; ++i)
        w.add("Big BP/recipes/r" + std::to_string(i / 100) + "/item_" + std::to_string(i) + ".json", recipe(i, 12));
    return w.close();
}

// `mib` MiB in stored entries of 1 MiB, slices of `noise`.
Contents archive_of_size(const fs::path& path, const fs::path& noise, std::size_t noise_mib, std::size_t mib) {
    ArchiveWriter w(path);
    for (std::size_t i = 0; i < mib; ++i)
        w.add_slice("Big RP/sounds/s" + std::to_string(i / 100) + "/" + std::to_string(i) + ".ogg", noise,
                    (i % noise_mib) << 20, std::uint64_t{1} << 20);
    return w.close();
}

double cpu_seconds(int who) {
    rusage u{};
    ::getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Sample {
    double wall = 0;
    double cpu = 0;
};

// One program's run on one archive, from empty folders; `ok` false when it
// failed or did not write all that the archive holds.
class Runs {
public:
    Runs(const fs::path& root, fs::path archive, Contents expected, hosts::local::ImportLimits limits = {})
        : root_(root), archive_(std::move(archive)), expected_(expected), limits_(limits) {}

    Sample ours() {
        const fs::path minecraft = root_ / "minecraft";
        fresh(minecraft);
        const double cpu = cpu_seconds(RUSAGE_SELF);
        const auto start = Clock::now();
        const auto result = hosts::local::PackImporter(minecraft, limits_).import(archive_);
        const Sample s{seconds_since(start), cpu_seconds(RUSAGE_SELF) - cpu};
        if (!result.ok) fail("the import failed: " + result.reason);
        const fs::path games = minecraft / "games" / "com.mojang";
        Contents got = contents_of(games / "behavior_packs");
        const Contents resources = contents_of(games / "resource_packs");
        got.files += resources.files;
        got.bytes += resources.bytes;
        check("the import", got);
        return s;
    }

    // bsdtar's CPU alone, its wall time with the sync.
    Sample bsdtar_sync() {
        const fs::path folder = root_ / "bsdtar";
        fresh(folder);
        const double cpu = cpu_seconds(RUSAGE_CHILDREN);
        const auto start = Clock::now();
        if (!bench_support::run_program({"bsdtar", "-xf", archive_.string(), "-C", folder.string()}))
            fail("bsdtar failed");
        const double bsdtar_cpu = cpu_seconds(RUSAGE_CHILDREN) - cpu;
        if (!bench_support::run_program({"sync", "-f", folder.string()})) fail("sync failed");
        const Sample s{seconds_since(start), bsdtar_cpu};
        check("bsdtar", contents_of(folder));
        return s;
    }

    Sample unzip() {
        const fs::path folder = root_ / "unzipped";
        fresh(folder);
        const auto start = Clock::now();
        if (!bench_support::run_program({"unzip", "-q", archive_.string(), "-d", folder.string()})) fail("unzip failed");
        const Sample s{seconds_since(start), 0};
        check("unzip", contents_of(folder));
        return s;
    }

    const std::string& problem() const { return problem_; }

    // Where the memory is measured, not the time: the folders need not be
    // flushed before each run.
    void without_flush() { flush_ = false; }

private:
    // Removed, and what the removal wrote flushed, outside the timing.
    void fresh(const fs::path& folder) const {
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (flush_) ::sync();
    }
    static double seconds_since(Clock::time_point start) {
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    void check(const std::string& who, const Contents& got) {
        if (got == expected_) return;
        fail(who + " wrote " + std::to_string(got.files) + " files of " + std::to_string(got.bytes) + " bytes, not " +
             std::to_string(expected_.files) + " of " + std::to_string(expected_.bytes));
    }
    void fail(const std::string& why) {
        if (problem_.empty()) problem_ = why;
    }

    fs::path root_;
    fs::path archive_;
    Contents expected_;
    hosts::local::ImportLimits limits_;
    std::string problem_;
    bool flush_ = true;
};

// `rounds` runs of each program in `order`, the first of each round taking
// turns.
std::vector<std::vector<Sample>> turn_about(int rounds, const std::vector<std::function<Sample()>>& programs) {
    std::vector<std::vector<Sample>> samples(programs.size());
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t k = 0; k < programs.size(); ++k) {
            const std::size_t which = (static_cast<std::size_t>(r) + k) % programs.size();
            samples[which].push_back(programs[which]());
        }
    }
    return samples;
}

std::vector<double> ratios(const std::vector<Sample>& a, const std::vector<Sample>& b, double Sample::*field) {
    std::vector<double> out;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) out.push_back(a[i].*field / b[i].*field);
    return out;
}

std::vector<double> values(const std::vector<Sample>& s, double Sample::*field) {
    std::vector<double> out;
    for (const auto& x : s) out.push_back(x.*field);
    return out;
}

void BM_ImportVsBsdtarSync(benchmark::State& state) {
    const bench_support::ScratchFolder scratch{"import"};
    const fs::path archive = scratch.root() / "Big.mcaddon";
    Runs runs(scratch.root(), archive, typical_archive(archive));
    std::vector<std::vector<Sample>> s;
    for (auto _ : state) {
        s = turn_about(11, {[&] { return runs.ours(); }, [&] { return runs.bsdtar_sync(); }, [&] { return runs.unzip(); }});
    }
    if (!runs.problem().empty()) {
        state.SkipWithError(runs.problem().c_str());
        return;
    }
    bench_support::ratio_figures("ImportVsBsdtarSync", ratios(s[0], s[1], &Sample::wall));
    bench_support::ratio_figures("ImportVsUnzip", ratios(s[0], s[2], &Sample::wall));
    bench_support::figure("ImportCpuVsBsdtar.762entries.median", bench_support::median(ratios(s[0], s[1], &Sample::cpu)), "x");
}
BENCHMARK(BM_ImportVsBsdtarSync)->Iterations(1)->Unit(benchmark::kMillisecond);

// How each cost grows with the number of entries.
void BM_ImportByEntries(benchmark::State& state) {
    const bench_support::ScratchFolder scratch{"import-entries"};
    for (auto _ : state) {
        for (const auto& [entries, rounds] : {std::pair{100, 9}, std::pair{1000, 7}, std::pair{10'000, 5}}) {
            const fs::path archive = scratch.root() / ("E" + std::to_string(entries) + ".mcaddon");
            Runs runs(scratch.root(), archive, archive_of_entries(archive, entries));
            const auto s = turn_about(rounds, {[&] { return runs.ours(); }, [&] { return runs.bsdtar_sync(); }});
            if (!runs.problem().empty()) {
                state.SkipWithError(runs.problem().c_str());
                return;
            }
            const std::string n = std::to_string(entries);
            bench_support::figure("ImportCpuPerFileVsBsdtar." + n, bench_support::median(ratios(s[0], s[1], &Sample::cpu)), "x");
            bench_support::figure("ImportCpuPerFile." + n, bench_support::median(values(s[0], &Sample::cpu)) / entries * 1e6, "us");
            bench_support::figure("BsdtarCpuPerFile." + n, bench_support::median(values(s[1], &Sample::cpu)) / entries * 1e6, "us");
            bench_support::figure("ImportVsBsdtarSync." + n + "entries.median",
                                  bench_support::median(ratios(s[0], s[1], &Sample::wall)), "x");
            bench_support::figure("ImportWallPerFile." + n, bench_support::median(values(s[0], &Sample::wall)) / entries * 1e6, "us");
        }
    }
}
BENCHMARK(BM_ImportByEntries)->Iterations(1)->Unit(benchmark::kMillisecond);

// How each cost grows with the archive's size.
void BM_ImportBySize(benchmark::State& state) {
    const bench_support::ScratchFolder scratch{"import-size"};
    constexpr std::size_t kNoiseMiB = 64;
    const fs::path noise = noise_file(scratch.root(), kNoiseMiB);
    hosts::local::ImportLimits limits;
    limits.max_unpacked_bytes = std::uint64_t{2} << 30;
    for (auto _ : state) {
        for (const auto& [mib, rounds] : {std::pair{10, 5}, std::pair{100, 3}, std::pair{1000, 1}}) {
            const fs::path archive = scratch.root() / ("S" + std::to_string(mib) + ".mcaddon");
            Runs runs(scratch.root(), archive, archive_of_size(archive, noise, kNoiseMiB, static_cast<std::size_t>(mib)),
                      limits);
            const auto s = turn_about(rounds, {[&] { return runs.ours(); }, [&] { return runs.bsdtar_sync(); }});
            fs::remove(archive);
            if (!runs.problem().empty()) {
                state.SkipWithError(runs.problem().c_str());
                return;
            }
            const std::string n = std::to_string(mib) + "MiB";
            bench_support::figure("ImportVsBsdtarSync." + n + ".median", bench_support::median(ratios(s[0], s[1], &Sample::wall)), "x");
            bench_support::figure("ImportCpuVsBsdtar." + n + ".median", bench_support::median(ratios(s[0], s[1], &Sample::cpu)), "x");
            bench_support::figure("ImportWallPerMiB." + n, bench_support::median(values(s[0], &Sample::wall)) / mib * 1e3, "ms");
            bench_support::figure("BsdtarSyncWallPerMiB." + n, bench_support::median(values(s[1], &Sample::wall)) / mib * 1e3, "ms");
        }
    }
}
BENCHMARK(BM_ImportBySize)->Iterations(1)->Unit(benchmark::kMillisecond);

// The peak an import adds, at 10 000 entries and at 512 MiB (64 stored
// entries of 8 MiB).
void BM_ImportPeakRssAboveIdle(benchmark::State& state) {
    const bench_support::ScratchFolder scratch{"import-peak"};
    const fs::path noise = noise_file(scratch.root(), 8);
    const fs::path many = scratch.root() / "Many.mcaddon";
    const Contents many_contents = archive_of_entries(many, 10'000);
    const fs::path huge = scratch.root() / "Huge.mcaddon";
    Contents huge_contents;
    {
        ArchiveWriter w(huge);
        for (int i = 0; i < 64; ++i) w.add_slice("Big RP/sounds/s" + std::to_string(i) + ".ogg", noise, 0, std::uint64_t{8} << 20);
        huge_contents = w.close();
    }
    hosts::local::ImportLimits limits;
    limits.max_unpacked_bytes = std::uint64_t{1} << 30;
    Runs many_runs(scratch.root(), many, many_contents);
    Runs huge_runs(scratch.root(), huge, huge_contents, limits);
    many_runs.without_flush();
    huge_runs.without_flush();
    double many_peak = 0;
    double huge_peak = 0;
    for (auto _ : state) {
        many_runs.ours();  // what stays after the first import (the allocator's arenas) is not the import's
        many_peak = bench_support::peak_mib_above_now([&] { many_runs.ours(); });
        huge_peak = bench_support::peak_mib_above_now([&] { huge_runs.ours(); });
    }
    for (const auto* runs : {&many_runs, &huge_runs}) {
        if (!runs->problem().empty()) {
            state.SkipWithError(runs->problem().c_str());
            return;
        }
    }
    bench_support::figure("ImportPeakRssAboveIdle.10000entries", many_peak, "MiB");
    bench_support::figure("ImportPeakRssAboveIdle.512MiB", huge_peak, "MiB");
}
BENCHMARK(BM_ImportPeakRssAboveIdle)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
