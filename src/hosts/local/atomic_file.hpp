#pragma once
// Whole-file writes and copies that never leave a half-written file behind:
// the bytes go to a temporary file in the same folder, are flushed to disk,
// and only then take the target's name, and the folder is flushed before the
// write counts as done. Copies stream: memory stays the same
// whatever the file's size.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <functional>
#include <span>
#include <string>
#include <vector>
#include <sys/types.h>

#include "platform/errors.hpp"

namespace hosts::local {

// The system calls the writes and reads go through. Tests swap one out to make
// it fail where the system cannot easily be made to (a full disk half-way
// through, a read-only folder when running as root).
struct FileOps {
    std::function<int(const char* path, int flags, mode_t mode)> open;
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
    std::function<ssize_t(int fd, void* data, std::size_t size)> read;
    std::function<ssize_t(int fd, void* data, std::size_t size, off_t offset)> pread;
    // As the system's copy_file_range, from `*in_offset` of `in` to the
    // current offset of `out`.
    std::function<ssize_t(int in, off_t* in_offset, int out, std::size_t size)> copy_file_range;
    std::function<int(int fd)> fsync;
    // `replace` false: fails with EEXIST, changing nothing, when `to` exists.
    std::function<int(const char* from, const char* to, bool replace)> rename;

    static FileOps system();
};

enum class Existing { Replace, Keep };

// Raises platform::Error naming the path and the system's reason; the
// temporary file is gone and an earlier file at `path` is untouched. With
// Existing::Keep, returns false (writing nothing) when `path` already exists.
bool write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                           Existing existing = Existing::Replace, const FileOps& ops = FileOps::system());

// Receives the bytes of a file being written, piece after piece.
using ByteSink = std::function<void(std::span<const std::uint8_t> piece)>;

// Writes what `produce` hands its sink, in as many pieces as it likes, with
// the same guarantees: the bytes go straight to the temporary file, never
// gathered whole in memory. When `produce` throws, its exception passes on
// and no file is left.
bool stream_file_atomically(const std::filesystem::path& path, const std::function<void(const ByteSink&)>& produce,
                            Existing existing = Existing::Replace, const FileOps& ops = FileOps::system());

// Copies all that `source` holds, from its start to its end, to `path` with
// the same guarantees; `source`'s own offset is left alone, so one open file
// can be copied again. A failing read raises "Cannot read `source_path`: ...".
bool copy_file_atomically(int source, const std::filesystem::path& source_path, const std::filesystem::path& path,
                          Existing existing = Existing::Replace, const FileOps& ops = FileOps::system());

// Flushes a folder's entries to disk (through `ops`' open and fsync): 0, or
// the errno. A file system that cannot flush a folder counts as done.
int flush_folder(const std::filesystem::path& folder, const FileOps& ops = FileOps::system());
// The folder that holds `path` ("." for a bare name).
std::filesystem::path folder_of(const std::filesystem::path& path);

// Makes `folder` and its missing parents, each flushed into its parent, so
// that a name written into it later does not vanish with the folder at a
// power cut. Raises platform::Error: "<what> <folder>: <reason>", with the
// level that failed when it is another.
void make_folders_durably(const std::filesystem::path& folder, std::string_view what,
                          const FileOps& ops = FileOps::system());

// Temporary files of writes that a crash or a kill cut short, in `folder`:
// their names carry the writing process's id, and those of processes no
// longer running are removed. One line per file, for the log.
std::vector<std::string> sweep_temporaries(const std::filesystem::path& folder);
// Whether `name` is one a write gives its temporary file.
bool is_temporary_name(const std::string& name);
// The same for one name of a listing of `folder`: what was done, if anything.
std::optional<std::string> sweep_temporary(const std::filesystem::path& folder, const std::string& name,
                                           bool regular_file);

// "Cannot write /a/b: No space left on device"
std::string describe_errno(std::string_view what, const std::filesystem::path& path, int error);

// What the user can do about a failed write with this errno: a file size
// limit is as much a lack of room as a full disk or quota; a read-only file
// system, a refused permission and an immutable file all mean the folder
// cannot be written.
platform::FailureKind failure_kind(int error);

// describe_errno's text, raised with the errno's kind.
[[noreturn]] void fail_with_errno(std::string_view what, const std::filesystem::path& path, int error);

}  // namespace hosts::local
