#pragma once
// The content-opener plugin: opens a local file with the application that is
// registered for its type. The app reaches it only through the Java bridge
// (static "OpenContent" on the class named by the build setting
// EMBERLEAF_CONTENT_OPENER_CLASS); the bridge's implementation calls this.
//
// Handing a file on finishes later than the call: the application has to be
// found and started, or the file imported. HandOffs tells, on the UI thread,
// how each file handed on ended, so that nobody claims an install that did
// not happen.

#include <functional>
#include <string>
#include <utility>

#include "platform/callback_list.hpp"
#include "platform/errors.hpp"
#include "platform/timed_sequence.hpp"

namespace platform {

class ContentOpener {
public:
    virtual ~ContentOpener() = default;
    // Raises platform::Error when the file cannot be handed on at all; what
    // becomes of it afterwards is reported through HandOffs.
    virtual void open(const std::string& path) = 0;
};

struct HandOffs {
    // The path given to `open`; whether its application took it (or the
    // import succeeded); otherwise the reason, naming the file, and its kind
    // (a duplicate: Minecraft has the pack already and left it as it was;
    // NotFound: nothing here takes the file, which waits where it is). Of a
    // file taken, the text is empty when Minecraft itself has it, else it
    // names the program that the file was handed to.
    Signal<const std::string&, bool, const std::string&, FailureKind> finished;
    // Set where the platform can ask the user where the application is (a
    // desktop where Minecraft was not found): asks, and once the user has
    // shown it, each file that waited is handed on again and reported
    // through `finished`. Unset: there is nothing to ask.
    std::function<void()> choose_application;
};

// Listens for the report on one path: made before the file is handed on, so
// no report can slip past; `co_await listener.report();` inside a
// TimedSequence waits for it. It stops listening when it goes, on every exit.
class HandOffWait {
public:
    HandOffWait(HandOffs& reports, std::string path)
        : path_(std::move(path)),
          listening_(reports.finished.connect(
              [this](const std::string& p, bool ok, const std::string& reason, FailureKind kind) {
                  on_finished(p, ok, reason, kind);
              })) {}
    HandOffWait(const HandOffWait&) = delete;
    HandOffWait& operator=(const HandOffWait&) = delete;

    bool ok() const { return ok_; }
    const std::string& reason() const { return reason_; }
    FailureKind kind() const { return kind_; }

    struct Awaiter {
        HandOffWait& wait;
        bool await_ready() const { return wait.done_; }
        void await_suspend(TimedSequence::Handle h) { wait.waiting_ = h; }
        void await_resume() const noexcept {}
    };
    Awaiter report() { return Awaiter{*this}; }

private:
    void on_finished(const std::string& path, bool ok, const std::string& reason, FailureKind kind) {
        if (done_ || path != path_) return;
        done_ = true;
        ok_ = ok;
        reason_ = reason;
        kind_ = kind;
        if (auto h = std::exchange(waiting_, {})) h.promise().driver->resume_now(h);
    }

    std::string path_;
    bool done_ = false;
    bool ok_ = false;
    std::string reason_;
    FailureKind kind_ = FailureKind::Other;
    TimedSequence::Handle waiting_{};
    Connection listening_;  // last: it goes first, before what it writes to
};

}  // namespace platform
