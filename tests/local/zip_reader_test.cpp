// The importer's own zip reader on archives written field by field here:
// every field it trusts is checked, a broken archive or entry is refused
// with the reason, and what zip tools write beside the plain case (zip64,
// DOS code page names, a UTF-8 name field) reads as they meant it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hosts/local/zip_reader.hpp"
#include "support.hpp"
#include "support/noise.hpp"

namespace {

using hosts::local::ZipArchive;
using hosts::local::ZipEntryReader;
using hosts::local::ZipError;
using testing::HasSubstr;

// Writes the low `bytes` bytes of `value`, least significant first, the order every number in a
// zip file uses. le(0x04034b50, 4) gives 50 4b 03 04, which reads "PK\x03\x04". Higher bits are
// dropped without a word, so a value too wide for its field comes out truncated.
std::string le(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
}

std::uint32_t crc_of(const std::string& s) {
    return static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Negative window bits make zlib write a raw deflate stream, with no zlib header or checksum,
// which is the form a zip entry holds. The output buffer has deflateBound() bytes, so a single
// deflate() call with Z_FINISH can end the stream, and total_out then trims the buffer to what was
// written.
std::string deflated(const std::string& s) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, s.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
    z.avail_in = static_cast<uInt>(s.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// One entry as written: every field the reader looks at, each of which a
// case may spoil before the bytes are made.
struct Entry {
    std::string name;
    std::string content;
    // 8 is deflate and 0 is stored; for any other number bytes_of() writes the content unpacked
    // under that number.
    std::uint16_t method = 8;
    std::uint16_t flags = 0;
    std::string data;  // as stored; made from content and method unless a case sets it
    // Zero here, and in the two sizes below, means "take it from the content or data", so a case
    // that wants a wrong value must pick one that isn't zero.
    std::uint32_t crc = 0;
    std::uint64_t size = 0, compressed_size = 0;
    // Changes only what the directory claims. The local header and data are still appended after
    // the entries before them.
    std::optional<std::uint64_t> offset;  // of its local header; where it is written unless set
    std::string central_extra, local_extra;
    std::uint32_t local_signature = 0x04034b50, central_signature = 0x02014b50;
    // These replace the length fields alone. The name and extra bytes are written whole, so a set
    // value makes the header disagree with what follows it.
    std::optional<std::uint16_t> local_name_length, central_name_length, local_extra_length;
    // Affects the central directory only; the local header keeps its 32-bit sizes.
    bool zip64 = false;  // sizes and offset in a zip64 field
};

Entry file(std::string name, std::string content, std::uint16_t method = 8) {
    Entry e;
    e.name = std::move(name);
    e.content = std::move(content);
    e.method = method;
    return e;
}

// The archive around the entries. Optional fields left unset get their true value in bytes_of(),
// so a case states only the one it spoils.
struct Zip {
    std::vector<Entry> entries;
    std::uint16_t disk = 0;
    std::optional<std::uint16_t> count;
    std::optional<std::uint64_t> directory_offset, directory_size;
    std::string comment;
    std::uint16_t comment_length_added = 0;  // claims more comment than there is
    bool zip64 = false;                      // a zip64 end record and locator
    // What the zip64 locator says; the zip64 end record itself stays right after the directory.
    std::optional<std::uint64_t> zip64_end_offset;
};

// A two-entry archive: one deflated, one stored.
Zip good() {
    Zip z;
    z.entries.push_back(file("manifest.json", std::string(3000, 'm') + "end"));
    z.entries.push_back(file("a/b.txt", "stored bytes", 0));
    return z;
}

// Lays the archive out as local headers with their data, then the central directory, then the
// zip64 end record and locator if asked for, then the end record. It works on its own copy, so the
// fields filled in here never reach the caller's Zip and one Zip can be written again after a
// change.
std::vector<char> bytes_of(Zip z) {
    std::string out, directory;
    for (auto& e : z.entries) {
        // An empty content leaves the data empty even under method 8, giving a deflated entry with
        // no stream at all. Running it through deflated() would store a short stream instead.
        if (e.data.empty() && !e.content.empty()) e.data = e.method == 8 ? deflated(e.content) : e.content;
        if (e.crc == 0) e.crc = crc_of(e.content);
        if (e.size == 0) e.size = e.content.size();
        if (e.compressed_size == 0) e.compressed_size = e.data.size();
        const std::uint64_t at = e.offset.value_or(out.size());
        // All ones in a 32-bit field is the zip64 mark: the real value is in the entry's extra
        // field.
        const auto field32 = [&](std::uint64_t v) { return le(e.zip64 ? 0xffffffff : v, 4); };
        std::string central_extra = e.central_extra;
        // Extra field 1 is the zip64 one. Its 24 bytes are three 8-byte values, the unpacked size
        // before the compressed one, which is the reverse of their order in the headers. It
        // follows any extra field a case set.
        if (e.zip64) central_extra += le(1, 2) + le(24, 2) + le(e.size, 8) + le(e.compressed_size, 8) + le(at, 8);
        // The local header has 30 fixed bytes, then name, extra field and data. A reader finds the
        // data by adding the two lengths given here, so a wrong one moves where the data seems to
        // start.
        out += le(e.local_signature, 4) + le(20, 2) + le(e.flags, 2) + le(e.method, 2) + le(0, 4) + le(e.crc, 4) +
               le(e.compressed_size, 4) + le(e.size, 4) + le(e.local_name_length.value_or(e.name.size()), 2) +
               le(e.local_extra_length.value_or(e.local_extra.size()), 2) + e.name + e.local_extra + e.data;
        // A central header has 46 fixed bytes before its name. The upper half of the external
        // attributes holds the Unix mode, here 0100644 for a regular file, which is why
        // symbolic_link() is expected to be false.
        directory += le(e.central_signature, 4) + le(0x0314, 2) + le(20, 2) + le(e.flags, 2) + le(e.method, 2) +
                     le(0, 4) + le(e.crc, 4) + field32(e.compressed_size) + field32(e.size) +
                     le(e.central_name_length.value_or(e.name.size()), 2) + le(central_extra.size(), 2) + le(0, 2) +
                     le(0, 2) + le(0, 2) + le(0100644U << 16, 4) + field32(at) + e.name + central_extra;
    }
    // Taken before the directory is appended, when the end of `out` is still the place where the
    // directory will start.
    const std::uint64_t directory_at = z.directory_offset.value_or(out.size());
    const std::uint64_t directory_size = z.directory_size.value_or(directory.size());
    const std::uint64_t count = z.count.value_or(z.entries.size());
    out += directory;
    if (z.zip64) {
        const std::uint64_t end64 = out.size();
        // The record's own size field leaves out its first 12 bytes, the signature and the size
        // itself: 56 bytes in all, so 44.
        out += le(0x06064b50, 4) + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4) + le(count, 8) +
               le(count, 8) + le(directory_size, 8) + le(directory_at, 8);
        out += le(0x07064b50, 4) + le(0, 4) + le(z.zip64_end_offset.value_or(end64), 8) + le(1, 4);
    }
    // With zip64 the plain end record holds all ones, 0xffff in two bytes or 0xffffffff in four,
    // which sends the reader to the zip64 record for the real values.
    const auto wide = [&](std::uint64_t v, int bytes) {
        return le(z.zip64 ? (bytes == 2 ? 0xffff : 0xffffffff) : v, bytes);
    };
    // 22 fixed bytes, then the comment, which must reach exactly to the end of the file for the
    // record to be consistent.
    out += le(0x06054b50, 4) + le(z.disk, 2) + le(0, 2) + wide(count, 2) + wide(count, 2) + wide(directory_size, 4) +
           wide(directory_at, 4) + le(z.comment.size() + z.comment_length_added, 2) + z.comment;
    return {out.begin(), out.end()};
}

// Starts from a new good() each time, so one case's damage can't reach another, and calling it
// twice with the same change gives equal archives.
Zip changed(const std::function<void(Zip&)>& change) {
    Zip z = good();
    change(z);
    return z;
}

// Every entry read whole, in order.
std::vector<std::string> read_all(const std::vector<char>& bytes, std::size_t max_entries = 100) {
    // A broken directory throws here, before any entry is read; broken entry data throws from the
    // reader in the loop. One reader serves all entries, so anything left over from one would show
    // in the next.
    const auto archive = ZipArchive::of_bytes(bytes, max_entries);
    ZipEntryReader reader;
    std::vector<std::string> contents;
    for (const auto& e : archive->entries()) contents.push_back(reader.read_all(*archive, e));
    return contents;
}

TEST(ZipReader, ReadsWhatWasWrittenAndTheEntriesFields) {
    const auto archive = ZipArchive::of_bytes(bytes_of(good()), 100);
    // Stops the test on a wrong count, since the next line indexes the second entry.
    ASSERT_EQ(archive->entries().size(), 2U);
    const auto& stored = archive->entries()[1];
    EXPECT_EQ(stored.name, "a/b.txt");
    EXPECT_EQ(stored.method, 0);
    EXPECT_EQ(stored.size, 12U);
    EXPECT_FALSE(stored.symbolic_link());
    EXPECT_EQ(read_all(bytes_of(good())), (std::vector<std::string>{good().entries[0].content, "stored bytes"}));
}

struct Broken {
    const char* name;
    std::function<void(Zip&)> change;
    ZipError::Kind kind;
    const char* reason;
};

class ZipReaderBrokenTest : public testing::TestWithParam<Broken> {};

// Refused on opening (the directory) or on reading the entry (its data),
// never read past: each case spoils one field.
TEST_P(ZipReaderBrokenTest, RefusesWithTheReason) {
    try {
        // The limit is one entry, so the cases below cut good() down to a single entry; with both
        // left in, they would be refused for the count before their own fault was reached.
        // MoreEntriesThanAllowed keeps both for that reason.
        read_all(bytes_of(changed(GetParam().change)), 1);
        ADD_FAILURE() << "read";
    } catch (const ZipError& e) {
        EXPECT_EQ(e.kind, GetParam().kind) << e.what();
        EXPECT_THAT(e.what(), HasSubstr(GetParam().reason));
    }
}

using Kind = ZipError::Kind;

// Faults that of_bytes() finds from the directory and end records. They are of kind Format, apart
// from the entry limit, which has a kind of its own.
INSTANTIATE_TEST_SUITE_P(
    Directory, ZipReaderBrokenTest,
    testing::Values(
        Broken{"MoreEntriesThanAllowed", [](Zip& z) { z.entries.resize(2); }, Kind::TooManyEntries,
               "more than 1 entries"},
        Broken{"CommentPastTheEnd",
               [](Zip& z) {
                   z.entries.resize(1);
                   // The record claims 10 bytes of comment and the file ends after none, so it
                   // doesn't count as an end record and the reader reports that it found none.
                   z.comment_length_added = 10;
               },
               Kind::Format, "no end of central directory"},
        Broken{"AnotherDisk",
               [](Zip& z) {
                   z.entries.resize(1);
                   z.disk = 1;
               },
               Kind::Format, "spans several disks"},
        Broken{"DirectoryPastTheEnd",
               [](Zip& z) {
                   z.entries.resize(1);
                   z.directory_offset = 1 << 20;
               },
               Kind::Format, "central directory lies outside it"},
        Broken{"DirectoryTooShortForItsCount",
               [](Zip& z) {
                   z.entries.resize(1);
                   // One central header needs 46 bytes before its name, so 40 can't hold the
                   // single entry counted.
                   z.directory_size = 40;
               },
               Kind::Format, "shorter than its entries"},
        Broken{"HeaderNotWhereTheDirectorySays",
               [](Zip& z) {
                   z.entries.resize(1);
                   z.entries[0].central_signature = 0x12345678;
               },
               Kind::Format, "entry 0 is not where the directory says"},
        Broken{"NamePastTheDirectory",
               [](Zip& z) {
                   z.entries.resize(1);
                   z.entries[0].central_name_length = 5000;
               },
               Kind::Format, "entry 0 runs past the central directory"},
        Broken{"ExtraFieldLongerThanItsRoom",
               [](Zip& z) {
                   z.entries.resize(1);
                   // The directory gives the extra area's true length, 7 bytes. It is the field
                   // inside that claims 200 bytes and has 3.
                   z.entries[0].central_extra = le(0x5455, 2) + le(200, 2) + "abc";
               },
               Kind::Format, "damaged extra field"},
        Broken{"Zip64SizesWithoutTheirField",
               [](Zip& z) {
                   z.entries.resize(1);
                   // The value that marks a zip64 size, in an entry with no zip64 field to look it
                   // up in.
                   z.entries[0].size = 0xffffffff;
               },
               Kind::Format, "no zip64 field"},
        Broken{"LocalHeaderPastTheData",
               [](Zip& z) {
                   z.entries.resize(1);
                   z.entries[0].offset = 1 << 20;
               },
               Kind::Format, "entry 0's data lies outside the archive"},
        Broken{"CompressedSizePastTheData",
               [](Zip& z) {
                   z.entries.resize(1);
                   z.entries[0].content = "x";
                   z.entries[0].method = 0;
                   z.entries[0].compressed_size = 1 << 20;
               },
               Kind::Format, "entry 0's data lies outside the archive"},
        Broken{"Zip64EndRecordOutsideTheFile",
               [](Zip& z) {
                   z.entries.resize(1);
                   z.zip64 = true;
                   z.zip64_end_offset = 1 << 30;
               },
               Kind::Format, "zip64 end record lies outside it"},
        Broken{"NameSaysUtf8AndIsNot",
               [](Zip& z) {
                   z.entries.resize(1);
                   // The byte 0xff never occurs in UTF-8, and flag 0x0800 declares the name to be
                   // UTF-8. Without the flag the name would be read in the DOS code page.
                   z.entries[0].name = "bad\xff.txt";
                   z.entries[0].flags = 0x0800;
               },
               Kind::Format, "entry 0 has a name that is not valid UTF-8"}),
    local_test::CaseName{});

// Two central entries sharing one entry's bytes: each would unpack the same
// data again (a small archive made to unpack to far more than it holds).
TEST(ZipReader, EntriesThatShareBytesAreRefused) {
    Zip z = good();
    // Entry 1 now points at entry 0's local header. Its content, data and method are made the same
    // too, so sizes and CRC agree and only the shared range is left to refuse. That has to happen
    // on opening, before anything is unpacked.
    z.entries[1].offset = 0;
    z.entries[1].content = z.entries[0].content;
    z.entries[1].data = deflated(z.entries[0].content);
    z.entries[1].method = 8;
    try {
        ZipArchive::of_bytes(bytes_of(z), 10);
        ADD_FAILURE() << "opened";
    } catch (const ZipError& e) {
        EXPECT_THAT(e.what(), HasSubstr("entries 0 and 1 overlap"));
    }
}

// Faults that show only once the entry itself is read: the directory is in order, the archive
// opens, and ZipEntryReader refuses with kind Damaged.
INSTANTIATE_TEST_SUITE_P(
    Entry, ZipReaderBrokenTest,
    testing::Values(
        Broken{"NoLocalHeader",
               [](Zip& z) {
                   z.entries.resize(1);
                   z.entries[0].local_signature = 0x12345678;
               },
               Kind::Damaged, "its local header is missing"},
        Broken{"LocalNameOfAnotherLength",
               [](Zip& z) {
                   z.entries.resize(1);
                   // The directory says 13 bytes for "manifest.json" and the local header says 3.
                   z.entries[0].local_name_length = 3;
               },
               Kind::Damaged, "its local header does not match the directory"},
        Broken{"LocalExtraPastTheData",
               [](Zip& z) {
                   z.entries.resize(1);
                   z.entries[0].local_extra_length = 60000;
               },
               Kind::Damaged, "its data runs past the end of the entries"},
        Broken{"CrcOfOtherBytes",
               [](Zip& z) {
                   z.entries.resize(1);
                   z.entries[0].crc = 1234;
               },
               Kind::Damaged, "its CRC does not match"},
        Broken{"NotDeflateData",
               [](Zip& z) {
                   z.entries.resize(1);
                   // The low three bits of 0xff mark a last block of type 3, which deflate
                   // reserves, so inflating fails on the first byte.
                   z.entries[0].data = std::string(40, '\xff');
               },
               Kind::Damaged, "invalid"},
        Broken{"DeflatesToMoreThanItsSize",
               [](Zip& z) {
                   z.entries.resize(1);
                   // The content is 3003 bytes, so unpacking has to stop once it passes 100.
                   z.entries[0].size = 100;
               },
               Kind::Damaged, "it unpacks to more than its declared size"},
        Broken{"DeflatesToLessThanItsSize",
               [](Zip& z) {
                   z.entries.resize(1);
                   z.entries[0].size = 1 << 20;
               },
               Kind::Damaged, "it is shorter than its declared size"},
        Broken{"DeflateStreamCutShort",
               [](Zip& z) {
                   z.entries.resize(1);
                   // The cut at 1000 bytes loses something only if the compressed data is longer
                   // than that. The repeated letters in good() would shrink to far less and
                   // survive it whole.
                   z.entries[0].content = test_support::noise(5000);
                   z.entries[0].data = deflated(z.entries[0].content).substr(0, 1000);
               },
               Kind::Damaged, "its compressed data is cut short"},
        Broken{"StoredAtAnotherSize",
               [](Zip& z) {
                   // Drops the deflated entry and keeps the stored one, whose 12 bytes then stand
                   // against a declared 5.
                   z.entries.erase(z.entries.begin());
                   z.entries[0].size = 5;
               },
               Kind::Damaged, "it is stored at a size other than its own"},
        Broken{"UnknownMethod",
               [](Zip& z) {
                   z.entries.resize(1);
                   z.entries[0].method = 12;
               },
               Kind::Damaged, "method 12"}),
    local_test::CaseName{});

// The field zip tools add with a name's UTF-8 form, naming the name it
// stands for by its CRC.
std::string unicode_path(const std::string& stored, const std::string& utf8) {
    return le(0x7075, 2) + le(5 + utf8.size(), 2) + "\x01" + le(crc_of(stored), 4) + utf8;
}

struct Written {
    const char* name;
    std::function<void(Zip&)> change;
    std::string name_read;
};

class ZipReaderWrittenTest : public testing::TestWithParam<Written> {};

TEST_P(ZipReaderWrittenTest, ReadsAsTheToolMeantIt) {
    const auto bytes = bytes_of(changed(GetParam().change));
    const auto archive = ZipArchive::of_bytes(bytes, 10);
    ASSERT_FALSE(archive->entries().empty());
    EXPECT_EQ(archive->entries()[0].name, GetParam().name_read);
    // The archive was made from one changed() Zip and the expected content comes from another,
    // equal because the change is applied to a new good() both times.
    EXPECT_EQ(read_all(bytes)[0], changed(GetParam().change).entries[0].content);
}

// In the last case the comment starts with 22 bytes that form the end record of an empty archive
// with no comment. "tail" follows it, so it doesn't reach the end of the file, and a search from
// the back must pass over it to the real record.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipReaderWrittenTest,
    testing::Values(
        Written{"Zip64EndAndSizes",
                [](Zip& z) {
                    z.zip64 = true;
                    for (auto& e : z.entries) e.zip64 = true;
                },
                "manifest.json"},
        Written{"DosCodePageName", [](Zip& z) { z.entries[0].name = "Caf\x82 \x9c.txt"; }, "Caf\xC3\xA9 \xC2\xA3.txt"},
        Written{"Utf8NameField",
                [](Zip& z) {
                    z.entries[0].name = "Caf\x82.txt";
                    // The CRC is that of the name in the header, so the field's UTF-8 name is the
                    // one read. In the next case it is that of "old.txt", and the header's name is
                    // read in the DOS code page, where 0x82 is é.
                    z.entries[0].central_extra = unicode_path("Caf\x82.txt", "\xD0\x9A\xD1\x84.txt");
                },
                "\xD0\x9A\xD1\x84.txt"},
        Written{"Utf8NameFieldOfAnotherName",  // an editor renamed the entry and left the field: the name holds
                [](Zip& z) {
                    z.entries[0].name = "Caf\x82.txt";
                    z.entries[0].central_extra = unicode_path("old.txt", "\xD0\x9A\xD1\x84.txt");
                },
                "Caf\xC3\xA9.txt"},
        Written{"EmptyDeflatedWithoutAStream",
                [](Zip& z) {
                    z.entries.resize(1);
                    z.entries[0].content = "";
                    // bytes_of() leaves this at zero compressed bytes under method 8, though even
                    // an empty deflate stream takes two. The reader has to take it as an empty
                    // entry, not as data cut short.
                    z.entries[0].data = "";
                },
                "manifest.json"},
        Written{"CommentHoldingAnEndRecord",  // of an empty archive, as a tool's self-test might
                [](Zip& z) { z.comment = std::string("PK\x05\x06") + std::string(18, '\0') + "tail"; },
                "manifest.json"}),
    local_test::CaseName{});

// Larger than the reader's buffers, stored and deflated: read on through
// every refill, whole.
TEST(ZipReader, AnEntryLargerThanTheBuffersReadsWhole) {
    Zip z;
    z.entries.push_back(file("big.bin", test_support::noise(700'000, 3), 0));
    // 3 MiB of one letter packs very small, so a little input fills the output many times over;
    // the stored entry above is the opposite, as much input as output. The noise at the end shows
    // a lost or repeated tail.
    z.entries.push_back(file("big.txt", std::string(3 << 20, 'a') + test_support::noise(1000)));
    const auto contents = read_all(bytes_of(z));
    // Compared as a plain bool, so a failure doesn't print megabytes of content.
    EXPECT_TRUE(contents[0] == z.entries[0].content);
    EXPECT_TRUE(contents[1] == z.entries[1].content);
}

}  // namespace
