#pragma once
// A small Java object model with exactly the classes the app reaches through
// the bridge: android.content.Intent (ACTION_SEND, EXTRA_TEXT, the
// no-argument constructor, setAction, putExtra, setType, static
// createChooser), the runtime's player class with its current activity, the
// activity's startActivity, and the content-opener plugin class with static
// "OpenContent". Anything else raises platform::JavaError as Java would.
// Every reference handed out counts until it is released.
//
// Every host has this one model: the console and desktop hand what it opens
// to the content opener and its shares to the host's UI; the headless host
// gives it neither and reads its journal instead. Either way a test can make
// a call fail or the activity be absent.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hosts/local/host_ui.hpp"
#include "platform/content_opener.hpp"
#include "platform/java_bridge.hpp"
#include "platform/log.hpp"

namespace hosts::local {

class LocalJavaBridge final : public platform::JavaBridge {
public:
    // OpenContent hands its file to `opener`; a started share goes to `ui`.
    LocalJavaBridge(platform::ContentOpener& opener, HostUi& ui, platform::Log& log);
    // Nothing to hand on to: what is opened and started, and every call, is
    // only kept in the journal below.
    explicit LocalJavaBridge(platform::Log& log);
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

    // The next call of each named step raises a JavaError, once: a method
    // ("setType", "OpenContent"), a static field ("currentActivity"), "new",
    // or "find_class:<class name>".
    std::set<std::string> fail;
    // The player's current activity reads as null (no activity in front).
    bool activity_absent = false;

    // The journal, kept only by the model that hands nothing on.
    struct Call {
        std::string target;             // the class named or reached
        std::string method;             // "find_class", "get_static_field", "new", "release", or the method
        std::vector<std::string> args;  // strings as they are, references as "ref:<id>", null as "null"
    };
    std::vector<Call> calls;
    std::size_t count(std::string_view method) const;
    // Each intent an activity was started for (the one inside a chooser),
    // with the chooser's title.
    struct Started {
        std::string action, text, type, title;
    };
    std::vector<Started> started;
    // Each path OpenContent took.
    std::vector<std::string> opened;

    struct Object;

private:
    platform::JavaRef add_ref(std::shared_ptr<Object> object);
    std::shared_ptr<Object> deref(platform::JavaRef ref, std::string_view use) const;
    // Journals the call, then raises if the test asked `step` to fail.
    void enter(std::string target, std::string_view method, const std::vector<platform::JavaValue>& args,
               const std::string& step);
    platform::JavaValue start_activity(const std::vector<platform::JavaValue>& args);

    platform::ContentOpener* opener_;
    HostUi* ui_;
    platform::Log& log_;
    bool journal_;
    std::shared_ptr<Object> activity_;
    std::map<std::uint64_t, std::shared_ptr<Object>> refs_;
    std::uint64_t next_id_ = 1;
};

}  // namespace hosts::local
