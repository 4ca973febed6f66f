#pragma once
// Files on this machine: the packed assets (the build's assets folder), the
// private data folder (created on first use, mode 0700), asset reads on
// worker threads (local files, and http(s) addresses through libcurl), atomic
// whole-file writes and copies.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "hosts/local/atomic_file.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"
#include "runtime/ui_queue.hpp"

namespace hosts::local {

struct FilesSettings {
    std::filesystem::path assets_dir;
    std::filesystem::path data_dir;
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds total_timeout{60'000};
    // A download that grows past this ends with a data-processing error
    // rather than exhausting memory.
    std::size_t max_download_bytes = std::size_t{1} << 30;
    FileOps ops = FileOps::system();
};

class LocalFiles final : public platform::Files {
public:
    LocalFiles(FilesSettings settings, runtime::UiQueue& queue, platform::Log& log);
    // Cancels every running read and waits for its thread.
    ~LocalFiles() override;
    LocalFiles(const LocalFiles&) = delete;
    LocalFiles& operator=(const LocalFiles&) = delete;

    std::string packed_assets_path() override;
    // Raises platform::Error when the folder cannot be created.
    std::string private_data_path() override;
    std::string join(std::string_view folder, std::string_view name) override;
    // A relative path is taken below the packed-assets folder.
    platform::AssetRead read(std::string_view path_or_url) override;
    void write_all_bytes(const std::string& path, std::span<const std::uint8_t> bytes) override;
    // A large local file is copied from where it was read, in slices.
    void write_received_bytes(const std::string& path, const platform::AssetRead& read) override;
    bool file_exists(const std::string& path) override;

    // Reads whose worker has not finished yet (released ones included).
    int running_reads() const;
    // Waits until no worker runs; false when `limit` passed first.
    bool wait_idle(std::chrono::milliseconds limit) const;
    // For tests: the system calls used from now on.
    FileOps& ops() { return settings_.ops; }

    struct Job;

private:
    void start_worker(std::shared_ptr<Job> job);
    void reap_finished();

    FilesSettings settings_;
    runtime::UiQueue& queue_;
    platform::Log& log_;

    struct Worker {
        std::thread thread;
        std::shared_ptr<Job> job;
    };
    std::list<Worker> workers_;
    struct Counter {
        mutable std::mutex mutex;
        mutable std::condition_variable changed;
        int running = 0;
    };
    std::shared_ptr<Counter> counter_ = std::make_shared<Counter>();
};

}  // namespace hosts::local
