#include "flow/WithoutVideo.hpp"

#include "ads/AdsController.hpp"
#include "platform/registry.hpp"

void WithoutVideo::on_create() {
    if (_AdsController == nullptr) return;
    _AdsController->RewardedShowFailed.add(this, &WithoutVideo::onShowFailed);
    subscribed_ = _AdsController;
}

void WithoutVideo::on_destroy() {
    if (subscribed_ == nullptr) return;
    subscribed_->RewardedShowFailed.remove(this, &WithoutVideo::onShowFailed);
    subscribed_ = nullptr;
}

void WithoutVideo::on_enable() {
    failed_ = false;
    update();
}

// Asked every frame: an advert may finish loading while the screen is up.
void WithoutVideo::on_frame() { update(); }

void WithoutVideo::onShowFailed() {
    failed_ = true;
    update();
}

void WithoutVideo::update() {
    if (unavailable != nullptr) unavailable->set_active(failed_);
    if (hint != nullptr) hint->set_active(!failed_);
    if (button == nullptr) return;
    const bool ready = _AdsController != nullptr && _AdsController->IsReadyRewarded();
    button->set_active(failed_ || !ready);
}

namespace {
const platform::Registration<WithoutVideo> registration{"WithoutVideo", [](auto& t) {
    t.field("_AdsController", &WithoutVideo::_AdsController);
    t.field("button", &WithoutVideo::button);
    t.field("unavailable", &WithoutVideo::unavailable);
    t.field("hint", &WithoutVideo::hint);
}};
}  // namespace
