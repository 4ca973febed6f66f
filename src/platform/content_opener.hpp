#pragma once
// The content-opener plugin: opens a local file with the application that is
// registered for its type. The app reaches it only through the Java bridge
// (static "OpenContent" on the class named by the build setting
// EMBERLEAF_CONTENT_OPENER_CLASS); the bridge's implementation calls this.

#include <string>

namespace platform {

class ContentOpener {
public:
    virtual ~ContentOpener() = default;
    // Raises platform::Error when the file cannot be handed on.
    virtual void open(const std::string& path) = 0;
};

}  // namespace platform
