// Extract: each plan unpacked into a hidden staging folder on a few
// threads that share the archives' directories, and flushed to disk.

#include "hosts/local/pack_import_parts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "hosts/local/open_file.hpp"
#include "hosts/local/zip_reader.hpp"

namespace hosts::local {
namespace pack_import {

namespace fs = std::filesystem;

namespace {

enum class Flush { Itself, FileSystem };

// Flushes a file or folder to disk by path, or everything written to the
// file system that holds it. `package`: the package's name, for messages.
void flush(const fs::path& path, const std::string& package, Flush how = Flush::Itself) {
    const auto cannot = [&](int error) {
        refuse(package + ": cannot flush " + (how == Flush::FileSystem ? "the disk of " : "") + path.string() + ": " +
                   std::strerror(error),
               error);
    };
    const OpenFile file(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (how == Flush::Itself ? O_NOFOLLOW : O_DIRECTORY)));
    if (!file.valid()) cannot(errno);
    const int synced = how == Flush::Itself ? ::fsync(file.fd()) : ::syncfs(file.fd());
    const int error = errno;
    // EINVAL: a file system that cannot flush that kind of file.
    if (synced != 0 && (how == Flush::FileSystem || error != EINVAL)) cannot(error);
}

// Thrown in a thread that gives up because another one failed.
struct Abandoned {};

// One thread's share of the unpacking, with its own entry reader (buffers
// and inflater); the archives' directories are shared by all.
class Unpacker {
public:
    explicit Unpacker(const OpenedPackage& package) : package_(package) {}

    void write(const PlannedFile& planned, const fs::path& target, const std::atomic<bool>* stop,
               const std::atomic<bool>& abandon) {
        const auto go_on = [&] {
            if (stop != nullptr && *stop) refuse(package_.file + ": the import was stopped");
            if (abandon) throw Abandoned{};
        };
        go_on();
        const Archive& archive = *package_.archives[planned.archive];
        const std::string where = archive.file() + ": " + shown(planned.entry);
        OpenFile out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!out.valid()) refuse("cannot write " + where + ": " + std::strerror(errno), errno);
        std::uint64_t total = 0;
        try {
            // The reader holds each piece to the entry's declared size, which
            // was checked against the limits, and checks its CRC at the end.
            reader_.read(archive.zip(), archive.zip().entries()[planned.index], [&](std::string_view piece) {
                go_on();
                total += piece.size();
                for (std::size_t written = 0; written < piece.size();) {
                    const ssize_t w = ::write(out.fd(), piece.data() + written, piece.size() - written);
                    if (w < 0 && errno == EINTR) continue;
                    if (w <= 0) {
                        const int error = w < 0 ? errno : ENOSPC;
                        refuse("cannot write " + where + ": " + std::strerror(error), error);
                    }
                    written += static_cast<std::size_t>(w);
                }
            });
        } catch (const ZipError& e) {
            refuse(where + (e.kind == ZipError::Kind::Unreadable ? " cannot be read (" : " is damaged (") + e.what() +
                   ")");
        }
        // Flushed with the rest once every pack is written (extract_to_staging).
        // A large file's write-back starts now, so that the flush has less
        // to wait for; small ones are left to the kernel's flusher, which
        // writes many in one go where a start per file costs a submission
        // each on this thread.
        if (total >= kWriteBehindFrom) ::sync_file_range(out.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
        if (::close(out.release()) != 0) refuse("cannot write " + where + ": " + std::strerror(errno), errno);
    }

private:
    static constexpr std::uint64_t kWriteBehindFrom = std::uint64_t{256} << 10;

    const OpenedPackage& package_;
    ZipEntryReader reader_;
};

// How many threads unpack at once: one for a small package, where starting
// threads costs more than it saves, up to a few for a large one.
unsigned workers_for(const std::vector<PackPlan>& plans) {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    for (const auto& plan : plans) {
        files += plan.files.size();
        for (const auto& f : plan.files) bytes += f.size;
    }
    constexpr std::uint64_t kMost = 4;
    const std::uint64_t cores = std::max(1U, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min({kMost, cores, 1 + std::max(files / 64, bytes / (std::uint64_t{4} << 20))}));
}

}  // namespace

StagedPacks::StagedPacks(std::string file) : file_(std::move(file)) {}

StagedPacks::StagedPacks(StagedPacks&& other) noexcept
    : file_(std::move(other.file_)),
      staged_(std::move(other.staged_)),
      made_(std::move(other.made_)),
      committed_(other.committed_),
      kept_(other.kept_) {
    other.staged_.clear();
    other.made_.clear();
    other.committed_ = true;
}

StagedPacks::~StagedPacks() {
    if (kept_) return;
    for (const auto& p : staged_) {
        std::error_code ec;
        fs::remove_all(p, ec);
    }
    if (committed_) return;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
        std::error_code ec;
        fs::remove(*it, ec);  // only if empty
    }
}

void StagedPacks::making(const fs::path& folder) {
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    made_.insert(made_.end(), missing.rbegin(), missing.rend());
}

namespace {

// A file to write, and where.
struct Job {
    const PlannedFile* file;
    fs::path target;
};

// Makes each plan's staging folder, and the folders in it, on this thread;
// returns the files to write into them.
std::vector<Job> make_staging_folders(const std::vector<PackPlan>& plans, StagedPacks& staged) {
    std::vector<Job> jobs;
    for (const auto& plan : plans) {
        const fs::path& kind_folder = plan.kind_folder;
        staged.making(kind_folder);
        make_folders(kind_folder, [&] { return kind_folder.string(); });
        const fs::path temporary = kind_folder / own_name(kStaging);
        // Another import that was refused may have just removed the empty
        // kind folder (or the folders above it) it had made: made again.
        for (int attempt = 0; attempt < 10 && ::mkdir(temporary.c_str(), 0755) != 0 && errno == ENOENT; ++attempt) {
            make_folders(kind_folder, [&] { return kind_folder.string(); });
        }
        std::error_code made;
        if (!fs::is_directory(temporary, made) && ::mkdir(temporary.c_str(), 0755) != 0) {
            const int error = errno;
            refuse(staged.file() + ": cannot unpack " + quoted(shown(plan.name)) + " into " + kind_folder.string() +
                       ": " + std::strerror(error),
                   error);
        }
        staged.add_staging(temporary);
        for (const auto& folder : plan.folders) {
            // The staging folder is new and ours: each folder is made once.
            if (::mkdir((temporary / folder).c_str(), 0755) != 0) {
                const int error = errno;
                refuse(staged.file() + ": cannot create the folder " + shown(folder) + " of " +
                           quoted(shown(plan.name)) + " in " + kind_folder.string() + ": " + std::strerror(error),
                       error);
            }
        }
        for (const auto& file : plan.files) jobs.push_back(Job{&file, temporary / file.path});
    }
    return jobs;
}

// Jobs [begin, end): neighbours in the archive, so that a thread reads on
// where it left off.
struct Run {
    std::size_t begin, end;
};

// The jobs in runs of neighbours in one folder (at most 32 files or about
// 1 MiB), taken folder by folder in turn: files made in one folder at the
// same time wait for each other (the folder is locked while an entry is
// added to it), files in different folders do not.
std::vector<Run> runs_by_folder(const std::vector<Job>& jobs) {
    std::vector<std::vector<Run>> by_folder;
    std::map<fs::path, std::size_t> folder_index;
    std::uint64_t bytes = 0;  // in the run being added to
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const auto [it, fresh] = folder_index.emplace(jobs[i].target.parent_path(), by_folder.size());
        if (fresh) by_folder.emplace_back();
        auto& runs = by_folder[it->second];
        if (runs.empty() || runs.back().end != i || bytes >= (std::uint64_t{1} << 20) ||
            runs.back().end - runs.back().begin >= 32) {
            runs.push_back(Run{i, i});
            bytes = 0;
        }
        runs.back().end = i + 1;
        bytes += jobs[i].file->size;
    }
    std::vector<Run> runs;
    for (std::size_t round = 0, left = by_folder.size(); left > 0; ++round) {
        left = 0;
        for (const auto& folder_runs : by_folder) {
            if (round < folder_runs.size()) runs.push_back(folder_runs[round]);
            left += round + 1 < folder_runs.size() ? 1 : 0;
        }
    }
    return runs;
}

// Writes every job, on this thread and `workers` - 1 more. The first failure
// stops the others; of the failures met, the earliest file's is raised.
void write_files(const OpenedPackage& package, const std::vector<Job>& jobs, unsigned workers,
                 const std::atomic<bool>* stop) {
    const std::vector<Run> runs = runs_by_folder(jobs);
    std::atomic<std::size_t> next_run{0};
    std::atomic<bool> abandon{false};
    std::mutex failure_mutex;
    std::size_t failed_job = jobs.size();
    std::exception_ptr failure;
    const auto unpack = [&] {
        std::size_t job = 0;
        try {
            Unpacker unpacker(package);
            for (std::size_t run; !abandon && (run = next_run++) < runs.size();) {
                for (job = runs[run].begin; job < runs[run].end; ++job) {
                    unpacker.write(*jobs[job].file, jobs[job].target, stop, abandon);
                }
            }
        } catch (const Abandoned&) {
        } catch (...) {
            const std::lock_guard lock(failure_mutex);
            if (failure == nullptr || job < failed_job) {
                failed_job = job;
                failure = std::current_exception();
            }
            abandon = true;
        }
    };
    {
        std::vector<std::jthread> helpers;  // joined before `failure` is looked at
        for (unsigned i = 1; i < std::min<std::size_t>(workers, runs.size()); ++i) {
            try {
                helpers.emplace_back(unpack);
            } catch (const std::system_error&) {
                break;  // no more threads to be had: fewer do the work
            }
        }
        unpack();
    }
    if (failure != nullptr) std::rethrow_exception(failure);
}

// Every file and folder on disk before the packs take their final names, so
// that a crash after the rename never shows a pack with empty files. One
// flush of each file system for all of them: a flush per file or folder
// waits for the disk's cache once each, which made an import of 760 files
// seven times as slow as `unzip`. It also writes what other programs left
// unwritten on that disk.
void flush_staged(const StagedPacks& staged) {
    std::set<dev_t> flushed;
    for (const auto& folder : staged.folders()) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0 && !flushed.insert(st.st_dev).second) continue;  // that disk is done
        // By the kind folder: the staging folder's name means nothing to a user.
        flush(folder.parent_path(), staged.file(), Flush::FileSystem);
    }
}

}  // namespace

StagedPacks extract_to_staging(const OpenedPackage& package, const std::vector<PackPlan>& plans,
                               const std::atomic<bool>* stop, unsigned workers) {
    StagedPacks staged(package.file);
    const std::vector<Job> jobs = make_staging_folders(plans, staged);
    write_files(package, jobs, workers == 0 ? workers_for(plans) : workers, stop);
    flush_staged(staged);
    return staged;
}

}  // namespace pack_import

}  // namespace hosts::local
