#pragma once
// A small Java object model with exactly the classes the app reaches through
// the bridge: android.content.Intent (ACTION_SEND, EXTRA_TEXT, the
// no-argument constructor, setAction, putExtra, setType, static
// createChooser), the runtime's player class with its current activity, the
// activity's startActivity, and the content-opener plugin class with static
// "OpenContent". Anything else raises platform::JavaError as Java would.
// Every reference handed out counts until it is released.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "hosts/local/host_ui.hpp"
#include "platform/content_opener.hpp"
#include "platform/java_bridge.hpp"
#include "platform/log.hpp"

namespace hosts::local {

class LocalJavaBridge final : public platform::JavaBridge {
public:
    LocalJavaBridge(platform::ContentOpener& opener, HostUi& ui, platform::Log& log);
    ~LocalJavaBridge() override;

    platform::JavaRef find_class(std::string_view name) override;
    platform::JavaValue get_static_field(platform::JavaRef cls, std::string_view field) override;
    platform::JavaRef new_object(platform::JavaRef cls, const std::vector<platform::JavaValue>& args) override;
    platform::JavaValue call(platform::JavaRef object, std::string_view method,
                             const std::vector<platform::JavaValue>& args) override;
    platform::JavaValue call_static(platform::JavaRef cls, std::string_view method,
                                    const std::vector<platform::JavaValue>& args) override;
    // Never raises: it runs in destructors. An unknown reference is logged.
    void release(platform::JavaRef ref) override;

    // References handed out and not yet released.
    int live_refs() const { return static_cast<int>(refs_.size()); }

    struct Object;

private:
    platform::JavaRef add_ref(std::shared_ptr<Object> object);
    std::shared_ptr<Object> deref(platform::JavaRef ref, std::string_view use) const;
    platform::JavaValue start_activity(const std::vector<platform::JavaValue>& args);

    platform::ContentOpener& opener_;
    HostUi& ui_;
    platform::Log& log_;
    std::shared_ptr<Object> activity_;
    std::map<std::uint64_t, std::shared_ptr<Object>> refs_;
    std::uint64_t next_id_ = 1;
};

}  // namespace hosts::local
