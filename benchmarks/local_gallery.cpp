// Saving pictures into the gallery, by a gallery started afresh each time as
// a new run of the app would:
//
//   BM_GallerySavePerSave   the time per save of 100 distinct pictures into
//                           an album that holds 10 000 distinct pictures of
//                           that name, against 100 into an empty album
//   BM_GallerySaveWithBigPicturesFolder  one save beside a folder of 50 000
//                           photos in the Pictures folder, against one
//                           without it
//
// Each save is checked afterwards: the picture is on disk under the path the
// gallery gave, with its bytes, and the album holds one more file.

#include <benchmark/benchmark.h>

#include "support/measure.hpp"
#include "support/scratch.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hosts/local/local_gallery.hpp"
#include "hosts/local/local_log.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSaves = 100;
constexpr char kName[] = "emberleaf_skin1.png";

// A picture no other save has: 2 KiB, its number in its first bytes.
std::vector<std::uint8_t> picture(unsigned number) {
    std::vector<std::uint8_t> png(2048, 0x5A);
    const std::string mark = "\x89PNG " + std::to_string(number) + " ";
    std::copy(mark.begin(), mark.end(), png.begin());
    return png;
}

std::size_t files_in(const fs::path& folder) {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

// Pictures saved, and what went wrong with any of them.
class Saver {
public:
    explicit Saver(fs::path root) : root_(std::move(root)) {}

    // Seconds per save for `saves` distinct pictures into `album`.
    double seconds_per_save(const std::string& album, int saves) {
        const std::size_t before = files_in(root_ / album);
        std::vector<std::pair<std::string, std::size_t>> saved;
        const auto start = Clock::now();
        {
            support::QuietUi ui{platform::GalleryPermission::Granted};
            hosts::local::LocalLog log(nullptr);
            // With its index in a data folder beside the Pictures folder, as the app keeps it.
            hosts::local::LocalGallery gallery(root_, platform::GalleryPermission::Granted, ui, log,
                                               hosts::local::FileOps::system(),
                                               root_.parent_path() / "data" / "gallery-index");
            for (int i = 0; i < saves; ++i) {
                const auto png = picture(next_++);
                gallery.save_image(png, album, kName, [&](bool ok, const std::string& path) {
                    if (ok) saved.emplace_back(path, png.size());
                });
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / saves;
        check(album, before, saved, saves);
        return seconds;
    }
    const std::string& problem() const { return problem_; }

private:
    void check(const std::string& album, std::size_t before, const std::vector<std::pair<std::string, std::size_t>>& saved,
               int saves) {
        if (!problem_.empty()) return;
        if (saved.size() != static_cast<std::size_t>(saves)) {
            problem_ = std::to_string(saves - static_cast<int>(saved.size())) + " saves failed";
            return;
        }
        for (const auto& [path, size] : saved) {
            std::error_code ec;
            if (fs::file_size(path, ec) != size || ec) {
                problem_ = path + " is not there with its " + std::to_string(size) + " bytes";
                return;
            }
        }
        if (files_in(root_ / album) != before + static_cast<std::size_t>(saves))
            problem_ = "the album " + album + " did not grow by " + std::to_string(saves) + " files";
    }

    fs::path root_;
    unsigned next_ = 1'000'000;
    std::string problem_;
};

// `count` files of `bytes` each, written straight (flushed once, at the end):
// the folder's contents matter here, not who wrote them.
void fill(const fs::path& folder, int count, const std::function<std::string(int)>& name,
          const std::function<std::vector<std::uint8_t>(int)>& bytes) {
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        std::FILE* out = std::fopen((folder / name(i)).c_str(), "wb");
        const auto b = bytes(i);
        if (out == nullptr || std::fwrite(b.data(), 1, b.size(), out) != b.size() || std::fclose(out) != 0) std::abort();
    }
    ::sync();
}

void BM_GallerySavePerSave(benchmark::State& state) {
    const bench_support::ScratchFolder scratch("bench-gallery");
    const fs::path root = scratch.root() / "Pictures";
    // As the gallery names them: "emberleaf_skin1.png", "emberleaf_skin1 (1).png", ...
    fill(
        root / "Full", 10'000,
        [](int i) { return i == 0 ? std::string(kName) : "emberleaf_skin1 (" + std::to_string(i) + ").png"; },
        [](int i) { return picture(static_cast<unsigned>(i)); });
    Saver saver(root);
    std::vector<double> ratios;
    for (auto _ : state) {
        for (int round = 0; round < 9; ++round) {
            const std::string empty = "Empty " + std::to_string(round);
            double full_s = 0;
            double empty_s = 0;
            if (round % 2 == 0) {
                full_s = saver.seconds_per_save("Full", kSaves);
                empty_s = saver.seconds_per_save(empty, kSaves);
            } else {
                empty_s = saver.seconds_per_save(empty, kSaves);
                full_s = saver.seconds_per_save("Full", kSaves);
            }
            ratios.push_back(full_s / empty_s);
        }
    }
    if (!saver.problem().empty()) {
        state.SkipWithError(saver.problem().c_str());
        return;
    }
    bench_support::ratio_figures("GallerySavePerSave.10000distinct_vs_empty", ratios);
}
BENCHMARK(BM_GallerySavePerSave)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GallerySaveWithBigPicturesFolder(benchmark::State& state) {
    const bench_support::ScratchFolder scratch("bench-gallery-big");
    const fs::path with = scratch.root() / "with" / "Pictures";
    const fs::path without = scratch.root() / "without" / "Pictures";
    fs::create_directories(without);
    fill(
        with / "Camera", 50'000, [](int i) { return "IMG_" + std::to_string(i) + ".jpg"; },
        [](int) { return std::vector<std::uint8_t>(16, 0xFF); });
    Saver big(with);
    Saver small(without);
    std::vector<double> ratios;
    for (auto _ : state) {
        for (int round = 0; round < 21; ++round) {
            double with_s = 0;
            double without_s = 0;
            if (round % 2 == 0) {
                with_s = big.seconds_per_save("Skins", 1);
                without_s = small.seconds_per_save("Skins", 1);
            } else {
                without_s = small.seconds_per_save("Skins", 1);
                with_s = big.seconds_per_save("Skins", 1);
            }
            ratios.push_back(with_s / without_s);
        }
    }
    for (const auto* saver : {&big, &small}) {
        if (!saver->problem().empty()) {
            state.SkipWithError(saver->problem().c_str());
            return;
        }
    }
    bench_support::ratio_figures("GallerySaveWithBigPicturesFolder", ratios);
}
BENCHMARK(BM_GallerySaveWithBigPicturesFolder)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
