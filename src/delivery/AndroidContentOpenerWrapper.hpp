#pragma once
// Hands a file in the private data folder to the content-opener plugin, which
// opens it with the activity registered for its type (Minecraft, for the
// add-on packages).

#include <string>

#include "platform/java_bridge.hpp"
#include "platform/process_state.hpp"

class AndroidContentOpenerWrapper {
public:
    // Logs and returns when there is no file at `filePath`. Failures of the
    // Java bridge are not caught: they end the caller.
    static void OpenContent(const std::string& filePath);

private:
    // Both are created on first use and kept for the life of the process.
    static platform::JavaRef m_ajc;      // the plugin class
    static platform::JavaRef m_context;  // the current activity

    static platform::JavaRef AJC();
    static platform::JavaRef Context();

    static const platform::ProcessReset reset_;
};
