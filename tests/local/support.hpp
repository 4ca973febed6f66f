#pragma once
// Shared helpers of the local platform's tests: a scratch folder, a host UI
// and a program runner that record what they are asked, and a zip writer.

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <zip.h>

#include <gtest/gtest.h>

#include "hosts/local/host_ui.hpp"
#include "hosts/local/programs.hpp"
#include "platform/errors.hpp"
#include "support/test_folder.hpp"

namespace local_test {

namespace fs = std::filesystem;

// A folder of the running test's own, emptied when it ends.
class ScratchDir : public support::TestFolder {
public:
    ScratchDir() : TestFolder("local") {}
};

// Names a parameterised case by its `name` member.
struct CaseName {
    template <class T>
    std::string operator()(const testing::TestParamInfo<T>& case_info) const {
        return case_info.param.name;
    }
};

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

inline void put_file(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

inline std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every name in `folder` and below, relative, sorted.
inline std::vector<std::string> tree(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    if (!fs::exists(folder, ec)) return names;
    for (fs::recursive_directory_iterator it(folder, ec), end; it != end; it.increment(ec)) {
        names.push_back(fs::relative(it->path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class RecordingUi final : public hosts::local::HostUi {
public:
    platform::GalleryPermission ask_gallery_permission() override {
        ++permission_asks;
        return answer;
    }
    void show_share_sheet(const std::string& text, const std::string& title) override {
        shares.push_back({text, title});
    }
    void show_notice(const std::string& text) override { notices.push_back(text); }
    void url_opened(const std::string& url) override { urls.push_back(url); }

    platform::GalleryPermission answer = platform::GalleryPermission::Granted;
    int permission_asks = 0;
    struct Share {
        std::string text, title;
    };
    std::vector<Share> shares;
    std::vector<std::string> notices;
    std::vector<std::string> urls;
};

// Answers queries from a table and records what was started.
class RecordingPrograms final : public hosts::local::Programs {
public:
    std::optional<std::string> output_of(const std::vector<std::string>& argv, std::chrono::milliseconds) override {
        if (before_answer) before_answer();
        queries.push_back(argv);
        std::string key;
        for (const auto& a : argv) key += (key.empty() ? "" : " ") + a;
        for (const auto& [prefix, answer] : answers)
            if (key.starts_with(prefix)) return answer;
        return std::nullopt;
    }
    bool start(const std::vector<std::string>& argv) override {
        if (before_start) before_start();
        if (fail_start) throw platform::Error("Cannot start " + argv.front() + ": No such file or directory");
        started.push_back(argv);
        return true;
    }

    std::vector<std::pair<std::string, std::string>> answers;  // command-line prefix, standard output
    std::vector<std::vector<std::string>> queries;
    std::vector<std::vector<std::string>> started;
    bool fail_start = false;
    std::function<void()> before_answer;  // runs on the caller's thread before each answer
    std::function<void()> before_start;   // the same, before each start
};

// Builds a zip archive in memory and writes it out.
class ZipWriter {
public:
    explicit ZipWriter(const fs::path& path) {
        int error = 0;
        zip_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (zip_ == nullptr) throw std::runtime_error("cannot create " + path.string());
    }
    ~ZipWriter() {
        if (zip_ != nullptr) zip_discard(zip_);
    }
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Returns the entry's index.
    zip_int64_t file(const std::string& name, std::string content, bool store = false) {
        contents_.push_back(std::move(content));
        const std::string& kept = contents_.back();
        zip_source_t* source = zip_source_buffer(zip_, kept.data(), kept.size(), 0);
        const zip_int64_t index = zip_file_add(zip_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            throw std::runtime_error("cannot add " + name + ": " + zip_strerror(zip_));
        }
        if (store) zip_set_file_compression(zip_, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        return index;
    }
    void folder(const std::string& name) { zip_dir_add(zip_, name.c_str(), ZIP_FL_ENC_UTF_8); }
    // Entries written another way: compressed by `method` (ZIP_CM_*), or encrypted.
    void compress(zip_int64_t index, zip_int32_t method) {
        if (zip_set_file_compression(zip_, static_cast<zip_uint64_t>(index), method, 0) != 0)
            throw std::runtime_error(std::string("cannot set the compression: ") + zip_strerror(zip_));
    }
    void encrypt(zip_int64_t index) {
        if (zip_file_set_encryption(zip_, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "secret") != 0)
            throw std::runtime_error(std::string("cannot set the encryption: ") + zip_strerror(zip_));
    }
    void symlink(const std::string& name, const std::string& target) {
        const auto index = file(name, target, true);
        zip_file_set_external_attributes(zip_, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         (0120777U) << 16);
    }
    void close() {
        if (zip_close(zip_) != 0) throw std::runtime_error(std::string("cannot write the zip: ") + zip_strerror(zip_));
        zip_ = nullptr;
    }

private:
    zip_t* zip_ = nullptr;
    std::deque<std::string> contents_;
};

// Replaces every `from` in the file by `to` (of the same length): how tests
// make archives that no well-behaved zip writer makes, such as two entries of
// one name.
inline void patch_file(const fs::path& path, const std::string& from, const std::string& to) {
    if (from.size() != to.size()) throw std::runtime_error("patch_file needs equal lengths");
    std::string data = file_text(path);
    for (auto at = data.find(from); at != std::string::npos; at = data.find(from, at + to.size())) {
        data.replace(at, from.size(), to);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

}  // namespace local_test
