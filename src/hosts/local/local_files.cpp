#include "hosts/local/local_files.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

#include "hosts/local/open_file.hpp"
#include "platform/errors.hpp"

namespace hosts::local {
namespace {

// Memory for a read's bytes, left unfilled: its pages are faulted in only
// as the bytes arrive.
class Block {
public:
    Block() = default;
    explicit Block(std::size_t size) : data_(static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size))) {
        if (data_ == nullptr) throw std::bad_alloc();
    }
    Block(Block&& o) noexcept : data_(std::exchange(o.data_, nullptr)) {}
    Block& operator=(Block&& o) noexcept {
        if (this != &o) {
            std::free(data_);
            data_ = std::exchange(o.data_, nullptr);
        }
        return *this;
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() { std::free(data_); }
    std::uint8_t* data() const { return data_; }

private:
    std::uint8_t* data_ = nullptr;
};

// Bytes that grow without being zero-filled first: a 64 MiB read writes each
// byte once.
class ByteBuffer {
public:
    void reserve(std::size_t n) {
        if (n <= capacity_) return;
        Block bigger(n);
        if (size_ != 0) std::memcpy(bigger.data(), block_.data(), size_);
        block_ = std::move(bigger);
        capacity_ = n;
    }
    std::uint8_t* tail() { return block_.data() + size_; }
    std::size_t room() const { return capacity_ - size_; }
    void grow_by(std::size_t n) { size_ += n; }
    void append(const void* bytes, std::size_t n) {
        if (n > room()) reserve(std::max({size_ + n, capacity_ * 2, std::size_t{64} << 10}));
        std::memcpy(tail(), bytes, n);
        size_ += n;
    }
    std::span<const std::uint8_t> view() const { return {block_.data(), size_}; }
    std::size_t size() const { return size_; }

private:
    Block block_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

struct Result {
    platform::ReadOutcome outcome = platform::ReadOutcome::Success;
    std::string error;
    // A large local file is not read up front: a write of the received bytes
    // copies it from `source` in slices, and `bytes` is filled from there
    // only if they are asked for.
    OpenFile source;
    std::filesystem::path source_path;
    mutable ByteBuffer bytes;
    mutable bool filled = true;
};

// Reads a large file's bytes on first demand; raises platform::Error naming
// the file when that read fails.
void fill_from_source(const Result& r, const FileOps& ops) {
    if (r.filled) return;
    struct stat st {};
    if (::fstat(r.source.fd(), &st) != 0) throw platform::Error(describe_errno("Cannot read", r.source_path, errno));
    ByteBuffer bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size) + 1);
    for (;;) {
        if (bytes.room() == 0) bytes.reserve(bytes.size() * 2);  // the file grew
        const ssize_t n = ops.pread(r.source.fd(), bytes.tail(), bytes.room(), static_cast<off_t>(bytes.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw platform::Error(describe_errno("Cannot read", r.source_path, errno));
        }
        if (n == 0) break;
        bytes.grow_by(static_cast<std::size_t>(n));
    }
    r.bytes = std::move(bytes);
    r.filled = true;
}

bool is_web_address(std::string_view s) {
    auto starts = [&](std::string_view prefix) {
        if (s.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
        }
        return true;
    };
    return starts("http://") || starts("https://");
}

// libcurl is loaded on the first web read, not at start: with the two dozen
// libraries it needs it would add 4 MiB to every run and a tenth to the time
// to its first frame, while only a download uses it.
struct Curl {
    CURLcode (*global_init)(long);
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL*);
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    const char* (*easy_strerror)(CURLcode);
    CURLM* (*multi_init)();
    CURLMcode (*multi_cleanup)(CURLM*);
    CURLMcode (*multi_add_handle)(CURLM*, CURL*);
    CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
    CURLMcode (*multi_perform)(CURLM*, int*);
    CURLMsg* (*multi_info_read)(CURLM*, int*);
    CURLMcode (*multi_poll)(CURLM*, curl_waitfd[], unsigned int, int, int*);
    CURLMcode (*multi_wakeup)(CURLM*);
};

// The loaded library, or the reason it cannot be used.
struct LoadedCurl {
    std::optional<Curl> api;
    std::string error;
};

const LoadedCurl& loaded_curl() {
    static const LoadedCurl loaded = [] {
        LoadedCurl l;
        constexpr const char* kName = "libcurl.so.4";
        void* library = ::dlopen(kName, RTLD_NOW | RTLD_LOCAL);  // kept for the life of the process
        if (library == nullptr) {
            const char* why = ::dlerror();
            l.error = std::string("cannot load ") + kName + ": " + (why != nullptr ? why : "unknown reason");
            return l;
        }
        Curl c{};
        std::string missing;
        const auto bind = [&](auto& function, const char* name) {
            void* symbol = ::dlsym(library, name);
            if (symbol == nullptr && missing.empty()) missing = name;
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(symbol);
        };
        bind(c.global_init, "curl_global_init");
        bind(c.easy_init, "curl_easy_init");
        bind(c.easy_cleanup, "curl_easy_cleanup");
        bind(c.easy_setopt, "curl_easy_setopt");
        bind(c.easy_getinfo, "curl_easy_getinfo");
        bind(c.easy_strerror, "curl_easy_strerror");
        bind(c.multi_init, "curl_multi_init");
        bind(c.multi_cleanup, "curl_multi_cleanup");
        bind(c.multi_add_handle, "curl_multi_add_handle");
        bind(c.multi_remove_handle, "curl_multi_remove_handle");
        bind(c.multi_perform, "curl_multi_perform");
        bind(c.multi_info_read, "curl_multi_info_read");
        bind(c.multi_poll, "curl_multi_poll");
        bind(c.multi_wakeup, "curl_multi_wakeup");
        if (!missing.empty()) {
            l.error = std::string(kName) + " has no " + missing + " (too old)";
            return l;
        }
        c.global_init(CURL_GLOBAL_DEFAULT);
        l.api = c;
        return l;
    }();
    return loaded;
}

}  // namespace

// One read, shared by the worker that does it, the PendingRead the app holds
// and the completion posted to the UI thread.
struct LocalFiles::Job {
    std::string target;  // as the app gave it, for messages
    std::filesystem::path path;
    bool web = false;
    FileOps ops;
    std::chrono::milliseconds connect_timeout{};
    std::chrono::milliseconds total_timeout{};
    std::size_t max_download = 0;

    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};

    std::mutex mutex;  // guards `multi`, `released` and `result`
    CURLM* multi = nullptr;
    bool released = false;
    std::optional<Result> result;

    // UI thread only, after the completion arrived.
    bool done = false;
    std::vector<std::function<void()>> callbacks;

    void cancel() {
        cancelled = true;
        std::lock_guard lock(mutex);
        released = true;
        result.reset();  // free the bytes now, not when the queue drains
        if (multi != nullptr) loaded_curl().api->multi_wakeup(multi);  // set only once the library is loaded
    }
};

namespace {

using Job = LocalFiles::Job;

Result fail(platform::ReadOutcome outcome, std::string error) {
    Result r;
    r.outcome = outcome;
    r.error = std::move(error);
    return r;
}

// Files up to this size are read on the worker; larger ones are opened there
// and streamed from when written.
constexpr std::uint64_t kReadUpFront = std::uint64_t{1} << 20;

std::optional<Result> read_local(Job& job) {
    const auto cannot = [&](int error) {
        return fail(platform::ReadOutcome::ConnectionError, describe_errno("Cannot read", job.path, error));
    };
    OpenFile file(job.ops.open(job.path.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (!file.valid()) return cannot(errno);
    const int fd = file.fd();

    struct stat st {};
    if (::fstat(fd, &st) != 0) return cannot(errno);
    if (S_ISDIR(st.st_mode)) return cannot(EISDIR);
    if (!S_ISREG(st.st_mode)) {
        return fail(platform::ReadOutcome::ConnectionError, "Cannot read " + job.path.string() + ": not a regular file");
    }

    Result r;
    if (static_cast<std::uint64_t>(st.st_size) > kReadUpFront) {
        r.source = std::move(file);
        r.source_path = job.path;
        r.filled = false;
        return r;
    }
    try {
        r.bytes.reserve(static_cast<std::size_t>(st.st_size) + 1);
        constexpr std::size_t chunk = std::size_t{4} << 20;
        for (;;) {
            if (job.cancelled) return std::nullopt;
            if (r.bytes.room() == 0) r.bytes.reserve(r.bytes.size() * 2);  // the file grew
            const ssize_t n = job.ops.read(fd, r.bytes.tail(), std::min(chunk, r.bytes.room()));
            if (n < 0) {
                if (errno == EINTR) continue;
                return cannot(errno);
            }
            if (n == 0) break;
            r.bytes.grow_by(static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        return fail(platform::ReadOutcome::DataProcessingError,
                    "Cannot read " + job.path.string() + ": not enough memory for " + std::to_string(st.st_size) +
                        " bytes");
    }
    return r;
}

struct Download {
    Job* job;
    Result result;
    std::string status_line;
    bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& d = *static_cast<Download*>(user);
    const std::size_t n = size * count;
    if (d.job->cancelled) return 0;
    if (d.result.bytes.size() + n > d.job->max_download) {
        d.too_large = true;
        return 0;
    }
    try {
        d.result.bytes.append(data, n);
    } catch (const std::bad_alloc&) {
        d.too_large = true;
        return 0;
    }
    return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& d = *static_cast<Download*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) {
            line.remove_suffix(1);
        }
        d.status_line = line;  // each redirect starts a new response; the last one counts
    }
    return size * count;
}

std::optional<Result> read_web(Job& job) {
    const LoadedCurl& loaded = loaded_curl();
    if (!loaded.api) return fail(platform::ReadOutcome::ConnectionError, job.target + ": " + loaded.error);
    const Curl& curl = *loaded.api;
    CURL* easy = curl.easy_init();
    CURLM* multi = curl.multi_init();
    if (easy == nullptr || multi == nullptr) {
        if (easy != nullptr) curl.easy_cleanup(easy);
        if (multi != nullptr) curl.multi_cleanup(multi);
        return fail(platform::ReadOutcome::ConnectionError, job.target + ": cannot start a transfer");
    }
    Download d{&job, {}, {}, false};
    char errors[CURL_ERROR_SIZE] = {};
    curl.easy_setopt(easy, CURLOPT_URL, job.target.c_str());
    curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl.easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    curl.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(job.connect_timeout.count()));
    curl.easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(job.total_timeout.count()));
    curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl.easy_setopt(easy, CURLOPT_USERAGENT, "Emberleaf/1.0");
    curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl.easy_setopt(easy, CURLOPT_WRITEDATA, &d);
    curl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl.easy_setopt(easy, CURLOPT_HEADERDATA, &d);
    curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, errors);
    curl.multi_add_handle(multi, easy);
    {
        std::lock_guard lock(job.mutex);
        job.multi = multi;
    }

    CURLcode code = CURLE_OK;
    bool finished = false;
    while (!job.cancelled) {
        int running = 0;
        if (curl.multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            finished = true;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* msg = curl.multi_info_read(multi, &left)) {
                if (msg->msg == CURLMSG_DONE) code = msg->data.result;
            }
            finished = true;
            break;
        }
        // Wakes early when the read is released (curl_multi_wakeup).
        curl.multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    {
        std::lock_guard lock(job.mutex);
        job.multi = nullptr;
    }
    long status = 0;
    curl.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl.multi_remove_handle(multi, easy);
    curl.easy_cleanup(easy);
    curl.multi_cleanup(multi);

    if (job.cancelled || !finished) return std::nullopt;
    if (d.too_large) {
        return fail(platform::ReadOutcome::DataProcessingError,
                    job.target + ": more than " + std::to_string(job.max_download) + " bytes");
    }
    if (code == CURLE_BAD_CONTENT_ENCODING) {
        return fail(platform::ReadOutcome::DataProcessingError, job.target + ": " + (errors[0] ? errors : curl.easy_strerror(code)));
    }
    if (code != CURLE_OK) {
        return fail(platform::ReadOutcome::ConnectionError,
                    job.target + ": " + (errors[0] != '\0' ? std::string(errors) : std::string(curl.easy_strerror(code))));
    }
    if (status >= 400) {
        return fail(platform::ReadOutcome::ProtocolError,
                    job.target + ": " + (d.status_line.empty() ? "HTTP " + std::to_string(status) : d.status_line));
    }
    return std::move(d.result);
}

// Completes the read on the UI thread, unless it was released meanwhile.
void deliver(runtime::UiQueue& queue, const std::shared_ptr<Job>& job) {
    queue.post([job] {
        if (job->released) return;
        job->done = true;
        auto callbacks = std::move(job->callbacks);
        for (auto& call : callbacks) call();
    });
}

class Pending final : public platform::PendingRead {
public:
    explicit Pending(std::shared_ptr<Job> job) : job_(std::move(job)) {}
    ~Pending() override { job_->cancel(); }

    bool done() const override { return job_->done; }
    void on_done(std::function<void()> call) override {
        if (job_->done) {
            call();
        } else {
            job_->callbacks.push_back(std::move(call));
        }
    }
    platform::ReadOutcome outcome() const override { return result().outcome; }
    const std::string& error() const override { return result().error; }
    std::span<const std::uint8_t> bytes() const override {
        const Result& r = result();
        fill_from_source(r, job_->ops);
        return r.bytes.view();
    }
    // The completed result, or null.
    const Result* completed() const { return job_->done && job_->result ? &*job_->result : nullptr; }

private:
    const Result& result() const {
        static const Result none = fail(platform::ReadOutcome::ConnectionError, "the read has not completed");
        // Once done, only the UI thread touches the result, so no lock.
        return job_->done && job_->result ? *job_->result : none;
    }
    std::shared_ptr<Job> job_;
};

}  // namespace

LocalFiles::LocalFiles(FilesSettings settings, runtime::UiQueue& queue, platform::Log& log)
    : settings_(std::move(settings)), queue_(queue), log_(log) {}

LocalFiles::~LocalFiles() {
    for (auto& w : workers_) w.job->cancel();
    for (auto& w : workers_) w.thread.join();
}

std::string LocalFiles::packed_assets_path() { return settings_.assets_dir.string(); }

std::string LocalFiles::private_data_path() {
    const auto& folder = settings_.data_dir;
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return folder.string();
    // Each missing level is made private to this user, as XDG asks.
    // The message names the folder asked for, and the level that failed when
    // that is another one (a file in the way, a read-only parent).
    const auto cannot = [&](const std::filesystem::path& level, int error) {
        std::string text = describe_errno("Cannot create the private data folder", folder, error);
        if (level != folder) text += " (at " + level.string() + ")";
        return platform::Error(text, failure_kind(error));
    };
    std::filesystem::path built;
    for (const auto& part : folder) {
        built /= part;
        struct stat st {};
        if (::stat(built.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) throw cannot(built, ENOTDIR);
            continue;  // levels that exist are never made again, "/" least of all
        }
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) throw cannot(built, errno);
        if (const int error = flush_folder(folder_of(built), settings_.ops); error != 0) throw cannot(built, error);
    }
    if (!std::filesystem::is_directory(folder, ec)) {
        throw platform::Error(describe_errno("Cannot create the private data folder", folder, ENOTDIR));
    }
    log_.info("Created the private data folder " + folder.string());
    return folder.string();
}

std::string LocalFiles::join(std::string_view folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    std::string joined(folder);
    if (joined.back() != '/') joined += '/';
    joined += name;
    return joined;
}

platform::AssetRead LocalFiles::read(std::string_view path_or_url) {
    reap_finished();
    auto job = std::make_shared<Job>();
    job->target = std::string(path_or_url);
    job->web = is_web_address(path_or_url);
    if (!job->web) {
        std::filesystem::path p(job->target);
        job->path = p.is_absolute() ? p : settings_.assets_dir / p;
    }
    job->ops = settings_.ops;
    job->connect_timeout = settings_.connect_timeout;
    job->total_timeout = settings_.total_timeout;
    job->max_download = settings_.max_download_bytes;
    start_worker(job);
    return platform::AssetRead(std::make_unique<Pending>(job));
}

void LocalFiles::start_worker(std::shared_ptr<Job> job) {
    {
        std::lock_guard lock(counter_->mutex);
        ++counter_->running;
    }
    auto* queue = &queue_;
    auto counter = counter_;
    auto work = [job, queue, counter] {
        std::optional<Result> result;
        try {
            result = job->web ? read_web(*job) : read_local(*job);
        } catch (const std::exception& e) {
            result = fail(platform::ReadOutcome::ConnectionError, job->target + ": " + e.what());
        }
        {
            std::lock_guard lock(job->mutex);
            if (result && !job->released) {
                job->result = std::move(result);
                deliver(*queue, job);
            }
        }
        job->finished = true;
        std::lock_guard lock(counter->mutex);
        --counter->running;
        counter->changed.notify_all();
    };
    std::thread thread;
    try {
        thread = std::thread(work);
    } catch (const std::system_error& e) {
        // No thread to spare: the read still completes, with the reason.
        {
            std::lock_guard lock(job->mutex);
            job->result = fail(platform::ReadOutcome::ConnectionError, "Cannot read " + job->target + ": " + e.what());
        }
        deliver(queue_, job);
        job->finished = true;
        std::lock_guard lock(counter_->mutex);
        --counter_->running;
        return;
    }
    workers_.push_back(Worker{std::move(thread), std::move(job)});
}

void LocalFiles::reap_finished() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->job->finished) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

int LocalFiles::running_reads() const {
    std::lock_guard lock(counter_->mutex);
    return counter_->running;
}

bool LocalFiles::wait_idle(std::chrono::milliseconds limit) const {
    std::unique_lock lock(counter_->mutex);
    return counter_->changed.wait_for(lock, limit, [&] { return counter_->running == 0; });
}

void LocalFiles::write_all_bytes(const std::string& path, std::span<const std::uint8_t> bytes) {
    write_file_atomically(path, bytes, Existing::Replace, settings_.ops);
}

void LocalFiles::write_received_bytes(const std::string& path, const platform::AssetRead& read) {
    if (const auto* pending = dynamic_cast<const Pending*>(read.pending())) {
        if (const Result* r = pending->completed(); r != nullptr && r->source.valid()) {
            copy_file_atomically(r->source.fd(), r->source_path, path, Existing::Replace, settings_.ops);
            return;
        }
    }
    write_all_bytes(path, read.bytes());
}

bool LocalFiles::file_exists(const std::string& path) {
    if (path.empty()) return false;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

}  // namespace hosts::local
