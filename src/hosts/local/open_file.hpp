#pragma once
// An open file descriptor, closed with its owner: taken as soon as open()
// returns, so that every way out after it (a refusal, a failed allocation)
// closes it.

#include <unistd.h>

#include <utility>

namespace hosts::local {

class OpenFile {
public:
    OpenFile() = default;
    explicit OpenFile(int fd) : fd_(fd) {}
    OpenFile(OpenFile&& o) noexcept : fd_(o.release()) {}
    OpenFile& operator=(OpenFile&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.release();
        }
        return *this;
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() { reset(); }

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // For a close whose failure matters (the last step of a write): the
    // caller closes it and looks at what close() says.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

}  // namespace hosts::local
