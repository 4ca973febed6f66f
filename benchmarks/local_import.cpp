// The built-in importer unpacking a 20 MiB .mcaddon, against `unzip -q` of
// the same file in the same run, turn about; and the memory an import of a
// 512 MiB .mcaddon adds to the process.

#include <benchmark/benchmark.h>

#include "support/measure.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <zip.h>

#include "hosts/local/pack_importer.hpp"
#include "support/noise.hpp"

extern char** environ;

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

// A package like a large real one: a behaviour pack of JSON files and a
// resource pack of textures (noise, as compressed images are) and sounds.
class Package {
public:
    Package() {
        int error = 0;
        zip_t* zip = zip_open(path().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        add(zip, "Big BP/manifest.json", manifest("Big Behaviour", "data", 1));
        add(zip, "Big RP/manifest.json", manifest("Big Resources", "resources", 2));
        using test_support::noise;
        for (int i = 0; i < 600; ++i) {
            std::string json = R"({"format_version": "1.20.0", "minecraft:recipe_shaped": {"description": {"identifier": "big:item_)" +
                               std::to_string(i) + R"("}, "pattern": ["###", "#X#", "###"], "key": {)";
            for (int k = 0; k < 60; ++k) json += R"("k)" + std::to_string(k) + R"(": {"item": "minecraft:stone_)" + std::to_string(k * i) + R"("},)";
            json += R"("end": {}}}})";
            add(zip, "Big BP/recipes/item_" + std::to_string(i) + ".json", json);
        }
        for (int i = 0; i < 150; ++i) {
            add(zip, "Big RP/textures/items/item_" + std::to_string(i) + ".png", noise(120 << 10, 1 + i));
        }
        for (int i = 0; i < 10; ++i) add(zip, "Big RP/sounds/s" + std::to_string(i) + ".ogg", noise(256 << 10, 1000 + i));
        if (zip_close(zip) != 0) std::abort();
    }
    fs::path root() const { return scratch_.root(); }
    fs::path path() const { return root() / "Big.mcaddon"; }

private:
    void add(zip_t* zip, const std::string& name, std::string content) {
        contents_.push_back(std::move(content));
        const auto& kept = contents_.back();
        zip_file_add(zip, name.c_str(), zip_source_buffer(zip, kept.data(), kept.size(), 0), ZIP_FL_ENC_UTF_8);
    }
    bench_support::ScratchFolder scratch_{"import"};
    std::vector<std::string> contents_;
};

void BM_ImportVsUnzip(benchmark::State& state) {
    const Package package;
    const fs::path minecraft = package.root() / "minecraft";
    const fs::path unzipped = package.root() / "unzipped";
    std::vector<double> ratios;
    bool unzip_first = false;
    for (auto _ : state) {
        // Each run starts from empty folders, outside the timing.
        fs::remove_all(minecraft);
        fs::remove_all(unzipped);
        double ours = 0.0;
        double reference = 0.0;
        const auto measure_ours = [&] {
            const auto start = Clock::now();
            const auto result = hosts::local::PackImporter(minecraft).import(package.path());
            ours = std::chrono::duration<double>(Clock::now() - start).count();
            if (!result.ok) state.SkipWithError(result.reason.c_str());
        };
        const auto measure_unzip = [&] {
            const auto start = Clock::now();
            if (!bench_support::run_program({"unzip", "-q", package.path().string(), "-d", unzipped.string()})) state.SkipWithError("unzip failed");
            reference = std::chrono::duration<double>(Clock::now() - start).count();
        };
        if (unzip_first) {
            measure_unzip();
            measure_ours();
        } else {
            measure_ours();
            measure_unzip();
        }
        unzip_first = !unzip_first;
        state.SetIterationTime(ours);
        ratios.push_back(ours / reference);
    }
    bench_support::ratio_figures("ImportVsUnzip", ratios);
}
BENCHMARK(BM_ImportVsUnzip)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);

// 512 MiB in 64 stored entries of 8 MiB, all read from one file of noise, so
// that building the archive needs no memory of its own either.
void BM_ImportPeakRssAboveIdle(benchmark::State& state) {
    const bench_support::ScratchFolder small{"import-huge"};
    const fs::path noise = small.root() / "noise.bin";
    {
        const std::string piece = test_support::noise(std::size_t{8} << 20);
        std::FILE* out = std::fopen(noise.c_str(), "wb");
        if (out == nullptr || std::fwrite(piece.data(), 1, piece.size(), out) != piece.size()) std::abort();
        std::fclose(out);
    }
    const fs::path archive = small.root() / "Huge.mcaddon";
    {
        int error = 0;
        zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        const std::string text = manifest("Huge Resources", "resources", 3);
        zip_file_add(zip, "Huge RP/manifest.json", zip_source_buffer(zip, text.data(), text.size(), 0), ZIP_FL_ENC_UTF_8);
        for (int i = 0; i < 64; ++i) {
            const std::string name = "Huge RP/sounds/s" + std::to_string(i) + ".ogg";
            const zip_int64_t index =
                zip_file_add(zip, name.c_str(), zip_source_file(zip, noise.c_str(), 0, -1), ZIP_FL_ENC_UTF_8);
            zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        }
        if (zip_close(zip) != 0) std::abort();
    }
    hosts::local::ImportLimits limits;
    limits.max_unpacked_bytes = std::uint64_t{1} << 30;
    const fs::path minecraft = small.root() / "minecraft";
    double peak = 0;
    bool ok = true;
    for (auto _ : state) {
        fs::remove_all(minecraft);
        peak = std::max(peak, bench_support::peak_mib_above_now([&] {
            ok = hosts::local::PackImporter(minecraft, limits).import(archive).ok && ok;
        }));
    }
    if (!ok) {
        state.SkipWithError("the import failed");
        return;
    }
    bench_support::figure("ImportPeakRssAboveIdle.512MiB", peak, "MiB");
}
BENCHMARK(BM_ImportPeakRssAboveIdle)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
