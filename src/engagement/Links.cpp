#include "engagement/Links.hpp"

#include <string>
#include <vector>

#include "catalogue/vorkelmodsstudioemberleaf.hpp"
#include "engagement/StoreLink.hpp"
#include "platform/app_services.hpp"
#include "platform/java_bridge.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"

// Every reference the bridge hands out is held by a JavaHandle, so none
// outlives the handler, whichever step fails. Failures are not caught: the
// remaining steps are skipped and nothing is shown.
void Share::OnShareClicked() {
    auto& java = platform::java();
    using platform::JavaHandle;
    using platform::JavaValue;

    const JavaHandle intent_class(java, java.find_class("android.content.Intent"));
    const JavaHandle player(java, java.find_class(platform::kPlayerClassName));

    const JavaHandle intent(java, java.new_object(intent_class.get(), {}));

    const JavaValue action = java.get_static_field(intent_class.get(), "ACTION_SEND");
    const JavaHandle action_ref(java, action);  // when the bridge hands strings out as objects
    const JavaHandle after_action(java, java.call(intent.get(), "setAction", {action}));

    const JavaValue extra = java.get_static_field(intent_class.get(), "EXTRA_TEXT");
    const JavaHandle extra_ref(java, extra);
    const JavaHandle after_extra(java, java.call(intent.get(), "putExtra", {extra, store_link()}));

    const JavaHandle after_type(java, java.call(intent.get(), "setType", {std::string("text/plain")}));

    const JavaHandle activity(java, java.get_static_field(player.get(), platform::kCurrentActivityField));

    const JavaHandle chooser(java,
                             java.call_static(intent_class.get(), "createChooser", {intent.get(), std::string("Share")}));

    const JavaHandle started(java, java.call(activity.get(), "startActivity", {chooser.get()}));
}

void OpenPolicy::Click() { platform::app().open_url(vorkelmodsstudioemberleaf::privacyPolicyURL); }

namespace {
const platform::Registration<Share> share{"Share", [](auto& t) { t.operation("OnShareClicked", &Share::OnShareClicked); }};
const platform::Registration<OpenPolicy> policy{"OpenPolicy", [](auto& t) { t.operation("Click", &OpenPolicy::Click); }};
}  // namespace
