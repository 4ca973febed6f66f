// packer: writes a zip archive (an add-on package) that has the same bytes on
// every build: entries sorted by name, one fixed time stamp, fixed
// compression and fixed file attributes.
//
//   packer OUT.zip NAME=FILE...
//
// NAME is the entry's path inside the archive, FILE the file to store there.

#include <CLI/CLI.hpp>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// 2024-01-01 00:00:00, read by libzip in local time: the packer runs in UTC.
constexpr std::time_t fixed_time = 1704067200;

struct Entry {
    std::string name;
    std::filesystem::path file;
};

void check_name(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.back() == '/' || name.find('\\') != std::string::npos ||
        name.find("//") != std::string::npos)
        throw std::runtime_error("\"" + name + "\" is not a relative entry name with / separators");
    std::size_t start = 0;
    while (start <= name.size()) {
        const auto end = std::min(name.find('/', start), name.size());
        const auto part = name.substr(start, end - start);
        if (part == "." || part == "..") throw std::runtime_error("\"" + name + "\" leaves the archive's root");
        start = end + 1;
    }
}

std::vector<char> read_all(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error(file.string() + ": cannot be read");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};

void write_archive(const std::filesystem::path& out, const std::vector<Entry>& entries) {
    const std::string temporary = out.string() + ".part";
    std::filesystem::remove(temporary);
    int error = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        const std::string reason = zip_error_strerror(&e);
        zip_error_fini(&e);
        throw std::runtime_error(out.string() + ": cannot be created (" + reason + ")");
    }
    // The buffers must live until the archive is written.
    std::vector<std::vector<char>> contents;
    contents.reserve(entries.size());
    for (const auto& entry : entries) {
        contents.push_back(read_all(entry.file));
        auto& bytes = contents.back();
        zip_source_t* source = zip_source_buffer(archive.get(), bytes.data(), bytes.size(), 0);
        if (!source) throw std::runtime_error(entry.file.string() + ": " + zip_strerror(archive.get()));
        const zip_int64_t index = zip_file_add(archive.get(), entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            throw std::runtime_error(entry.name + ": " + zip_strerror(archive.get()));
        }
        const auto i = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive.get(), i, ZIP_CM_DEFLATE, 9) != 0 ||
            zip_file_set_mtime(archive.get(), i, fixed_time, 0) != 0 ||
            zip_file_set_external_attributes(archive.get(), i, 0, ZIP_OPSYS_UNIX, 0100644U << 16) != 0)
            throw std::runtime_error(entry.name + ": " + zip_strerror(archive.get()));
    }
    if (zip_close(archive.get()) != 0) {
        const std::string reason = zip_strerror(archive.get());
        std::filesystem::remove(temporary);
        throw std::runtime_error(out.string() + ": cannot be written (" + reason + ")");
    }
    archive.release();  // zip_close freed it
    std::filesystem::rename(temporary, out);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App cli{"Writes a zip archive that has the same bytes on every build.", "packer"};
    std::filesystem::path out;
    std::vector<std::string> entries;
    cli.add_option("OUT.zip", out, "the archive to write")->required();
    cli.add_option("NAME=FILE", entries, "an entry's path inside the archive, and the file to store there")
        ->required();
    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return cli.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "packer: " << e.what() << " (--help says how)\n";
        return 2;
    }
    setenv("TZ", "UTC", 1);
    tzset();
    try {
        std::map<std::string, std::filesystem::path> by_name;  // sorted by entry name
        for (const auto& arg : entries) {
            const auto eq = arg.find('=');
            if (eq == std::string::npos) throw std::runtime_error("\"" + arg + "\" is not NAME=FILE");
            const std::string name = arg.substr(0, eq);
            check_name(name);
            if (!by_name.emplace(name, arg.substr(eq + 1)).second)
                throw std::runtime_error("\"" + name + "\" is named twice");
        }
        std::vector<Entry> files;
        for (const auto& [name, file] : by_name) files.push_back({name, file});
        if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path());
        write_archive(out, files);
    } catch (const std::exception& e) {
        std::cerr << "packer: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
