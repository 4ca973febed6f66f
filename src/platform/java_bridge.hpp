#pragma once
// The bridge to the phone's Java classes and objects. Every class or object
// reference the bridge hands out is a local reference that must be released;
// JavaHandle does that on every exit.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

// A reference to a Java class or object; 0 is null.
struct JavaRef {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(JavaRef, JavaRef) = default;
};

// An argument or result: null, a reference, or a string.
using JavaValue = std::variant<std::monostate, JavaRef, std::string>;

// The runtime's player class and its static field that holds the current
// activity.
inline constexpr std::string_view kPlayerClassName = "org.emberleaf.runtime.Player";
inline constexpr std::string_view kCurrentActivityField = "currentActivity";

class JavaBridge {
public:
    virtual ~JavaBridge() = default;
    // All of these raise platform::JavaError on an unknown class, field or
    // method, or on an exception inside Java.
    virtual JavaRef find_class(std::string_view name) = 0;
    virtual JavaValue get_static_field(JavaRef cls, std::string_view field) = 0;
    virtual JavaRef new_object(JavaRef cls, const std::vector<JavaValue>& args) = 0;
    virtual JavaValue call(JavaRef object, std::string_view method, const std::vector<JavaValue>& args) = 0;
    virtual JavaValue call_static(JavaRef cls, std::string_view method, const std::vector<JavaValue>& args) = 0;
    virtual void release(JavaRef ref) = 0;
};

// Owns one reference and releases it when it goes out of scope.
class JavaHandle {
public:
    JavaHandle() = default;
    JavaHandle(JavaBridge& bridge, JavaRef ref) : bridge_(&bridge), ref_(ref) {}
    JavaHandle(JavaBridge& bridge, const JavaValue& value)
        : bridge_(&bridge), ref_(std::holds_alternative<JavaRef>(value) ? std::get<JavaRef>(value) : JavaRef{}) {}
    JavaHandle(const JavaHandle&) = delete;
    JavaHandle& operator=(const JavaHandle&) = delete;
    JavaHandle(JavaHandle&& o) noexcept : bridge_(o.bridge_), ref_(std::exchange(o.ref_, {})) {}
    JavaHandle& operator=(JavaHandle&& o) noexcept {
        if (this != &o) {
            reset();
            bridge_ = o.bridge_;
            ref_ = std::exchange(o.ref_, {});
        }
        return *this;
    }
    ~JavaHandle() { reset(); }

    JavaRef get() const { return ref_; }
    explicit operator bool() const { return static_cast<bool>(ref_); }
    JavaRef release() { return std::exchange(ref_, {}); }
    void reset() {
        if (ref_ && bridge_) bridge_->release(ref_);
        ref_ = {};
    }

private:
    JavaBridge* bridge_ = nullptr;
    JavaRef ref_;
};

}  // namespace platform
