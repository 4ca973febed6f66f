// Open: the package, and each .mcpack at the root of an .mcaddon, read as
// zip archives and every entry checked against the limits and for names,
// links and encryption that could harm, before anything is written.

#include "hosts/local/pack_import_parts.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>

#include "hosts/local/open_file.hpp"
#include "hosts/local/zip_reader.hpp"

namespace hosts::local {
namespace pack_import {

namespace fs = std::filesystem;

namespace {

// The entry's name in '/' form without "." segments; refuses names that
// would land outside the target folder.
std::string normalise(const std::string& file, const char* raw, std::size_t raw_size) {
    const std::string name(raw, raw_size);
    if (name.find('\0') != std::string::npos || std::strlen(raw) != raw_size) {
        refuse(file + " has an entry whose name holds a NUL character");
    }
    std::string s = name;
    std::replace(s.begin(), s.end(), '\\', '/');
    if (s.starts_with("/") || (s.size() >= 2 && s[1] == ':')) {
        refuse(file + " has an entry with an absolute path: " + name);
    }
    std::string out;
    std::size_t start = 0;
    while (start <= s.size()) {
        const std::size_t end = std::min(s.find('/', start), s.size());
        const std::string part = s.substr(start, end - start);
        if (part == "..") refuse(file + " has an entry that leaves its folder: " + name);
        if (!part.empty() && part != ".") {
            if (!out.empty()) out += '/';
            out += part;
        }
        start = end + 1;
    }
    if (!s.empty() && s.back() == '/' && !out.empty()) out += '/';
    return out;
}

// Checks every entry of an archive before anything is written; `unpacked`
// adds up across the package and the archives inside it.
std::vector<ArchiveEntry> checked_entries(const ZipArchive& zip, const std::string& file, const ImportLimits& limits,
                                          std::uint64_t& unpacked) {
    std::vector<ArchiveEntry> entries;
    std::set<std::string> names;
    std::set<std::string_view> stored;  // the names as the archive has them
    std::uint64_t packed = 0;
    std::uint64_t own = 0;
    constexpr std::uint64_t kRatioFloor = std::uint64_t{1} << 20;
    const auto& all = zip.entries();
    for (std::uint64_t i = 0; i < all.size(); ++i) {
        const ZipEntry& z = all[i];
        if (!stored.insert(z.name).second) refuse(file + " has two entries of the same name");
        if (z.symbolic_link()) refuse(file + " has a symbolic link: " + shown(z.name));
        if (z.encrypted()) refuse(file + " has an encrypted entry: " + shown(z.name));
        const std::string name = normalise(file, z.name.c_str(), z.name.size());
        if (name.empty()) continue;
        const bool folder = name.back() == '/';
        const std::string key = folder ? name.substr(0, name.size() - 1) : name;
        if (!names.insert(key).second) refuse(file + " has the entry " + shown(key) + " twice");
        if (!folder) {
            if (!z.readable_method()) {
                refuse(file + ": " + shown(key) + " is compressed in a way that cannot be read (method " +
                       std::to_string(z.method) + ")");
            }
            unpacked += z.size;
            own += z.size;
            packed += z.compressed_size;
            if (unpacked > limits.max_unpacked_bytes) {
                refuse(file + " unpacks to more than " + std::to_string(limits.max_unpacked_bytes >> 20) + " MiB");
            }
            if (z.size >= kRatioFloor &&
                static_cast<double>(z.size) > limits.max_ratio * static_cast<double>(z.compressed_size)) {
                refuse(file + ": " + shown(key) + " is compressed more than " +
                       std::to_string(static_cast<int>(limits.max_ratio)) + " to 1");
            }
        }
        entries.push_back(ArchiveEntry{i, name, folder, folder ? 0 : z.size});
    }
    if (own >= kRatioFloor && static_cast<double>(own) > limits.max_ratio * static_cast<double>(packed)) {
        refuse(file + " is compressed more than " + std::to_string(static_cast<int>(limits.max_ratio)) + " to 1");
    }
    // A file must not also be used as a folder of another entry.
    std::set<std::string> folders;
    for (const auto& e : entries)
        if (e.folder) folders.insert(e.name.substr(0, e.name.size() - 1));
    for (const auto& e : entries) {
        for (std::size_t slash = e.name.find('/'); slash != std::string::npos && slash + 1 < e.name.size();
             slash = e.name.find('/', slash + 1)) {
            const std::string parent = e.name.substr(0, slash);
            if (names.contains(parent) && !folders.contains(parent)) {
                refuse(file + " has the entry " + shown(parent) + " as a file and as a folder");
            }
        }
    }
    return entries;
}

}  // namespace

Archive::Archive(std::string file, std::unique_ptr<ZipArchive> zip, std::vector<ArchiveEntry> entries)
    : file_(std::move(file)), zip_(std::move(zip)), entries_(std::move(entries)) {}
Archive::~Archive() = default;

const ArchiveEntry* Archive::find(const std::string& name) const {
    for (const auto& e : entries_)
        if (!e.folder && e.name == name) return &e;
    return nullptr;
}

std::string Archive::text_of(const ArchiveEntry& e) const {
    if (e.size > (1U << 20)) refuse(file_ + ": " + e.name + " is larger than 1 MiB");
    if (reader_ == nullptr) reader_ = std::make_unique<ZipEntryReader>();
    try {
        return reader_->read_all(*zip_, zip_->entries()[e.index]);
    } catch (const ZipError& error) {
        refuse(file_ + ": cannot read " + e.name + " (" + error.what() + ")");
    }
}

namespace {

// The archive's central directory read and checked, or the reason it cannot be.
std::unique_ptr<ZipArchive> read_zip(const std::string& file, const ImportLimits& limits,
                                     const std::function<std::unique_ptr<ZipArchive>()>& open) {
    try {
        return open();
    } catch (const ZipError& e) {
        if (e.kind == ZipError::Kind::TooManyEntries) {
            refuse(file + " has more than " + std::to_string(limits.max_entries) + " entries");
        }
        refuse(file + " is not a readable zip archive: " + e.what());
    }
}

std::unique_ptr<Archive> open_file_archive(const fs::path& package, const std::string& file, const ImportLimits& limits,
                                           std::uint64_t& unpacked) {
    OpenFile opened(::open(package.c_str(), O_RDONLY | O_CLOEXEC));
    if (!opened.valid()) refuse(file + " is not a readable zip archive: " + std::strerror(errno));
    struct stat st {};
    if (::fstat(opened.fd(), &st) != 0) refuse(file + " is not a readable zip archive: " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) refuse(file + " is not a readable zip archive: not a regular file");
    // Every thread reads through this one descriptor: another install
    // replacing the package under its name meanwhile (a second program
    // sharing the data folder) does not change what this one unpacks.
    auto zip = read_zip(file, limits, [&] {
        return ZipArchive::of_file(std::move(opened), static_cast<std::uint64_t>(st.st_size), limits.max_entries);
    });
    auto entries = checked_entries(*zip, file, limits, unpacked);
    return std::make_unique<Archive>(file, std::move(zip), std::move(entries));
}

// An .mcpack at the root of an .mcaddon, checked as an archive of its own.
std::unique_ptr<Archive> open_inner_archive(const Archive& outer, const ArchiveEntry& e, const ImportLimits& limits,
                                            std::uint64_t& unpacked) {
    const std::string file = outer.file() + ": " + shown(e.name);
    std::vector<char> bytes;
    try {
        bytes.reserve(static_cast<std::size_t>(e.size));
        ZipEntryReader reader;
        reader.read(outer.zip(), outer.zip().entries()[e.index],
                    [&](std::string_view piece) { bytes.insert(bytes.end(), piece.begin(), piece.end()); });
    } catch (const ZipError& error) {
        refuse(file + (error.kind == ZipError::Kind::Unreadable ? " cannot be read (" : " is damaged (") + error.what() +
               ")");
    }
    auto zip = read_zip(file, limits, [&] { return ZipArchive::of_bytes(std::move(bytes), limits.max_entries); });
    auto entries = checked_entries(*zip, file, limits, unpacked);
    return std::make_unique<Archive>(file, std::move(zip), std::move(entries));
}

// Whether the .mcaddon entry is an .mcpack at its root.
bool is_inner_pack(const ArchiveEntry& e) {
    return !e.folder && e.name.find('/') == std::string::npos && lower(e.name).ends_with(".mcpack");
}

}  // namespace

OpenedPackage open_package(const fs::path& package, const ImportLimits& limits) {
    OpenedPackage opened;
    opened.file = shown(package.filename().string());
    const std::string extension = lower(package.extension().string());
    if (extension != ".mcpack" && extension != ".mcaddon") {
        refuse(opened.file + " is neither an .mcpack nor an .mcaddon");
    }
    opened.addon = extension == ".mcaddon";
    std::uint64_t unpacked = 0;
    opened.archives.push_back(open_file_archive(package, opened.file, limits, unpacked));
    if (opened.addon) {
        // Each .mcpack at its root is an archive of its own, checked as one.
        const Archive& outer = *opened.archives.front();
        for (const auto& e : outer.entries()) {
            if (is_inner_pack(e)) opened.archives.push_back(open_inner_archive(outer, e, limits, unpacked));
        }
    }
    return opened;
}

}  // namespace pack_import

}  // namespace hosts::local
