#include "delivery/AndroidContentOpenerWrapper.hpp"

#include <variant>
#include <vector>

#include "platform/files.hpp"
#include "platform/log.hpp"
#include "platform/services.hpp"

platform::JavaRef AndroidContentOpenerWrapper::m_ajc;
platform::JavaRef AndroidContentOpenerWrapper::m_context;

// Each host brings its own bridge, so the cached handles must not outlive it.
const platform::ProcessReset AndroidContentOpenerWrapper::reset_{[] {
    m_ajc = {};
    m_context = {};
}};

platform::JavaRef AndroidContentOpenerWrapper::AJC() {
    if (!m_ajc) m_ajc = platform::java().find_class(EMBERLEAF_CONTENT_OPENER_CLASS);
    return m_ajc;
}

platform::JavaRef AndroidContentOpenerWrapper::Context() {
    if (!m_context) {
        auto& java = platform::java();
        // The player class is only needed for the read; the handle lets it go
        // on every exit, a failed read included.
        const platform::JavaHandle player(java, java.find_class(platform::kPlayerClassName));
        const platform::JavaValue activity = java.get_static_field(player.get(), platform::kCurrentActivityField);
        // An absent activity stays unset, so the next call reads it again.
        if (const auto* ref = std::get_if<platform::JavaRef>(&activity)) m_context = *ref;
    }
    return m_context;
}

void AndroidContentOpenerWrapper::OpenContent(const std::string& filePath) {
    if (filePath.empty() || !platform::files().file_exists(filePath)) {
        platform::log().error("File does not exist at path or permission denied: " + filePath);
        return;
    }
    // The class first, then the activity.
    const platform::JavaRef plugin = AJC();
    const platform::JavaRef activity = Context();
    const std::vector<platform::JavaValue> args{activity ? platform::JavaValue{activity} : platform::JavaValue{},
                                                filePath};
    auto& java = platform::java();
    const platform::JavaHandle result(java, java.call_static(plugin, "OpenContent", args));
}
