#include "ads/AdsController.hpp"

#include "platform/log.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"

namespace Tallowick::Ads {

namespace {

// Every SDK event the controller hears, with its handler, in the order they
// are added: Initialize adds them all, and destruction removes exactly these.
template <class Visit>
void each_handler(platform::MediationManager& manager, platform::BannerView& banner, Visit visit) {
    visit(banner.loaded, &AdsController::OnBannerLoaded);
    visit(banner.failed_to_load, &AdsController::OnBannerFailedToLoad);
    visit(banner.clicked, &AdsController::OnBannerClicked);

    visit(manager.interstitial_shown, &AdsController::OnInterstitialShown);
    visit(manager.interstitial_opening, &AdsController::OnInterstitialOpening);
    visit(manager.interstitial_show_failed, &AdsController::OnInterstitialShowFailed);
    visit(manager.interstitial_clicked, &AdsController::OnInterstitialClicked);
    visit(manager.interstitial_closed, &AdsController::OnInterstitialClosed);

    visit(manager.rewarded_shown, &AdsController::OnRewardedVideoShown);
    visit(manager.rewarded_opening, &AdsController::OnRewardedOpening);
    visit(manager.rewarded_show_failed, &AdsController::OnRewardedVideoShowFailed);
    visit(manager.rewarded_clicked, &AdsController::OnRewardedVideoClicked);
    visit(manager.rewarded_completed, &AdsController::OnRewardedVideoCompleted);
    visit(manager.rewarded_closed, &AdsController::OnRewardedVideoClosed);
}

}  // namespace

void AdsController::on_create() { Initialize(); }

void AdsController::Initialize() {
    // The SDK takes its identifier and options from its own packed
    // configuration. The data-processing option goes with an empty value.
    _manager = &platform::ads().build_manager().add_mediation_extra("FB_dp", "").initialize();

    _bannerView = &_manager->banner_view(platform::BannerSize::Standard);
    _bannerView->set_position(platform::BannerPosition::TopCenter);
    each_handler(*_manager, *_bannerView, [this](auto& event, auto handler) { event.add(this, handler); });
    subscriptions_.push_back({_manager, _bannerView});
}

void AdsController::on_destroy() {
    // Same order as the subscriptions; the manager and the banner view belong
    // to the SDK and stay as they are.
    for (const auto& [manager, banner] : subscriptions_)
        each_handler(*manager, *banner, [this](auto& event, auto handler) { event.remove(this, handler); });
    subscriptions_.clear();
}

// Plain forwarding: no readiness checks, no state, no logging of our own.
// Before Initialize there is no SDK object to ask, so a call does nothing.
void AdsController::ShowBanner() {
    if (_bannerView != nullptr) _bannerView->set_active(true);
}
void AdsController::HideBanner() {
    if (_bannerView != nullptr) _bannerView->set_active(false);
}
bool AdsController::IsReadyInterstitial() {
    return _manager != nullptr && _manager->is_ready(platform::AdKind::Interstitial);
}
void AdsController::LoadInterstitial() {
    if (_manager != nullptr) _manager->load(platform::AdKind::Interstitial);
}
void AdsController::ShowInterstitial() {
    if (_manager != nullptr) _manager->show(platform::AdKind::Interstitial);
}
void AdsController::RestartInterstitialInterval() { platform::ads().restart_interstitial_interval(); }
bool AdsController::IsReadyRewarded() { return _manager != nullptr && _manager->is_ready(platform::AdKind::Rewarded); }
void AdsController::LoadRewarded() {
    if (_manager != nullptr) _manager->load(platform::AdKind::Rewarded);
}
void AdsController::ShowRewarded() {
    if (_manager != nullptr) _manager->show(platform::AdKind::Rewarded);
}

void AdsController::OnBannerLoaded(platform::BannerView& /*view*/) { platform::log().info("Banner is loaded"); }

void AdsController::OnBannerFailedToLoad(platform::BannerView& /*view*/, const platform::AdError& error) {
    platform::log().warning("Banner is failed to load because of " + error.name);
}

void AdsController::OnBannerClicked(platform::BannerView& /*view*/) { platform::log().info("Banner is being clicked"); }

void AdsController::OnInterstitialShown() { platform::log().info("Interstitial is shown"); }

void AdsController::OnInterstitialOpening(const platform::ImpressionData& data) {
    platform::log().info("Interstitial ad is " + data.value_or(""));
    InterstitialOpened.run();
}

void AdsController::OnInterstitialShowFailed(const std::string& error) {
    platform::log().warning("Interstitial is failed to show because of " + error);
    InterstitialShowFailed.run();
}

void AdsController::OnInterstitialClicked() { platform::log().info("Interstitial is being clicked"); }

void AdsController::OnInterstitialClosed() {
    platform::log().info("Interstitial is being closed");
    InterstitialClosed.run();
}

void AdsController::OnRewardedVideoShown() {
    platform::log().info("Rewarded is shown");
    RewardedShown.run();
}

void AdsController::OnRewardedOpening(const platform::ImpressionData& data) {
    platform::log().info("Rewarded ad is " + data.value_or(""));
}

void AdsController::OnRewardedVideoShowFailed(const std::string& error) {
    platform::log().warning("Rewarded is failed to show because of " + error);
    RewardedShowFailed.run();
}

void AdsController::OnRewardedVideoClicked() { platform::log().info("Rewarded is being clicked"); }

void AdsController::OnRewardedVideoCompleted() {
    platform::log().info("Rewarded is completed");
    RewardedCompleted.run();
}

// Rewards are granted here, on close, whether or not the advert was watched
// to the end.
void AdsController::OnRewardedVideoClosed() {
    platform::log().info("Rewarded is closed");
    RewardedClosed.run();
}

namespace {

// The SDK's event handlers are not offered to scenes: a button that could
// raise "rewarded closed" would hand out the paid actions without an advert.
const platform::Registration<AdsController> registration{"AdsController", [](auto& t) {
    t.operation("Initialize", &AdsController::Initialize);
    t.operation("ShowBanner", &AdsController::ShowBanner);
    t.operation("HideBanner", &AdsController::HideBanner);
    t.operation("IsReadyInterstitial", &AdsController::IsReadyInterstitial);
    t.operation("LoadInterstitial", &AdsController::LoadInterstitial);
    t.operation("ShowInterstitial", &AdsController::ShowInterstitial);
    t.operation("RestartInterstitialInterval", &AdsController::RestartInterstitialInterval);
    t.operation("IsReadyRewarded", &AdsController::IsReadyRewarded);
    t.operation("LoadRewarded", &AdsController::LoadRewarded);
    t.operation("ShowRewarded", &AdsController::ShowRewarded);
}};

}  // namespace

}  // namespace Tallowick::Ads
