#pragma once
// Errors raised by platform operations. The app does not catch them: inside a
// timed sequence the runtime logs them and ends that sequence; inside a button
// handler it logs them and the app goes on.

#include <stdexcept>
#include <string>

namespace platform {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure reported by the Java bridge (unknown class, field or method, an
// exception raised inside Java code).
class JavaError : public Error {
public:
    using Error::Error;
};

}  // namespace platform
