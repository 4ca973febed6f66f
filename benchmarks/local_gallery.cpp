// Saving pictures into one album of the gallery: the time per save in an
// album that already holds 10 000 pictures of the same name against one that
// holds none, 100 saves each, turn about.

#include <benchmark/benchmark.h>

#include "support/measure.hpp"
#include "support/scratch.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/local/local_gallery.hpp"
#include "hosts/local/local_log.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSaves = 100;

// Seconds per save for `kSaves` saves into `album`, by a gallery started
// afresh, as a new run of the app would.
double seconds_per_save(const fs::path& root, const std::string& album, const std::vector<std::uint8_t>& png,
                        bool& ok) {
    support::QuietUi ui{platform::GalleryPermission::Granted};
    hosts::local::LocalLog log(nullptr);
    hosts::local::LocalGallery gallery(root, platform::GalleryPermission::Granted, ui, log);
    const auto start = Clock::now();
    for (int i = 0; i < kSaves; ++i) {
        gallery.save_image(png, album, "emberleaf_skin1.png", [&](bool saved, const std::string&) { ok = saved && ok; });
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / kSaves;
}

void BM_GallerySavePerSave(benchmark::State& state) {
    const bench_support::ScratchFolder scratch("bench-gallery");
    const fs::path root = scratch.root() / "Pictures";
    const std::vector<std::uint8_t> png(2048, 0x5A);
    bool ok = true;
    // The full album is filled by saves of the gallery itself.
    {
        support::QuietUi ui{platform::GalleryPermission::Granted};
        hosts::local::LocalLog log(nullptr);
        hosts::local::LocalGallery gallery(root, platform::GalleryPermission::Granted, ui, log);
        for (int i = 0; i < 10'000; ++i) gallery.save_image(png, "Full", "emberleaf_skin1.png");
    }
    std::vector<double> ratios;
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < 9; ++i, ++round) {
            const std::string empty = "Empty " + std::to_string(round);
            double full_s = 0;
            double empty_s = 0;
            if (round % 2 == 0) {
                full_s = seconds_per_save(root, "Full", png, ok);
                empty_s = seconds_per_save(root, empty, png, ok);
            } else {
                empty_s = seconds_per_save(root, empty, png, ok);
                full_s = seconds_per_save(root, "Full", png, ok);
            }
            ratios.push_back(full_s / empty_s);
        }
    }
    if (!ok) {
        state.SkipWithError("a save failed");
        return;
    }
    bench_support::figure("GallerySavePerSave.10000_vs_100", bench_support::median(ratios), "x");
    bench_support::figure("GallerySavePerSave.10000_vs_100.p90", bench_support::percentile(ratios, 0.9), "x");
}
BENCHMARK(BM_GallerySavePerSave)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
