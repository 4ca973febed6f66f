// Saving pictures into the gallery, by a gallery started afresh each time as
// a new run of the app would:
//
//   BM_GallerySavePerSave   the time per save of 100 distinct pictures into
//                           an album that holds 10 000 distinct pictures of
//                           that name, against 100 into an empty album. The
//                           two runs go on at once, save for save (the side
//                           that goes first swapped every pair), on the same
//                           file system with pictures of the same size: each
//                           save waits for its flushes, whose time on a
//                           shared disk swings far more than anything the
//                           album's size adds, so both sides must see the
//                           same disk.
//                           The file system's own steps of a save (make,
//                           write, flush, rename, flush the folder) are
//                           timed alike in both folders, as the floor of
//                           that ratio.
//   BM_GallerySaveWithBigPicturesFolder  one save beside a folder of 50 000
//                           photos in the Pictures folder, against one
//                           without it
//
// Each save is checked afterwards: the picture is on disk under the path the
// gallery gave, with its bytes, and the album holds one more file.

#include <benchmark/benchmark.h>

#include "support/measure.hpp"
#include "support/scratch.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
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

std::vector<std::uint8_t> bytes_of(const fs::path& file) {
    std::vector<std::uint8_t> bytes;
    if (std::FILE* in = std::fopen(file.c_str(), "rb")) {
        std::uint8_t buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(in);
    }
    return bytes;
}

// One run of the app saving into one album: a gallery of its own (with its
// index in a data folder beside the Pictures folder, as the app keeps it),
// its saves timed one by one and checked when the run ends.
class Run {
public:
    Run(const fs::path& root, std::string album, unsigned& next_picture)
        : root_(root), album_(std::move(album)), next_(next_picture), before_(files_in(root / album_)) {
        const auto start = Clock::now();
        gallery_ = std::make_unique<hosts::local::LocalGallery>(root_, platform::GalleryPermission::Granted, ui_, log_,
                                                                hosts::local::FileOps::system(),
                                                                root_.parent_path() / "data" / "gallery-index");
        seconds_ += std::chrono::duration<double>(Clock::now() - start).count();
    }

    void save() {
        auto png = picture(next_++);
        std::string path;
        const auto start = Clock::now();
        gallery_->save_image(png, album_, kName, [&](bool ok, const std::string& there) {
            if (ok) path = there;
        });
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (saved_.empty()) first_ = seconds;
        seconds_ += seconds;
        saved_.emplace_back(std::move(path), std::move(png));
    }

    // The run's end: the gallery gone, as when the app quits. Its time, and
    // what it did not do, if anything.
    std::string finish() {
        const auto start = Clock::now();
        gallery_.reset();
        seconds_ += std::chrono::duration<double>(Clock::now() - start).count();
        for (const auto& [path, png] : saved_) {
            if (path.empty()) return "a save into " + album_ + " failed";
            if (bytes_of(path) != png) return path + " is not there with its " + std::to_string(png.size()) + " bytes";
        }
        if (files_in(root_ / album_) != before_ + saved_.size())
            return "the album " + album_ + " did not grow by " + std::to_string(saved_.size()) + " files";
        return {};
    }
    double seconds() const { return seconds_; }
    double first_save() const { return first_; }

private:
    fs::path root_;
    std::string album_;
    unsigned& next_;
    std::size_t before_;
    support::QuietUi ui_{platform::GalleryPermission::Granted};
    hosts::local::LocalLog log_{nullptr};
    std::unique_ptr<hosts::local::LocalGallery> gallery_;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> saved_;
    double seconds_ = 0;
    double first_ = 0;
};

// Pictures saved, and what went wrong with any of them.
class Saver {
public:
    explicit Saver(fs::path root) : root_(std::move(root)) {}

    // Seconds per save for `saves` distinct pictures into `album`.
    double seconds_per_save(const std::string& album, int saves) {
        Run run(root_, album, next_);
        for (int i = 0; i < saves; ++i) run.save();
        note(run.finish());
        return run.seconds() / saves;
    }

    // Two runs at once, save for save: seconds per save of each, and of
    // each one's first save.
    struct Side {
        double per_save = 0;
        double first_save = 0;
    };
    std::pair<Side, Side> side_by_side(const std::string& a, const std::string& b, int saves) {
        Run one(root_, a, next_);
        Run two(root_, b, next_);
        for (int i = 0; i < saves; ++i) {
            if (i % 2 == 0) {
                one.save();
                two.save();
            } else {
                two.save();
                one.save();
            }
        }
        note(one.finish());
        note(two.finish());
        return {{one.seconds() / saves, one.first_save()}, {two.seconds() / saves, two.first_save()}};
    }
    const std::string& problem() const { return problem_; }

private:
    void note(std::string problem) {
        if (problem_.empty()) problem_ = std::move(problem);
    }

    fs::path root_;
    unsigned next_ = 1'000'000;
    std::string problem_;
};

// What the file system alone charges for a save: a temporary file made,
// written and flushed, renamed to a name that must be free, and the folder
// flushed, with nothing of the gallery around it. Seconds; -1 when a step
// failed.
double bare_save(const fs::path& folder, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path part = folder / ("." + name + ".part");
    const fs::path target = folder / name;
    const auto start = Clock::now();
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written) return -1;
    if (::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) return -1;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    const bool flushed = ::fsync(dir) == 0;
    if (::close(dir) != 0 || !flushed) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The file system puts a new file near its folder, and a new folder near
// its parent, so a benchmark's folders all land where the machine's other
// temporary files churn, unless the file system is told to spread the
// folders made in `folder` as it spreads those at its top. There, making a
// file took 1.2-1.4 ms instead of 0.1 in some runs, for whichever side's
// folder happened to be placed there (the two sides of the big-folder
// figure are two Pictures folders, so they cannot share one place). File
// systems without the flag keep their own ways.
void spread_subfolders(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags |= FS_TOPDIR_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
}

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
    // Not spread: the full album's and the empty ones' files then came from
    // groups of their own, and making a file in the full one took twice as
    // long in the bare steps as well (1.9-2.3 against 1.04-1.07 unspread,
    // turn about in the same minutes).
    const bench_support::ScratchFolder scratch("bench-gallery");
    const fs::path root = scratch.root() / "Pictures";
    // The empty albums are made beside the full one before it is filled:
    // the file system places a new file near its folder, and a folder near
    // those made with it, so new pictures of both sides land alike (made
    // later, the empty ones were placed where the machine's other temporary
    // files churn, and each file made there took three times as long).
    constexpr int kRounds = 11;
    const auto empty_album = [](int round) { return "Empty " + std::to_string(round); };
    const auto bare_album = [](int round) { return "Bare " + std::to_string(round); };
    for (int round = 0; round < kRounds; ++round) {
        fs::create_directories(root / empty_album(round));
        fs::create_directories(root / bare_album(round));
    }
    // As the gallery names them: "emberleaf_skin1.png", "emberleaf_skin1 (1).png", ...
    fill(
        root / "Full", 10'000,
        [](int i) { return i == 0 ? std::string(kName) : "emberleaf_skin1 (" + std::to_string(i) + ").png"; },
        [](int i) { return picture(static_cast<unsigned>(i)); });
    Saver saver(root);
    // The first run that saves into an album it has no index of yet reads
    // every copy of the name of the picture's size, once: shown on its own,
    // apart from the runs that follow.
    const double unindexed_first = saver.seconds_per_save("Full", 1);
    std::vector<double> ratios;
    std::vector<double> full_ms;
    std::vector<double> empty_ms;
    std::vector<double> full_first;
    std::vector<double> empty_first;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const std::string empty = empty_album(round);
            Saver::Side full;
            Saver::Side none;
            if (round % 2 == 0) {
                std::tie(full, none) = saver.side_by_side("Full", empty, kSaves);
            } else {
                std::tie(none, full) = saver.side_by_side(empty, "Full", kSaves);
            }
            ratios.push_back(full.per_save / none.per_save);
            full_ms.push_back(full.per_save * 1e3);
            empty_ms.push_back(none.per_save * 1e3);
            full_first.push_back(full.first_save * 1e3);
            empty_first.push_back(none.first_save * 1e3);
        }
    }
    // The same in the file system's steps alone, turn about in the same way:
    // what of the ratio is the larger folder's own.
    std::vector<double> bare_ratios;
    std::string problem = saver.problem();
    const std::size_t full_before = files_in(root / "Full");
    for (int round = 0; round < kRounds && problem.empty(); ++round) {
        const fs::path empty = root / bare_album(round);
        double full_s = 0;
        double empty_s = 0;
        for (int i = 0; i < kSaves; ++i) {
            const auto png = picture(5'000'000 + static_cast<unsigned>(round * kSaves + i));
            const std::string name = "steps " + std::to_string(round * kSaves + i) + ".png";
            const bool full_first = (round + i) % 2 == 0;
            const double a = bare_save(full_first ? root / "Full" : empty, name, png);
            const double b = bare_save(full_first ? empty : root / "Full", name, png);
            if (a < 0 || b < 0) {
                problem = "a bare save of " + name + " failed";
                break;
            }
            full_s += full_first ? a : b;
            empty_s += full_first ? b : a;
        }
        std::error_code ec;
        std::size_t whole = 0;
        for (fs::directory_iterator it(empty, ec), end; !ec && it != end; it.increment(ec))
            if (it->file_size(ec) == 2048 && !ec) ++whole;
        if (problem.empty() && whole != static_cast<std::size_t>(kSaves))
            problem = "the bare saves left " + std::to_string(whole) + " whole files in " + empty.string();
        bare_ratios.push_back(full_s / empty_s);
    }
    if (problem.empty() && files_in(root / "Full") != full_before + static_cast<std::size_t>(kRounds * kSaves))
        problem = "the bare saves did not add " + std::to_string(kRounds * kSaves) + " files to the full album";
    if (!problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    bench_support::ratio_figures("GallerySavePerSave.10000distinct_vs_empty", ratios);
    bench_support::ratio_figures("GallerySaveStepsOnly.10000distinct_vs_empty", bare_ratios);
    bench_support::figure("GallerySaveMs.10000distinct.median", bench_support::median(full_ms), "ms");
    bench_support::figure("GallerySaveMs.empty.median", bench_support::median(empty_ms), "ms");
    // Where the album's size shows, if anywhere: a run's first save.
    bench_support::figure("GalleryFirstSaveOfRun.10000distinct.median", bench_support::median(full_first), "ms");
    bench_support::figure("GalleryFirstSaveOfRun.empty.median", bench_support::median(empty_first), "ms");
    bench_support::figure("GalleryFirstSaveIntoUnindexedAlbum.10000distinct", unindexed_first * 1e3, "ms");
}
BENCHMARK(BM_GallerySavePerSave)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GallerySaveWithBigPicturesFolder(benchmark::State& state) {
    const bench_support::ScratchFolder scratch("bench-gallery-big");
    spread_subfolders(scratch.root());
    const fs::path with = scratch.root() / "with" / "Pictures";
    const fs::path without = scratch.root() / "without" / "Pictures";
    // Both albums, and both data folders, made before the photos, for the
    // same reason as above: so that the file system places both sides alike.
    for (const auto& pictures : {with, without}) {
        fs::create_directories(pictures / "Skins");
        fs::create_directories(pictures.parent_path() / "data" / "gallery-index");
    }
    fill(
        with / "Camera", 50'000, [](int i) { return "IMG_" + std::to_string(i) + ".jpg"; },
        [](int) { return std::vector<std::uint8_t>(16, 0xFF); });
    Saver big(with);
    Saver small(without);
    std::vector<double> ratios;
    for (auto _ : state) {
        for (int round = 0; round < 41; ++round) {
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
