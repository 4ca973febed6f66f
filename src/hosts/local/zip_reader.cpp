/*
 * Unpacks zip archives held in an open file or in memory, refusing those whose structure does not
 * add up. An archive is built by of_file or of_bytes, which run read_directory at once: it finds
 * the end record, follows it to the central directory and fills the entry list, so an archive that
 * reaches its caller has had its directory checked. ZipEntryReader then takes one entry at a time,
 * finds its data through the local header and passes the unpacked bytes to a callback in pieces.
 * Both sides fetch bytes through read_some, and data_end_, set by read_directory, bounds what an
 * entry may reach. Failures in either are mostly thrown as ZipError, its kind telling a bad
 * archive from a bad entry.
 */
#include "hosts/local/zip_reader.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <numeric>
#include <optional>

namespace hosts::local {

namespace {

// The signatures are written as u32 returns them, low byte first in the file: this one is stored
// as 50 4b 03 04.
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kZip64End = 0x06064b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
// The sizes here are those of the fixed parts only; names, extra fields and comments follow them
// and are added from the lengths in each record.
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kLocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
// The comment's length is a 16-bit field, so the end record starts at most 22 + 65535 = 65557
// bytes before the end of the file.
constexpr std::size_t kLongestComment = 0xffff;
constexpr std::uint16_t kZip64Extra = 0x0001;
constexpr std::uint16_t kUnicodePathExtra = 0x7075;
constexpr std::uint16_t kUtf8Flag = 0x0800;

// For faults in the archive's directory, which refuse the whole archive; damaged is for faults met
// while unpacking one entry.
[[noreturn]] void malformed(const std::string& what) { throw ZipError(ZipError::Kind::Format, what); }
[[noreturn]] void damaged(const std::string& what) { throw ZipError(ZipError::Kind::Damaged, what); }

std::uint16_t u16(const char* p) {
    // Plain char may be signed, and a byte such as 0xff would then spread its sign over the upper
    // bits. Joining single bytes also works at any alignment and on a host of either byte order.
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}
std::uint32_t u32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    // Each byte is widened before its shift: as an int, a top byte of 0x80 or more shifted by 24
    // would not fit.
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}
std::uint64_t u64(const char* p) { return u32(p) | (static_cast<std::uint64_t>(u32(p + 4)) << 32); }

// Takes the sequence length from the lead byte, checks that the bytes after it are continuations,
// then rules out the few second bytes that are well formed but not allowed. Leads 0xc0 and 0xc1
// are refused at once, since they could only begin over-long forms. An empty string is valid.
bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        if (lead < 0x80) n = 1;
        else if (lead >= 0xc2 && lead <= 0xdf) n = 2;
        else if (lead >= 0xe0 && lead <= 0xef) n = 3;
        else if (lead >= 0xf0 && lead <= 0xf4) n = 4;
        else return false;
        // This comes before the continuation bytes are read, so a sequence cut off by the end of
        // the name is refused without reading past it.
        if (i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
        if (n > 1) {
            const auto second = static_cast<unsigned char>(s[i + 1]);
            if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) ||
                (lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second > 0x8f))
                return false;  // over-long forms, surrogates, past U+10FFFF
        }
        i += n;
    }
    return true;
}

// The upper half of the DOS code page that zip tools write names in when
// they do not say UTF-8.
constexpr std::uint16_t kCodePage437[128] = {
    0x00c7, 0x00fc, 0x00e9, 0x00e2, 0x00e4, 0x00e0, 0x00e5, 0x00e7, 0x00ea, 0x00eb, 0x00e8, 0x00ef, 0x00ee, 0x00ec, 0x00c4, 0x00c5,
    0x00c9, 0x00e6, 0x00c6, 0x00f4, 0x00f6, 0x00f2, 0x00fb, 0x00f9, 0x00ff, 0x00d6, 0x00dc, 0x00a2, 0x00a3, 0x00a5, 0x20a7, 0x0192,
    0x00e1, 0x00ed, 0x00f3, 0x00fa, 0x00f1, 0x00d1, 0x00aa, 0x00ba, 0x00bf, 0x2310, 0x00ac, 0x00bd, 0x00bc, 0x00a1, 0x00ab, 0x00bb,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255d, 0x255c, 0x255b, 0x2510,
    0x2514, 0x2534, 0x252c, 0x251c, 0x2500, 0x253c, 0x255e, 0x255f, 0x255a, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256c, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256b, 0x256a, 0x2518, 0x250c, 0x2588, 0x2584, 0x258c, 0x2590, 0x2580,
    0x03b1, 0x00df, 0x0393, 0x03c0, 0x03a3, 0x03c3, 0x00b5, 0x03c4, 0x03a6, 0x0398, 0x03a9, 0x03b4, 0x221e, 0x03c6, 0x03b5, 0x2229,
    0x2261, 0x00b1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00f7, 0x2248, 0x00b0, 0x2219, 0x00b7, 0x221a, 0x207f, 0x00b2, 0x25a0, 0x00a0,
};

// Turns each byte into one character, so it cannot fail. ASCII is copied; the upper half goes
// through the table and comes out as two or three bytes of UTF-8.
std::string from_code_page_437(std::string_view s) {
    std::string out;
    // A first guess, not a limit: a character at 0x800 or above takes three bytes, and the string
    // then grows as needed.
    out.reserve(s.size() * 2);
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
            continue;
        }
        const std::uint16_t u = kCodePage437[b - 0x80];
        // Below 0x800 two bytes are enough: 0x00c7 gives 0xc0 | 3 and 0x80 | 7, that is c3 87. The
        // table holds no value above 0xffff, so three bytes cover the rest: 0x2591 gives e2 96 91.
        if (u < 0x800) {
            out += static_cast<char>(0xc0 | (u >> 6));
        } else {
            out += static_cast<char>(0xe0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3f));
        }
        out += static_cast<char>(0x80 | (u & 0x3f));
    }
    return out;
}

// Continues a running CRC: start from 0 and pass each result to the next call, and the pieces give
// the same value as the whole in one call.
std::uint32_t crc_of(std::uint32_t crc, std::string_view bytes) {
    return static_cast<std::uint32_t>(
        ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The fields of an entry's extra data this reader uses.
struct Extras {
    // Kept apart from the fields themselves, so that a zip64 field that is present but empty still
    // counts as found.
    bool zip64 = false;
    // Both views point into the directory buffer of read_directory and must not outlive it.
    std::string_view zip64_fields;
    std::string_view unicode_path;  // of a name written in another code page
};

// Walks a chain of records, each a 16-bit id, a 16-bit length and that many bytes. Ids it does not
// use are stepped over; if a used id occurs twice, the last one counts.
Extras extras_of(std::string_view extra, std::size_t index) {
    Extras found;
    while (!extra.empty()) {
        if (extra.size() < 4) malformed("entry " + std::to_string(index) + " has a damaged extra field");
        const std::uint16_t id = u16(extra.data());
        const std::uint16_t length = u16(extra.data() + 2);
        // The four header bytes are known to be there by now, so the subtraction cannot wrap. With
        // 12 bytes left, a length of 8 fits and 9 is refused.
        if (extra.size() - 4 < length) malformed("entry " + std::to_string(index) + " has a damaged extra field");
        const std::string_view data = extra.substr(4, length);
        if (id == kZip64Extra) {
            found.zip64 = true;
            found.zip64_fields = data;
        } else if (id == kUnicodePathExtra) {
            found.unicode_path = data;
        }
        extra.remove_prefix(4 + std::size_t{length});
    }
    return found;
}

// The name as UTF-8: as stored when it says so (or is), else from the
// unicode path field that names it, else from the DOS code page.
std::string name_of(std::string_view stored, std::uint16_t flags, const Extras& extras, std::size_t index) {
    // A name that claims to be UTF-8 and is not refuses the archive; without the flag nothing is
    // claimed, and the fallbacks below apply.
    if ((flags & kUtf8Flag) != 0) {
        if (!valid_utf8(stored)) malformed("entry " + std::to_string(index) + " has a name that is not valid UTF-8");
        return std::string(stored);
    }
    const std::string_view path = extras.unicode_path;
    // The field is a version byte of 1, the CRC of the stored name, then the UTF-8 path. A CRC
    // that does not match means the field belongs to another name, for example after a rename by a
    // tool that left it alone, so it is passed over rather than treated as an error.
    if (path.size() >= 5 && path[0] == 1 && u32(path.data() + 1) == crc_of(0, stored) && valid_utf8(path.substr(5))) {
        return std::string(path.substr(5));
    }
    if (valid_utf8(stored)) return std::string(stored);
    return from_code_page_437(stored);
}

}  // namespace

// Only entries made on Unix (system 3) carry a file mode in the upper 16 bits of the attributes.
// With 0xa1ff0000 the mode is 0xa1ff, whose type bits 0xa000 are those of a symbolic link.
bool ZipEntry::symbolic_link() const { return system == 3 && ((external_attributes >> 16) & S_IFMT) == S_IFLNK; }

ZipArchive::ZipArchive(OpenFile file, std::vector<char> bytes, std::uint64_t size)
    : file_(std::move(file)), bytes_(std::move(bytes)), size_(size) {}

// The size comes from the caller and is not measured here: read_some treats it as the end of the
// file, even if the file has grown since.
std::unique_ptr<ZipArchive> ZipArchive::of_file(OpenFile file, std::uint64_t size, std::size_t max_entries) {
    std::unique_ptr<ZipArchive> archive(new ZipArchive(std::move(file), {}, size));
    archive->read_directory(max_entries);
    return archive;
}

std::unique_ptr<ZipArchive> ZipArchive::of_bytes(std::vector<char> bytes, std::size_t max_entries) {
    // Taken before the bytes are moved away, after which the vector's size could no longer be
    // relied on.
    const std::uint64_t size = bytes.size();
    std::unique_ptr<ZipArchive> archive(new ZipArchive(OpenFile{}, std::move(bytes), size));
    archive->read_directory(max_entries);
    return archive;
}

// Returns fewer bytes than asked for only where the archive ends or the file has become shorter.
// That is no error here, so each caller compares the count with what it needs.
std::size_t ZipArchive::read_some(std::uint64_t offset, char* out, std::size_t length) const {
    // This check must come first: past the end, size_ - offset would wrap to a huge length.
    if (offset >= size_) return 0;
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
    // No valid file means the archive was made by of_bytes.
    if (!file_.valid()) {
        std::memcpy(out, bytes_.data() + offset, length);
        return length;
    }
    std::size_t done = 0;
    while (done < length) {
        // pread takes its own offset and leaves the file position alone, so reads do not depend on
        // the order in which they are made.
        const ssize_t n = ::pread(file_.fd(), out + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ZipError(ZipError::Kind::Unreadable, std::strerror(errno), errno);
        if (n == 0) break;  // the file got shorter
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// Works from the back of the archive: end record, zip64 end record if there is one, directory,
// then the entries. Sizes and offsets come from the archive itself, so each is compared with what
// is known to be there before it is used to allocate or read.
void ZipArchive::read_directory(std::size_t max_entries) {
    if (size_ < kEndSize) malformed("it is too short to be one");
    // The end record is the last thing in the file but for its comment.
    const std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(size_, kEndSize + kLongestComment));
    const std::uint64_t tail_at = size_ - tail_size;
    std::vector<char> tail(tail_size);
    if (read_some(tail_at, tail.data(), tail_size) != tail_size) malformed("it is shorter than its size");
    // The last record whose comment ends the file; else the last whose
    // comment fits in it (a tool that left bytes after it). A comment may
    // hold the signature itself.
    std::optional<std::size_t> found;
    // Runs from the last place a record fits down to 0; the decrement inside the condition lets an
    // unsigned index reach 0 and stop. A tail of exactly 22 bytes tries only position 0.
    for (std::size_t at = tail_size - kEndSize + 1; at-- > 0;) {
        if (u32(tail.data() + at) != kEndOfDirectory) continue;
        const std::size_t ends = at + kEndSize + u16(tail.data() + at + 20);
        if (ends == tail_size) {
            found = at;
            break;
        }
        // Searching backwards, the first candidate met is the last in the file, so a later match
        // does not replace it; the loop goes on in case an earlier record ends exactly at the end.
        if (ends < tail_size && !found) found = at;
    }
    if (!found) malformed("it has no end of central directory");
    const std::size_t end = *found;
    const char* record = tail.data() + end;
    std::uint64_t end_at = tail_at + end;  // where the directory must end
    std::uint64_t count = u16(record + 10);
    std::uint64_t directory_size = u32(record + 12);
    std::uint64_t directory_at = u32(record + 16);
    bool one_disk = u16(record + 4) == 0 && u16(record + 6) == 0 && u16(record + 8) == count;

    // A zip64 end record, found through the locator just before the end record.
    if (end_at >= kLocatorSize) {
        char locator[kLocatorSize];
        // A locator is followed whenever it is there, and the zip64 values then replace those of
        // the end record, including the answer about disks. That is why the disks are judged only
        // after this block.
        if (read_some(end_at - kLocatorSize, locator, kLocatorSize) == kLocatorSize && u32(locator) == kZip64Locator) {
            const std::uint64_t zip64_at = u64(locator + 8);
            if (u32(locator + 4) != 0 || u32(locator + 16) != 1) malformed("it spans several disks");
            // The zip64 record must fit whole before the locator. The first comparison keeps the
            // subtraction in the second from wrapping.
            if (zip64_at > end_at - kLocatorSize || end_at - kLocatorSize - zip64_at < kZip64EndSize) {
                malformed("its zip64 end record lies outside it");
            }
            char zip64[kZip64EndSize];
            if (read_some(zip64_at, zip64, kZip64EndSize) != kZip64EndSize || u32(zip64) != kZip64End) {
                malformed("its zip64 end record is missing");
            }
            // The directory must now end before the zip64 record, not merely before the end
            // record.
            end_at = zip64_at;
            count = u64(zip64 + 32);
            directory_size = u64(zip64 + 40);
            directory_at = u64(zip64 + 48);
            one_disk = u32(zip64 + 16) == 0 && u32(zip64 + 20) == 0 && u64(zip64 + 24) == count;
        }
    }
    if (!one_disk) malformed("it spans several disks");
    if (count > max_entries) {
        throw ZipError(ZipError::Kind::TooManyEntries, "it has more than " + std::to_string(max_entries) + " entries");
    }
    // Written as a subtraction because the sum of two 64-bit values from the archive could
    // overflow and pass.
    if (directory_at > end_at || directory_size > end_at - directory_at) {
        malformed("its central directory lies outside it");
    }
    if (directory_size > kLargestDirectory) malformed("its central directory is larger than 64 MiB");
    // Each entry takes at least 46 bytes, so a directory of 100 bytes holds at most 2 and a count
    // of 3 is refused. This also keeps a false count from reserving a large entry list.
    if (directory_size / kCentralHeaderSize < count) malformed("its central directory is shorter than its entries");
    // Entry data must end here; the checks below and ZipEntryReader::read measure against it.
    data_end_ = directory_at;

    std::vector<char> directory(static_cast<std::size_t>(directory_size));
    if (read_some(directory_at, directory.data(), directory.size()) != directory.size()) {
        malformed("its central directory is cut short");
    }
    entries_.reserve(static_cast<std::size_t>(count));
    std::string_view rest(directory.data(), directory.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::string entry = "entry " + std::to_string(i);
        if (rest.size() < kCentralHeaderSize || u32(rest.data()) != kCentralHeader) {
            malformed(entry + " is not where the directory says");
        }
        const char* h = rest.data();
        const std::size_t name_length = u16(h + 28);
        const std::size_t extra_length = u16(h + 30);
        const std::size_t comment_length = u16(h + 32);
        // Three 16-bit lengths and 46 cannot overflow a size_t. The total is checked before the
        // name and the extra field are cut out of the directory.
        const std::size_t whole = kCentralHeaderSize + name_length + extra_length + comment_length;
        if (rest.size() < whole) malformed(entry + " runs past the central directory");
        ZipEntry e;
        // The upper byte names the system the entry was made on, which symbolic_link needs to
        // interpret the attributes.
        e.system = static_cast<std::uint8_t>(u16(h + 4) >> 8);
        e.flags = u16(h + 8);
        e.method = u16(h + 10);
        e.crc = u32(h + 16);
        e.compressed_size = u32(h + 20);
        e.size = u32(h + 24);
        // The length as stored, not that of e.name, which may have been converted: positions in
        // the archive depend on the former.
        e.stored_name_length = static_cast<std::uint16_t>(name_length);
        std::uint32_t disk = u16(h + 34);
        e.external_attributes = u32(h + 38);
        e.header_offset = u32(h + 42);
        const std::string_view stored = rest.substr(kCentralHeaderSize, name_length);
        const Extras extras = extras_of(rest.substr(kCentralHeaderSize + name_length, extra_length), i);
        // A zip64 field holds each value whose 32-bit field is all ones, in this order.
        std::string_view wide = extras.zip64_fields;
        // Takes the next value off the front of the zip64 data only if the field is full. The
        // order of the calls below therefore matters: if only the compressed size is full, its
        // value is the first 8 bytes.
        const auto widen = [&](auto& field, auto all_ones, std::size_t bytes) {
            if (field != all_ones) return;
            if (!extras.zip64 || wide.size() < bytes) malformed(entry + " has no zip64 field for its sizes");
            field = bytes == 8 ? u64(wide.data()) : u32(wide.data());
            wide.remove_prefix(bytes);
        };
        widen(e.size, std::uint64_t{0xffffffff}, 8);
        widen(e.compressed_size, std::uint64_t{0xffffffff}, 8);
        widen(e.header_offset, std::uint64_t{0xffffffff}, 8);
        widen(disk, std::uint32_t{0xffff}, 4);
        if (disk != 0) malformed(entry + " is on another disk");
        e.name = name_of(stored, e.flags, extras, i);
        // Its local header, name and data lie before the central directory.
        const std::uint64_t data_at_least = kLocalHeaderSize + name_length;
        // The local extra field is not counted, since its length stands only in the local header;
        // read checks again once it knows it. The comparisons go from left to right so that no
        // subtraction wraps.
        if (e.header_offset > data_end_ || data_end_ - e.header_offset < data_at_least ||
            e.compressed_size > data_end_ - e.header_offset - data_at_least) {
            malformed(entry + "'s data lies outside the archive");
        }
        entries_.push_back(std::move(e));
        rest.remove_prefix(whole);
    }
    // Entries sharing bytes unpack the same data many times over: a way to
    // make a small archive unpack to far more than it holds.
    std::vector<std::size_t> order(entries_.size());
    // Sorts indices instead of the entries, which keep the directory's order and their numbers for
    // the message.
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return entries_[a].header_offset < entries_[b].header_offset; });
    for (std::size_t k = 1; k < order.size(); ++k) {
        const ZipEntry& before = entries_[order[k - 1]];
        const std::uint64_t extent = kLocalHeaderSize + before.stored_name_length + before.compressed_size;
        // Once sorted, comparing neighbours is enough. With a header at 0, a 5-byte name and 100
        // bytes of data the extent is 135: a next header at 130 overlaps, one at 135 does not. Two
        // entries with the same offset are refused too, as the extent is at least 30.
        if (entries_[order[k]].header_offset - before.header_offset < extent) {
            malformed("entries " + std::to_string(std::min(order[k - 1], order[k])) + " and " +
                      std::to_string(std::max(order[k - 1], order[k])) + " overlap");
        }
    }
}

// Owns zlib's state for the life of the reader, so that it is set up once and reset for each
// entry. It cannot be copied, since two owners would end the same state twice.
struct ZipEntryReader::Inflater {
    z_stream stream{};
    Inflater() {
        // Negative window bits select raw deflate, as zip stores it, with no zlib header or
        // checksum; the CRC is checked by read instead.
        if (::inflateInit2(&stream, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    }
    ~Inflater() { ::inflateEnd(&stream); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

ZipEntryReader::ZipEntryReader()
    : in_(std::make_unique_for_overwrite<char[]>(kBuffer)),
      out_(std::make_unique_for_overwrite<char[]>(kBuffer)),
      inflater_(std::make_unique<Inflater>()) {}
// Defined here because destroying the Inflater needs its full type, which this file gives.
ZipEntryReader::~ZipEntryReader() = default;

// The entry must come from this archive, as its offset is used on the strength of the directory
// checks. The views given to `out` point into the reader's buffers and hold only during that call,
// and one reader cannot run two reads at once. The size and CRC are known to be right only when
// read returns, so bytes already handed out are provisional until then.
void ZipEntryReader::read(const ZipArchive& archive, const ZipEntry& e, const std::function<void(std::string_view)>& out) {
    if (!e.readable_method()) damaged("it is compressed with method " + std::to_string(e.method) + ", not supported");
    if (e.encrypted()) damaged("it is encrypted");
    // One read for the local header, its name, an extra field of a usual
    // size and the start of the data: for a small file, the only read.
    constexpr std::uint64_t kUsualExtra = 64;
    const std::uint64_t start = e.header_offset;
    const std::size_t wanted = static_cast<std::size_t>(
        std::min({std::uint64_t{kBuffer}, kLocalHeaderSize + e.stored_name_length + kUsualExtra + e.compressed_size,
                  archive.data_end_ - start}));
    const std::size_t got = archive.read_some(start, in_.get(), wanted);
    if (got < kLocalHeaderSize || u32(in_.get()) != kLocalHeader) damaged("its local header is missing");
    const std::size_t name_length = u16(in_.get() + 26);
    const std::size_t extra_length = u16(in_.get() + 28);
    // The stored name's length and the method must agree with the directory, since the limits and
    // the choice of how to unpack were taken from there.
    if (name_length != e.stored_name_length || u16(in_.get() + 8) != e.method) {
        damaged("its local header does not match the directory");
    }
    const std::uint64_t header = kLocalHeaderSize + name_length + extra_length;
    if (archive.data_end_ - start < header || e.compressed_size > archive.data_end_ - start - header) {
        damaged("its data runs past the end of the entries");
    }
    // What the first read holds beyond the header is data, less anything past this entry. With a
    // 10-byte name, 28 bytes of extra field and 500 of data, a read of 604 leaves 536 after the
    // 68-byte header, of which 500 are kept and nothing is left to fetch. If the extra field
    // outran the read, `have` is 0 and reading goes on from `next`.
    std::size_t have = got > header ? static_cast<std::size_t>(std::min<std::uint64_t>(got - header, e.compressed_size)) : 0;
    std::string_view chunk(in_.get() + (got > header ? header : 0), have);
    std::uint64_t next = start + header + have;
    std::uint64_t left = e.compressed_size - have;
    // Overwrites the input buffer, so it may be called only when the previous chunk is used up.
    const auto refill = [&] {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBuffer, left));
        if (archive.read_some(next, in_.get(), n) != n) damaged("its data is cut short");
        next += n;
        left -= n;
        return std::string_view(in_.get(), n);
    };

    // An empty file some tools mark as deflated without writing the (two
    // byte) empty stream: nothing to inflate.
    if (e.method == 8 && e.compressed_size == 0 && e.size == 0) {
        // The CRC of no bytes is 0.
        if (e.crc != 0) damaged("its CRC does not match");
        return;
    }
    std::uint32_t crc = crc_of(0, {});
    std::uint64_t total = 0;
    const auto produce = [&](std::string_view bytes) {
        // Checked before the bytes are passed on, so `out` gets no more than the declared size
        // however far the data would unpack. `total` never exceeds e.size, which keeps the
        // subtraction from wrapping.
        if (bytes.size() > e.size - total) damaged("it unpacks to more than its declared size");
        crc = crc_of(crc, bytes);
        total += bytes.size();
        out(bytes);
    };
    if (e.method == 0) {
        if (e.compressed_size != e.size) damaged("it is stored at a size other than its own");
        for (;;) {
            // The first chunk is empty when the first read ended within the header, or when the
            // file itself is empty.
            if (!chunk.empty()) produce(chunk);
            if (left == 0) break;
            chunk = refill();
        }
    } else {
        // The reset clears whatever the previous entry left, including one that stopped halfway
        // with an exception.
        z_stream& z = inflater_->stream;
        ::inflateReset(&z);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
        z.avail_in = static_cast<uInt>(chunk.size());
        for (;;) {
            if (z.avail_in == 0 && left > 0) {
                chunk = refill();
                z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
                z.avail_in = static_cast<uInt>(chunk.size());
            }
            z.next_out = reinterpret_cast<Bytef*>(out_.get());
            z.avail_out = static_cast<uInt>(kBuffer);
            const int status = ::inflate(&z, Z_NO_FLUSH);
            // Z_BUF_ERROR only says that this call could make no progress; the loop then fetches
            // more input, or ends at the check below when there is none.
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
                damaged(z.msg != nullptr ? z.msg : "its compressed data is not valid");
            }
            const std::size_t produced = kBuffer - z.avail_out;
            if (produced > 0) produce(std::string_view(out_.get(), produced));
            if (status == Z_STREAM_END) break;
            // Without this, a stream that stops before its end marker would keep the loop turning
            // with no input and no output.
            if (produced == 0 && z.avail_in == 0 && left == 0) damaged("its compressed data is cut short");
        }
    }
    if (total != e.size) damaged("it is shorter than its declared size");
    if (crc != e.crc) damaged("its CRC does not match");
}

std::string ZipEntryReader::read_all(const ZipArchive& archive, const ZipEntry& e) {
    std::string text;
    // The declared size is not yet proven, so at most 1 MiB is reserved on its word; a longer text
    // grows as its bytes arrive.
    text.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(e.size, std::uint64_t{1} << 20)));
    read(archive, e, [&](std::string_view bytes) { text.append(bytes); });
    return text;
}

}  // namespace hosts::local
