#pragma once
// Errors raised by platform operations. The app does not catch them: inside a
// timed sequence the runtime logs them and ends that sequence; inside a button
// handler it logs them and the app goes on.

#include <stdexcept>
#include <string>

namespace platform {

// Why a write did not happen, as far as it changes what the user can do
// about it: free some space, make a folder writable, nothing (the file is
// there already), show where the application is (nothing on this device
// takes the file: Minecraft was not found), or try again.
enum class FailureKind { NoSpace, CannotWrite, Duplicate, NotFound, Other };

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& what, FailureKind kind = FailureKind::Other)
        : std::runtime_error(what), kind_(kind) {}
    FailureKind kind() const { return kind_; }

private:
    FailureKind kind_;
};

// A failure reported by the Java bridge (unknown class, field or method, an
// exception raised inside Java code).
class JavaError : public Error {
public:
    using Error::Error;
};

}  // namespace platform
