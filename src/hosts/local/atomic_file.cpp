#include "hosts/local/atomic_file.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/errors.hpp"

namespace hosts::local {
namespace {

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
    std::snprintf(suffix, sizeof suffix, ".%d-%u.tmp", static_cast<int>(::getpid()), counter.fetch_add(1));
    return folder / ("." + name + suffix);
}

}  // namespace

FileOps FileOps::system() {
    FileOps ops;
    ops.open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); };
    ops.write = [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); };
    ops.read = [](int fd, void* data, std::size_t size) { return ::read(fd, data, size); };
    ops.fsync = [](int fd) { return ::fsync(fd); };
    ops.rename = rename_file;
    return ops;
}

std::string describe_errno(std::string_view what, const std::filesystem::path& path, int error) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

bool write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, Existing existing,
                           const FileOps& ops) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") {
        throw platform::Error(describe_errno("Cannot write", path, EISDIR));
    }
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";

    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporary_name(folder, name);
        fd = ops.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw platform::Error(describe_errno("Cannot write", path, errno));

    // From here on every failure removes the temporary file; the target is
    // only ever touched by the final rename.
    auto fail = [&](int error) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        throw platform::Error(describe_errno("Cannot write", path, error));
    };

    // In slices, each handed to the disk as soon as it is written, so that
    // the final flush has little left to wait for.
    constexpr std::size_t kSlice = std::size_t{8} << 20;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ops.write(fd, bytes.data() + written, std::min(kSlice, bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        if (n == 0) fail(ENOSPC);
        if (bytes.size() > kSlice) {
            ::sync_file_range(fd, static_cast<off_t>(written), n, SYNC_FILE_RANGE_WRITE);
        }
        written += static_cast<std::size_t>(n);
    }
    if (ops.fsync(fd) != 0) fail(errno);
    const int closing = ::close(fd);
    fd = -1;
    if (closing != 0) fail(errno);

    if (ops.rename(temporary.c_str(), path.c_str(), existing == Existing::Replace) != 0) {
        const int error = errno;
        if (existing == Existing::Keep && error == EEXIST) {
            ::unlink(temporary.c_str());
            return false;
        }
        fail(error);
    }

    // The folder is not synced as well: the bytes are on disk before the new
    // name exists, so after a crash the file holds either the old or the new
    // bytes in full, and a forced journal commit per write would cost as much
    // again as the flush itself.
    return true;
}

}  // namespace hosts::local
