#pragma once
// File access: the packed-assets folder, the private data folder, asset reads
// that complete later, writing all bytes, testing that a file exists.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/timed_sequence.hpp"

namespace platform {

enum class ReadOutcome { Success, ConnectionError, ProtocolError, DataProcessingError };

// The host's side of one asset read. Destroying it cancels the read if it is
// still running, frees its bytes and guarantees that `on_done`'s callback is
// never called afterwards.
class PendingRead {
public:
    virtual ~PendingRead() = default;
    // True once the completion has reached the UI thread.
    virtual bool done() const = 0;
    // `call` runs once, on the UI thread, when the read has completed (at once
    // if it already has).
    virtual void on_done(std::function<void()> call) = 0;
    virtual ReadOutcome outcome() const = 0;
    // Empty on success; otherwise names the path or address and the reason.
    virtual const std::string& error() const = 0;
    virtual std::span<const std::uint8_t> bytes() const = 0;
};

// An asset read owned by the code that made it; released when it goes out of
// scope, on every exit. `co_await read;` inside a TimedSequence waits for it.
class AssetRead {
public:
    AssetRead() = default;
    explicit AssetRead(std::unique_ptr<PendingRead> pending) : pending_(std::move(pending)) {}

    bool valid() const { return pending_ != nullptr; }
    bool done() const { return pending_ && pending_->done(); }
    ReadOutcome outcome() const { return pending_->outcome(); }
    const std::string& error() const { return pending_->error(); }
    std::span<const std::uint8_t> bytes() const { return pending_->bytes(); }
    // Connection and protocol errors are the failures the app's code tests
    // for by name; a data-processing error is a failure too.
    bool failed() const { return outcome() != ReadOutcome::Success; }
    void release() { pending_.reset(); }
    // For the host that made it; null once released.
    const PendingRead* pending() const { return pending_.get(); }

    bool await_ready() const { return done(); }
    void await_suspend(TimedSequence::Handle h) {
        pending_->on_done([h] { h.promise().driver->resume_now(h); });
    }
    void await_resume() const noexcept {}

private:
    std::unique_ptr<PendingRead> pending_;
};

class Files {
public:
    virtual ~Files() = default;
    virtual std::string packed_assets_path() = 0;
    virtual std::string private_data_path() = 0;
    // The folder and the name with one separator between them.
    virtual std::string join(std::string_view folder, std::string_view name) = 0;
    // Creates and sends a read of a packed-asset path or an http(s) address.
    virtual AssetRead read(std::string_view path_or_url) = 0;
    // The file holds exactly these bytes afterwards, or, on failure, is as it
    // was before; raises platform::Error naming the path and the reason.
    virtual void write_all_bytes(const std::string& path, std::span<const std::uint8_t> bytes) = 0;
    // The same for the bytes a completed read received. A host may copy them
    // from where they came from without ever holding them all in memory.
    virtual void write_received_bytes(const std::string& path, const AssetRead& read) {
        write_all_bytes(path, read.bytes());
    }
    // A regular file that the app may read.
    virtual bool file_exists(const std::string& path) = 0;
};

}  // namespace platform
