#pragma once
// The app's single contact with the advert mediation SDK. It builds the
// manager when it is created, logs every advert event and passes seven of them
// on through parameterless callback lists; nothing else in the app holds SDK
// objects.

#include <string>
#include <vector>

#include "platform/ads_sdk.hpp"
#include "platform/callback_list.hpp"
#include "platform/component.hpp"

namespace Tallowick::Ads {

class AdsController : public platform::Component {
public:
    // Owned by the SDK; set once by Initialize and never released here.
    platform::MediationManager* _manager = nullptr;
    platform::BannerView* _bannerView = nullptr;

    platform::CallbackList InterstitialShowFailed;
    platform::CallbackList InterstitialClosed;
    platform::CallbackList InterstitialOpened;
    platform::CallbackList RewardedShown;
    platform::CallbackList RewardedShowFailed;
    platform::CallbackList RewardedCompleted;
    platform::CallbackList RewardedClosed;

    void on_create() override;
    void on_destroy() override;

    void Initialize();

    void ShowBanner();
    void HideBanner();
    bool IsReadyInterstitial();
    void LoadInterstitial();
    void ShowInterstitial();
    void RestartInterstitialInterval();
    bool IsReadyRewarded();
    void LoadRewarded();
    void ShowRewarded();

    // Called by the SDK only.
    void OnBannerLoaded(platform::BannerView& view);
    void OnBannerFailedToLoad(platform::BannerView& view, const platform::AdError& error);
    void OnBannerClicked(platform::BannerView& view);

    void OnInterstitialShown();
    void OnInterstitialOpening(const platform::ImpressionData& data);
    void OnInterstitialShowFailed(const std::string& error);
    void OnInterstitialClicked();
    void OnInterstitialClosed();

    void OnRewardedVideoShown();
    void OnRewardedOpening(const platform::ImpressionData& data);
    void OnRewardedVideoShowFailed(const std::string& error);
    void OnRewardedVideoClicked();
    void OnRewardedVideoCompleted();
    void OnRewardedVideoClosed();

private:
    struct Subscription {
        platform::MediationManager* manager;
        platform::BannerView* banner;
    };
    // One entry per Initialize, so that destruction removes exactly what was
    // added, even if a scene binds Initialize a second time.
    std::vector<Subscription> subscriptions_;
};

}  // namespace Tallowick::Ads
