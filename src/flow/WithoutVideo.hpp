#pragma once
// The download screen's "Install without video": offered only while no
// rewarded advert is ready, or after the one asked for failed to show, so the
// advert stays the way to pay whenever there is one.

#include "platform/component.hpp"
#include "platform/ui.hpp"

namespace Tallowick::Ads {
class AdsController;
}  // namespace Tallowick::Ads

class WithoutVideo : public platform::Component, public platform::PerFrame {
public:
    // Set in the scene.
    Tallowick::Ads::AdsController* _AdsController = nullptr;
    platform::UiObject* button = nullptr;
    // Shown instead of `hint` after the advert asked for failed to show: it
    // says so, and points to the button. Either may be left unset.
    platform::UiObject* unavailable = nullptr;
    platform::UiObject* hint = nullptr;

    void on_create() override;
    void on_enable() override;
    void on_destroy() override;
    void on_frame() override;

private:
    void onShowFailed();
    void update();

    bool failed_ = false;  // since this screen was last shown
    Tallowick::Ads::AdsController* subscribed_ = nullptr;
};
