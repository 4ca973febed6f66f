#pragma once
// A zip archive read the way the importer needs it: the central directory
// once, every field checked against the archive's bounds before anything
// trusts it, and each entry's data read and inflated on whichever thread
// asks, many at once, through pread on one open file (or from bytes in
// memory). Entry times are never looked at.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/local/open_file.hpp"

namespace hosts::local {

// What is wrong, worded to follow the archive's name (Format, TooManyEntries:
// "is not a readable zip archive: <what>") or an entry's (Damaged, Unreadable:
// "a.bin is damaged (...)").
class ZipError : public std::runtime_error {
public:
    enum class Kind {
        Format,          // the central directory or an entry's fields
        TooManyEntries,  // more than the reader was allowed
        Damaged,         // an entry's data does not match its header
        Unreadable,      // the system refused a read (errno kept)
    };
    ZipError(Kind what_kind, const std::string& what, int system_error = 0)
        : std::runtime_error(what), kind(what_kind), error(system_error) {}
    Kind kind;
    int error;  // errno of Unreadable
};

struct ZipEntry {
    std::string name;  // UTF-8 (a name in the old DOS code page is converted)
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t header_offset = 0;  // of its local header
    std::uint32_t crc = 0;
    std::uint16_t method = 0;  // 0 stored, 8 deflated; others are refused when read
    std::uint16_t flags = 0;
    std::uint16_t stored_name_length = 0;  // as in the local header
    std::uint8_t system = 0;               // that made it: 3 is Unix
    std::uint32_t external_attributes = 0;

    bool encrypted() const { return (flags & 0x41) != 0; }  // traditional or strong encryption
    bool symbolic_link() const;
    bool readable_method() const { return method == 0 || method == 8; }
};

class ZipArchive {
public:
    // The largest central directory read (about 6 KiB an entry at 10 000):
    // what real archives need many times over, and a bound on what a forged
    // one makes this allocate.
    static constexpr std::uint64_t kLargestDirectory = std::uint64_t{64} << 20;

    // Of an open regular file of `size` bytes; of bytes in memory. Reads and
    // checks the central directory; throws ZipError.
    static std::unique_ptr<ZipArchive> of_file(OpenFile file, std::uint64_t size, std::size_t max_entries);
    static std::unique_ptr<ZipArchive> of_bytes(std::vector<char> bytes, std::size_t max_entries);

    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    const std::vector<ZipEntry>& entries() const { return entries_; }
    std::uint64_t size() const { return size_; }
    // Up to `length` bytes at `offset` (fewer only at the end); from any thread.
    std::size_t read_some(std::uint64_t offset, char* out, std::size_t length) const;

private:
    ZipArchive(OpenFile file, std::vector<char> bytes, std::uint64_t size);
    void read_directory(std::size_t max_entries);

    OpenFile file_;
    std::vector<char> bytes_;  // of an archive held in memory
    std::uint64_t size_;
    std::uint64_t data_end_ = 0;  // where the central directory starts: no entry's data goes past it
    std::vector<ZipEntry> entries_;

    friend class ZipEntryReader;
};

// One thread's reader of entries: its buffers and its inflater, made once
// and used for every entry it reads.
class ZipEntryReader {
public:
    ZipEntryReader();
    ~ZipEntryReader();
    ZipEntryReader(const ZipEntryReader&) = delete;
    ZipEntryReader& operator=(const ZipEntryReader&) = delete;

    // Hands the entry's bytes to `out` in order, each piece checked to stay
    // within its declared size; then checks the whole against its size and
    // CRC. Throws ZipError (Damaged, Unreadable) or whatever `out` throws.
    void read(const ZipArchive& archive, const ZipEntry& entry, const std::function<void(std::string_view)>& out);
    std::string read_all(const ZipArchive& archive, const ZipEntry& entry);

private:
    static constexpr std::size_t kBuffer = std::size_t{256} << 10;
    struct Inflater;
    std::unique_ptr<char[]> in_;
    std::unique_ptr<char[]> out_;
    std::unique_ptr<Inflater> inflater_;
};

}  // namespace hosts::local
