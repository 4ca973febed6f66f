#include "ads/AdsController.hpp"

#include "platform/log.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"

namespace Tallowick::Ads {

void AdsController::on_create() { Initialize(); }

void AdsController::Initialize() {
    // The SDK takes its identifier and options from its own packed
    // configuration. The data-processing option goes with an empty value.
    _manager = &platform::ads().build_manager().add_mediation_extra("FB_dp", "").initialize();

    _bannerView = &_manager->banner_view(platform::BannerSize::Standard);
    _bannerView->set_position(platform::BannerPosition::TopCenter);
    _bannerView->loaded.add(this, &AdsController::OnBannerLoaded);
    _bannerView->failed_to_load.add(this, &AdsController::OnBannerFailedToLoad);
    _bannerView->clicked.add(this, &AdsController::OnBannerClicked);

    _manager->interstitial_shown.add(this, &AdsController::OnInterstitialShown);
    _manager->interstitial_opening.add(this, &AdsController::OnInterstitialOpening);
    _manager->interstitial_show_failed.add(this, &AdsController::OnInterstitialShowFailed);
    _manager->interstitial_clicked.add(this, &AdsController::OnInterstitialClicked);
    _manager->interstitial_closed.add(this, &AdsController::OnInterstitialClosed);

    _manager->rewarded_shown.add(this, &AdsController::OnRewardedVideoShown);
    _manager->rewarded_opening.add(this, &AdsController::OnRewardedOpening);
    _manager->rewarded_show_failed.add(this, &AdsController::OnRewardedVideoShowFailed);
    _manager->rewarded_clicked.add(this, &AdsController::OnRewardedVideoClicked);
    _manager->rewarded_completed.add(this, &AdsController::OnRewardedVideoCompleted);
    _manager->rewarded_closed.add(this, &AdsController::OnRewardedVideoClosed);

    subscriptions_.push_back({_manager, _bannerView});
}

void AdsController::on_destroy() {
    // Same order as the subscriptions; the manager and the banner view belong
    // to the SDK and stay as they are.
    for (const auto& [manager, banner] : subscriptions_) {
        banner->loaded.remove(this, &AdsController::OnBannerLoaded);
        banner->failed_to_load.remove(this, &AdsController::OnBannerFailedToLoad);
        banner->clicked.remove(this, &AdsController::OnBannerClicked);

        manager->interstitial_shown.remove(this, &AdsController::OnInterstitialShown);
        manager->interstitial_opening.remove(this, &AdsController::OnInterstitialOpening);
        manager->interstitial_show_failed.remove(this, &AdsController::OnInterstitialShowFailed);
        manager->interstitial_clicked.remove(this, &AdsController::OnInterstitialClicked);
        manager->interstitial_closed.remove(this, &AdsController::OnInterstitialClosed);

        manager->rewarded_shown.remove(this, &AdsController::OnRewardedVideoShown);
        manager->rewarded_opening.remove(this, &AdsController::OnRewardedOpening);
        manager->rewarded_show_failed.remove(this, &AdsController::OnRewardedVideoShowFailed);
        manager->rewarded_clicked.remove(this, &AdsController::OnRewardedVideoClicked);
        manager->rewarded_completed.remove(this, &AdsController::OnRewardedVideoCompleted);
        manager->rewarded_closed.remove(this, &AdsController::OnRewardedVideoClosed);
    }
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
