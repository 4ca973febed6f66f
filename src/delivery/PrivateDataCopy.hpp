#pragma once
// Reads a file (a packed asset or a web address) and writes what it received
// into the private data folder: the one way the app puts a file there.
//
//     PrivateDataCopy copy = PrivateDataCopy::of_packed(package);
//     if (!co_await copy) co_return;     // a failed read has logged its error
//     const std::string path = copy.write();
//
// The read belongs to the copy and goes with it (or with release()), on
// every exit of the sequence that holds it.

#include <string>
#include <string_view>

#include "platform/files.hpp"
#include "platform/timed_sequence.hpp"

class PrivateDataCopy {
public:
    // Starts reading `source`; the copy will be called `name`.
    PrivateDataCopy(std::string_view source, std::string_view name);
    // A packed asset, copied under its own name.
    static PrivateDataCopy of_packed(std::string_view name);

    // `co_await copy` waits for the read and yields whether it succeeded. Any
    // other outcome, a data-processing error included, is a failure: its error
    // text goes to the log as one info line, and nothing may be written.
    bool await_ready() const { return read_.await_ready(); }
    void await_suspend(platform::TimedSequence::Handle h) { read_.await_suspend(h); }
    [[nodiscard]] bool await_resume();

    // Writes the received bytes, whole or not at all, and returns the copy's
    // path; raises platform::Error naming the path and the reason, leaving an
    // earlier copy as it was. Only after a read that succeeded.
    std::string write();
    // Of a failed read: why, naming the file.
    const std::string& error() const { return read_.error(); }
    // Lets the read and its bytes go before the holder ends.
    void release() { read_.release(); }

private:
    std::string name_;
    platform::AssetRead read_;
};
