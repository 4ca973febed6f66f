#pragma once
// The simulated SDK's advert kinds: the banner, and the two full-screen kinds
// (interstitial, rewarded) that share one screen, one load-and-show cycle and
// one countdown. Each kind keeps its own state; what they all share (the
// configuration, the SDK's thread, the events to the app, the random draws)
// is an AdvertContext. Everything here runs with the jobs' mutex held, but
// for the banner's own BannerView calls, which take it.

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "hosts/local/simulated_ads.hpp"
#include "hosts/local/simulated_ads_jobs.hpp"
#include "platform/ads_sdk.hpp"
#include "platform/log.hpp"
#include "runtime/ui_queue.hpp"

namespace hosts::local {

// "Banner", "Interstitial", "Rewarded": the kind as the SDK's log and
// journals name it.
std::string advert_kind_name(platform::AdKind kind);

class FullScreenAd;

// The full-screen advert on screen; one at a time, of either kind.
struct Show {
    FullScreenAd* ad;
    runtime::Nanos started;
    std::uint64_t id;
    bool completed = false;  // a rewarded advert that has paid out
    bool closing = false;
};

class AdvertContext {
public:
    // No configuration: adverts are off, for the reason `error` gives.
    AdvertContext(std::optional<AdsConfig> config, std::string error, runtime::UiQueue& queue, platform::Log& log);

    const std::optional<AdsConfig>& config() const { return config_; }
    const std::string& error() const { return error_; }
    platform::Log& log() { return log_; }

    // Hands an event to the app: it runs on the UI thread at its next frame,
    // unless the SDK has gone by then.
    template <class F>
    void raise(F&& event) {
        std::weak_ptr<int> alive = alive_;
        queue_.post([alive, event = std::forward<F>(event)] {
            if (!alive.expired()) event();
        });
    }

    // Whether a load finds an advert, as the unit's fill setting says.
    bool fills(const AdFill& fill);
    // The impression data of a show of `ad_unit` ("interstitial", "rewarded").
    std::string impression(const char* ad_unit);

    SdkJobs jobs;
    std::optional<Show> showing;
    std::uint64_t next_show_id = 1;

private:
    std::optional<AdsConfig> config_;
    std::string error_;
    runtime::UiQueue& queue_;
    platform::Log& log_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::mt19937_64 random_;  // one for every kind, so a seed gives one sequence
    std::uint64_t impressions_ = 0;
};

using StatusTexts = SimulatedAds::StatusTexts;

// What every kind has: its settings, whether it may be used, its fill.
class AdUnit {
public:
    platform::AdKind kind() const { return kind_; }
    bool usable() const;
    std::string unusable_reason() const;

protected:
    AdUnit(AdvertContext& sdk, platform::AdKind kind) : sdk_(sdk), kind_(kind) {}
    ~AdUnit() = default;
    const AdUnitConfig& settings() const;
    bool fills() { return sdk_.fills(settings().fill); }

    AdvertContext& sdk_;

private:
    platform::AdKind kind_;
};

class BannerAd final : public AdUnit, public platform::BannerView {
public:
    explicit BannerAd(AdvertContext& sdk) : AdUnit(sdk, platform::AdKind::Banner) {}

    // platform::BannerView: the app's calls, which take the mutex.
    void set_position(platform::BannerPosition position) override;
    void set_active(bool active) override;

    // The app asks for the view: the first time, it starts loading.
    BannerView& view();
    void load();
    void show() { active_ = true; }
    bool is_ready() const { return loaded_; }
    bool visible() const { return active_ && loaded_; }
    platform::BannerPosition position() const { return position_; }
    // False when the banner is hidden or has nothing to click.
    bool click();
    std::string status(const StatusTexts& text) const;

private:
    bool created_ = false;
    bool active_ = false;
    bool loaded_ = false;
    bool loading_ = false;
    bool refresh_pending_ = false;
    platform::BannerPosition position_ = platform::BannerPosition::TopCenter;
};

// The events of one full-screen kind, as the manager carries them.
struct FullScreenEvents {
    platform::Signal<const platform::ImpressionData&>& opening;
    platform::Signal<>& shown;
    platform::Signal<const std::string&>& show_failed;
    platform::Signal<>& clicked;
    platform::Signal<>& closed;
};

class FullScreenAd : public AdUnit {
public:
    void load();
    void show();
    bool is_ready() const { return stage_ == Stage::Loaded; }
    // Raises the click of the show on screen.
    void click();
    // Ends the show on screen; `watched`: played to its end.
    void close(bool watched);
    // The countdown of `show` on screen, at the host's time.
    void fill_view(const Show& show, AdvertView& view) const;
    // What the status line says of this kind, and of `show` when it is on
    // screen.
    std::string status(const StatusTexts& text) const;
    virtual std::string showing_status(const StatusTexts& text, const Show& show) const = 0;

protected:
    FullScreenAd(AdvertContext& sdk, platform::AdKind kind, const char* ad_unit, FullScreenEvents events)
        : AdUnit(sdk, kind), events_(events), ad_unit_(ad_unit) {}
    ~FullScreenAd() = default;

    // What stops a loaded advert from showing now, if anything.
    virtual std::optional<std::string> refusal() const { return std::nullopt; }
    virtual void shown(Show& show) = 0;
    virtual void closing(const Show& show, bool watched) = 0;
    // How long the countdown on screen runs, and whether the advert may be
    // closed with `left` of it to go.
    virtual double countdown_seconds() const = 0;
    virtual bool closable(runtime::Nanos left) const = 0;

    const FullScreenEvents events_;

private:
    enum class Stage { Idle, Loading, Loaded, Showing };
    void start_load();
    void start_show();

    const char* ad_unit_;
    Stage stage_ = Stage::Idle;
    runtime::Nanos ready_at_{0};
    std::uint64_t generation_ = 0;
    bool reload_after_close_ = false;
};

class InterstitialAd final : public FullScreenAd {
public:
    InterstitialAd(AdvertContext& sdk, platform::MediationManager& m);
    // The minimum interval counts from now, as after a show.
    void restart_interval() { last_shown_ = sdk_.jobs.now(); }
    std::string showing_status(const StatusTexts& text, const Show& show) const override;

private:
    std::optional<std::string> refusal() const override;
    void shown(Show& show) override;
    void closing(const Show& show, bool watched) override;
    double countdown_seconds() const override;
    bool closable(runtime::Nanos left) const override { return left <= runtime::Nanos{0}; }

    std::optional<runtime::Nanos> last_shown_;
};

class RewardedAd final : public FullScreenAd {
public:
    RewardedAd(AdvertContext& sdk, platform::MediationManager& m);
    std::string showing_status(const StatusTexts& text, const Show& show) const override;

private:
    void shown(Show& show) override;
    void closing(const Show& show, bool watched) override;
    double countdown_seconds() const override;
    // Closing early is allowed: it forfeits the reward.
    bool closable(runtime::Nanos) const override { return true; }

    platform::Signal<>& completed_;
};

}  // namespace hosts::local
