#include "hosts/local/atomic_file.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <optional>
#include <string>
#include <vector>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "hosts/local/open_file.hpp"
#include "platform/errors.hpp"

namespace hosts::local {
namespace {

constexpr char kTemporaryMark[] = ".emberleaf-";

int rename_file(const char* from, const char* to, bool replace) {
    if (replace) return ::rename(from, to);
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // File systems without RENAME_NOREPLACE: link() refuses an existing name
    // just as atomically.
    if (::link(from, to) != 0) return -1;
    ::unlink(from);
    return 0;
}

std::filesystem::path temporary_name(const std::filesystem::path& folder, const std::string& name) {
    static std::atomic<unsigned> counter{0};
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "%s%d-%u.tmp", kTemporaryMark, static_cast<int>(::getpid()),
                  counter.fetch_add(1));
    return folder / ("." + name + suffix);
}

// The id of the process that made a temporary name, if it is one:
// ".<name>.emberleaf-<pid>-<n>.tmp".
std::optional<pid_t> temporary_owner(const std::string& file) {
    if (!file.starts_with(".") || !file.ends_with(".tmp")) return std::nullopt;
    const auto mark = file.rfind(kTemporaryMark);
    if (mark == std::string::npos) return std::nullopt;
    const char* begin = file.data() + mark + std::strlen(kTemporaryMark);
    long pid = 0;
    const char* const last = file.data() + file.size();
    const auto [end, ec] = std::from_chars(begin, last, pid);
    if (ec != std::errc{} || end == begin || *end != '-' || pid <= 0) return std::nullopt;
    // Then the counter and ".tmp", nothing else: a file that only looks alike
    // is someone else's.
    unsigned counter = 0;
    const auto [counted, counter_ec] = std::from_chars(end + 1, last, counter);
    if (counter_ec != std::errc{} || counted == end + 1 || std::string_view(counted, last - counted) != ".tmp")
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

}  // namespace

bool is_temporary_name(const std::string& name) { return temporary_owner(name).has_value(); }

std::optional<std::string> sweep_temporary(const std::filesystem::path& folder, const std::string& name,
                                           bool regular_file) {
    const auto owner = temporary_owner(name);
    if (!owner || ::kill(*owner, 0) == 0 || errno == EPERM) return std::nullopt;  // not ours, or its writer still runs
    if (!regular_file) return std::nullopt;
    const std::filesystem::path path = folder / name;
    if (::unlink(path.c_str()) == 0) return "Removed the unfinished write " + path.string();
    return describe_errno("Cannot remove the unfinished write", path, errno);
}

std::vector<std::string> sweep_temporaries(const std::filesystem::path& folder) {
    std::vector<std::string> done;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type;
        const bool regular = it->is_regular_file(type);
        if (auto line = sweep_temporary(folder, it->path().filename().string(), regular)) done.push_back(*line);
    }
    return done;
}

FileOps FileOps::system() {
    FileOps ops;
    ops.open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); };
    ops.write = [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); };
    ops.read = [](int fd, void* data, std::size_t size) { return ::read(fd, data, size); };
    ops.pread = [](int fd, void* data, std::size_t size, off_t offset) { return ::pread(fd, data, size, offset); };
    ops.copy_file_range = [](int in, off_t* in_offset, int out, std::size_t size) {
        return ::copy_file_range(in, in_offset, out, nullptr, size, 0);
    };
    ops.fsync = [](int fd) { return ::fsync(fd); };
    ops.rename = rename_file;
    return ops;
}

std::string describe_errno(std::string_view what, const std::filesystem::path& path, int error) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

platform::FailureKind failure_kind(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return platform::FailureKind::NoSpace;
        case EROFS:
        case EACCES:
        case EPERM: return platform::FailureKind::CannotWrite;
        default: return platform::FailureKind::Other;
    }
}

void fail_with_errno(std::string_view what, const std::filesystem::path& path, int error) {
    throw platform::Error(describe_errno(what, path, error), failure_kind(error));
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
    std::filesystem::path folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

int flush_folder(const std::filesystem::path& folder, const FileOps& ops) {
    const OpenFile file(ops.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!file.valid()) return errno;
    if (ops.fsync(file.fd()) == 0) return 0;
    // EINVAL: a file system that cannot flush a folder (nothing to wait for).
    return errno == EINVAL ? 0 : errno;
}

void make_folders_durably(const std::filesystem::path& folder, std::string_view what, const FileOps& ops) {
    const auto cannot = [&](const std::filesystem::path& level, int error) {
        std::string text = describe_errno(what, folder, error);
        if (level != folder) text += " (at " + level.string() + ")";
        throw platform::Error(text, failure_kind(error));
    };
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path p = folder; !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) cannot(p, ENOTDIR);
            break;
        }
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) != 0 && errno != EEXIST) cannot(*it, errno);
        if (const int error = flush_folder(folder_of(*it), ops); error != 0) cannot(*it, error);
    }
}

namespace {

// The temporary file one write goes to. From its creation on, every way out
// but a completed rename removes it; the target is only ever touched by that
// rename.
class Staged {
public:
    Staged(const std::filesystem::path& target, const FileOps& ops) : target_(target), ops_(ops) {
        const std::string name = target.filename().string();
        if (name.empty() || name == "." || name == "..") fail(EISDIR);
        std::filesystem::path folder = target.parent_path();
        if (folder.empty()) folder = ".";
        for (int attempt = 0; attempt < 100 && !file_.valid(); ++attempt) {
            temporary_ = temporary_name(folder, name);
            file_ = OpenFile(ops_.open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (!file_.valid() && errno != EEXIST) break;
        }
        if (!file_.valid()) fail(errno);
        created_ = true;
    }
    ~Staged() {
        file_.reset();
        if (created_) ::unlink(temporary_.c_str());
    }
    Staged(const Staged&) = delete;
    Staged& operator=(const Staged&) = delete;

    int fd() const { return file_.fd(); }

    [[noreturn]] void fail(int error) const { fail_with_errno("Cannot write", target_, error); }

    void write_all(const std::uint8_t* data, std::size_t size) {
        std::size_t written = 0;
        while (written < size) {
            const ssize_t n = ops_.write(file_.fd(), data + written, size - written);
            if (n < 0) {
                if (errno == EINTR) continue;
                fail(errno);
            }
            if (n == 0) fail(ENOSPC);
            written += static_cast<std::size_t>(n);
            advanced_to(end_ + n);
        }
    }

    // The file now holds `end` bytes. Every few MiB these are handed to the
    // disk at once, so that the final flush has little left to wait for and
    // dirty pages never pile up behind a large copy.
    void advanced_to(off_t end) {
        end_ = end;
        if (end_ - handed_ >= kWriteBehind) {
            ::sync_file_range(file_.fd(), handed_, end_ - handed_, SYNC_FILE_RANGE_WRITE);
            handed_ = end_;
        }
    }

    // Flushes, closes and gives the file its name; false when `existing` is
    // Keep and the name is taken.
    bool commit(Existing existing) {
        if (ops_.fsync(file_.fd()) != 0) fail(errno);
        if (::close(file_.release()) != 0) fail(errno);
        if (ops_.rename(temporary_.c_str(), target_.c_str(), existing == Existing::Replace) != 0) {
            if (existing == Existing::Keep && errno == EEXIST) return false;
            fail(errno);
        }
        created_ = false;
        // The new name is on disk only once its folder is: until then a
        // power cut may leave the earlier file, or none, under a name the
        // caller has reported as written.
        if (const int error = flush_folder(folder_of(target_), ops_); error != 0) {
            // A new name that may not last is taken back, so that what the
            // caller reports (not written) is what stays; a replaced file
            // cannot be taken back, and is the new one either way.
            if (existing == Existing::Keep) ::unlink(target_.c_str());
            fail(error);
        }
        return true;
    }

private:
    static constexpr off_t kWriteBehind = off_t{8} << 20;
    const std::filesystem::path& target_;
    const FileOps& ops_;
    std::filesystem::path temporary_;
    OpenFile file_;
    bool created_ = false;
    off_t end_ = 0;
    off_t handed_ = 0;
};

// Errors of copy_file_range that are the target's and would come back the
// same from write(); any other means the kernel cannot copy this pair of
// files, or the source is at fault, which plain reads then tell apart.
bool target_error(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

}  // namespace

bool write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, Existing existing,
                           const FileOps& ops) {
    Staged staged(path, ops);
    // In slices, so that the write-behind starts while the rest is written.
    constexpr std::size_t kSlice = std::size_t{1} << 20;
    for (std::size_t done = 0; done < bytes.size(); done += kSlice) {
        staged.write_all(bytes.data() + done, std::min(kSlice, bytes.size() - done));
    }
    return staged.commit(existing);
}

bool stream_file_atomically(const std::filesystem::path& path, const std::function<void(const ByteSink&)>& produce,
                            Existing existing, const FileOps& ops) {
    Staged staged(path, ops);
    produce([&staged](std::span<const std::uint8_t> piece) { staged.write_all(piece.data(), piece.size()); });
    return staged.commit(existing);
}

bool copy_file_atomically(int source, const std::filesystem::path& source_path, const std::filesystem::path& path,
                          Existing existing, const FileOps& ops) {
    struct stat st {};
    if (::fstat(source, &st) != 0) throw platform::Error(describe_errno("Cannot read", source_path, errno));
    Staged staged(path, ops);
    off_t offset = 0;
    // The kernel copies page cache to page cache (or shares the blocks) with
    // no buffer of ours. Where it cannot, a buffer of 1 MiB, reused, and
    // allocated only then.
    constexpr std::size_t kKernelSlice = std::size_t{8} << 20;
    for (;;) {
        const ssize_t n = ops.copy_file_range(source, &offset, staged.fd(), kKernelSlice);
        if (n > 0) {
            staged.advanced_to(offset);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && target_error(errno)) staged.fail(errno);
        // Some file systems answer 0 at once for files that do hold bytes:
        // only the plain reads below say for certain where the end is.
        if (n == 0 && offset >= st.st_size) return staged.commit(existing);
        break;
    }
    constexpr std::size_t kBuffer = std::size_t{1} << 20;
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kBuffer);
    for (;;) {
        const ssize_t n = ops.pread(source, buffer.get(), kBuffer, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw platform::Error(describe_errno("Cannot read", source_path, errno));
        }
        if (n == 0) break;
        staged.write_all(buffer.get(), static_cast<std::size_t>(n));
        offset += n;
    }
    return staged.commit(existing);
}

}  // namespace hosts::local
