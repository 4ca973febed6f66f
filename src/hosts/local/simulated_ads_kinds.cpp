#include "hosts/local/simulated_ads_kinds.hpp"

#include <algorithm>
#include <cstdio>

#include "runtime/texts.hpp"

namespace hosts::local {
namespace {

using platform::AdKind;
using runtime::Nanos;
using runtime::to_nanos;
using runtime::to_seconds;

std::string one_decimal(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

}  // namespace

std::string advert_kind_name(AdKind kind) {
    switch (kind) {
        case AdKind::Banner: return "Banner";
        case AdKind::Interstitial: return "Interstitial";
        case AdKind::Rewarded: return "Rewarded";
    }
    return "Advert";
}

// ---- what the kinds share ---------------------------------------------------

AdvertContext::AdvertContext(std::optional<AdsConfig> config, std::string error, runtime::UiQueue& queue,
                             platform::Log& log)
    : config_(std::move(config)), error_(std::move(error)), queue_(queue), log_(log), random_(config_ ? config_->seed : 1) {}

bool AdvertContext::fills(const AdFill& fill) {
    switch (fill.mode) {
        case AdFill::Mode::Always: return true;
        case AdFill::Mode::Never: return false;
        case AdFill::Mode::Ratio: return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < fill.ratio;
    }
    return true;
}

std::string AdvertContext::impression(const char* ad_unit) {
    ++impressions_;
    const bool test = config_->test_mode;
    const double revenue = test ? 0.0 : std::uniform_real_distribution<double>(0.0005, 0.02)(random_);
    char text[256];
    std::snprintf(text, sizeof text,
                  R"({"ad_unit":"%s","impression_id":"imp-%llu","network":"simulated","revenue":%.4f,)"
                  R"("currency":"USD","precision":"%s","test":%s})",
                  ad_unit, static_cast<unsigned long long>(impressions_), revenue, test ? "test" : "estimated",
                  test ? "true" : "false");
    return text;
}

const AdUnitConfig& AdUnit::settings() const {
    const AdsConfig& c = *sdk_.config();
    return kind_ == AdKind::Banner ? c.banner : (kind_ == AdKind::Interstitial ? c.interstitial : c.rewarded);
}

bool AdUnit::usable() const { return sdk_.config() && settings().enabled; }

std::string AdUnit::unusable_reason() const {
    if (!sdk_.config()) return "the advert SDK has no configuration (" + sdk_.error() + ")";
    return advert_kind_name(kind_) + " adverts are switched off in the SDK's configuration";
}

// ---- banner -----------------------------------------------------------------

void BannerAd::set_position(platform::BannerPosition position) {
    std::lock_guard lock(sdk_.jobs.mutex());
    position_ = position;
}

void BannerAd::set_active(bool active) {
    std::lock_guard lock(sdk_.jobs.mutex());
    sdk_.jobs.follow_host();
    active_ = active;
    if (active && refresh_pending_) {
        refresh_pending_ = false;
        load();
    }
}

platform::BannerView& BannerAd::view() {
    sdk_.jobs.follow_host();
    if (!created_) {
        created_ = true;
        load();
    }
    return *this;
}

void BannerAd::load() {
    if (loading_) return;
    SdkJobs& jobs = sdk_.jobs;
    if (!usable()) {
        const std::string name = sdk_.config() ? "AdUnitDisabled" : "NotConfigured";
        jobs.at(jobs.clock(), [this, name] { sdk_.raise([this, name] { failed_to_load.run(*this, platform::AdError{name}); }); });
        return;
    }
    loading_ = true;
    jobs.at(jobs.clock() + to_nanos(settings().load_seconds), [this, &jobs] {
        loading_ = false;
        if (fills()) {
            loaded_ = true;
            sdk_.raise([this] { loaded.run(*this); });
        } else {
            // A refresh without fill keeps the advert already on show.
            sdk_.raise([this] { failed_to_load.run(*this, platform::AdError{"NoFill"}); });
        }
        const double refresh = sdk_.config()->banner_refresh_seconds;
        if (refresh > 0.0) {
            jobs.at(jobs.clock() + to_nanos(refresh), [this] {
                if (active_) {
                    load();
                } else {
                    refresh_pending_ = true;
                }
            });
        }
    });
}

bool BannerAd::click() {
    if (!visible()) return false;
    sdk_.jobs.at(sdk_.jobs.now(), [this] { sdk_.raise([this] { clicked.run(*this); }); });
    return true;
}

std::string BannerAd::status(const StatusTexts& text) const {
    if (!usable()) return text("advert_status_switched_off");
    if (visible()) {
        return text(position_ == platform::BannerPosition::TopCenter ? "advert_status_visible_top"
                                                                     : "advert_status_visible_bottom");
    }
    if (active_) return text("advert_status_waiting");
    return text(loaded_ ? "advert_status_hidden_loaded" : "advert_status_hidden");
}

// ---- full-screen adverts ----------------------------------------------------

void FullScreenAd::load() {
    if (!usable()) {
        const std::string why = unusable_reason();
        sdk_.jobs.at(sdk_.jobs.now(), [this, why] {
            sdk_.log().warning("Ads: cannot load the " + advert_kind_name(kind()) + " advert: " + why);
        });
        return;
    }
    if (stage_ == Stage::Idle) {
        start_load();
    } else if (stage_ == Stage::Showing) {
        reload_after_close_ = true;
    }
}

void FullScreenAd::show() {
    sdk_.jobs.at(sdk_.jobs.now(), [this] { start_show(); });
}

void FullScreenAd::start_load() {
    stage_ = Stage::Loading;
    ready_at_ = sdk_.jobs.clock() + to_nanos(settings().load_seconds);
    const auto generation = ++generation_;
    sdk_.jobs.at(ready_at_, [this, generation] {
        if (generation_ != generation || stage_ != Stage::Loading) return;
        if (fills()) {
            stage_ = Stage::Loaded;
        } else {
            stage_ = Stage::Idle;
            sdk_.log().warning("Ads: no " + advert_kind_name(kind()) + " advert to fill the request (NoFill)");
        }
    });
}

void FullScreenAd::start_show() {
    // Each reason names what stands in the way, so that it reads on after
    // the app's "… failed to show because of ".
    const auto refuse = [this](std::string why) {
        sdk_.raise([this, why = std::move(why)] { events_.show_failed.run(why); });
    };
    if (!sdk_.config()) return refuse("a missing advert configuration (" + sdk_.error() + ")");
    if (!usable()) return refuse(advert_kind_name(kind()) + " adverts being switched off in the SDK's configuration");
    if (sdk_.showing) return refuse("another advert already on the screen");
    if (stage_ == Stage::Loading) return refuse("the advert still loading");
    if (stage_ != Stage::Loaded) {
        if (sdk_.config()->auto_load) start_load();
        return refuse("no advert loaded yet");
    }
    if (auto why = refusal()) return refuse(std::move(*why));
    stage_ = Stage::Showing;
    sdk_.showing = Show{this, sdk_.jobs.clock(), sdk_.next_show_id++};
    const platform::ImpressionData data = sdk_.impression(ad_unit_);
    sdk_.raise([this, data] { events_.opening.run(data); });
    sdk_.raise([this] { events_.shown.run(); });
    shown(*sdk_.showing);
}

void FullScreenAd::click() {
    sdk_.raise([this] { events_.clicked.run(); });
}

void FullScreenAd::close(bool watched) {
    closing(*sdk_.showing, watched);
    sdk_.showing.reset();
    stage_ = Stage::Idle;
    if (sdk_.config()->auto_load || reload_after_close_) {
        reload_after_close_ = false;
        start_load();
    }
}

void FullScreenAd::fill_view(const Show& show, AdvertView& view) const {
    // Whole nanoseconds, so that the number shown and the moment it changes
    // agree exactly.
    const Nanos end = show.started + to_nanos(countdown_seconds());
    const Nanos left = show.completed ? Nanos{0} : std::max(Nanos{0}, end - sdk_.jobs.now());
    constexpr Nanos second = std::chrono::seconds(1);
    view.seconds_left = to_seconds(left);
    view.countdown = static_cast<int>((left + second - Nanos{1}) / second);
    if (view.countdown > 0) view.next_tick = end - (view.countdown - 1) * second;
    view.can_close = closable(left);
    view.completed = show.completed;
}

std::string FullScreenAd::status(const StatusTexts& text) const {
    if (!usable()) return text("advert_status_switched_off");
    switch (stage_) {
        case Stage::Idle: return text("advert_status_not_loaded");
        case Stage::Loading:
            return runtime::fill(text("advert_status_loading"),
                                 {{"seconds", one_decimal(std::max(0.0, to_seconds(ready_at_ - sdk_.jobs.now())))}});
        case Stage::Loaded: return text("advert_status_loaded");
        case Stage::Showing: break;
    }
    return text("advert_status_showing");
}

// ---- interstitial -----------------------------------------------------------

InterstitialAd::InterstitialAd(AdvertContext& sdk, platform::MediationManager& m)
    : FullScreenAd(sdk, AdKind::Interstitial, "interstitial",
                   {m.interstitial_opening, m.interstitial_shown, m.interstitial_show_failed, m.interstitial_clicked,
                    m.interstitial_closed}) {}

std::optional<std::string> InterstitialAd::refusal() const {
    if (!last_shown_) return std::nullopt;
    const Nanos minimum = to_nanos(sdk_.config()->interstitial_interval_seconds);
    const Nanos since = sdk_.jobs.clock() - *last_shown_;
    if (since >= minimum) return std::nullopt;
    return "the minimum time between interstitials (" + one_decimal(to_seconds(minimum - since)) + " s left)";
}

void InterstitialAd::shown(Show& show) { last_shown_ = show.started; }

void InterstitialAd::closing(const Show&, bool) {
    sdk_.raise([this] { events_.closed.run(); });
}

double InterstitialAd::countdown_seconds() const { return sdk_.config()->interstitial_close_after_seconds; }

std::string InterstitialAd::showing_status(const StatusTexts& text, const Show& show) const {
    const double left = countdown_seconds() - to_seconds(sdk_.jobs.now() - show.started);
    return left > 0.0 ? runtime::fill(text("advert_status_interstitial_closable_in"), {{"seconds", one_decimal(left)}})
                      : text("advert_status_interstitial_closable");
}

// ---- rewarded ---------------------------------------------------------------

RewardedAd::RewardedAd(AdvertContext& sdk, platform::MediationManager& m)
    : FullScreenAd(sdk, AdKind::Rewarded, "rewarded",
                   {m.rewarded_opening, m.rewarded_shown, m.rewarded_show_failed, m.rewarded_clicked,
                    m.rewarded_closed}),
      completed_(m.rewarded_completed) {}

void RewardedAd::shown(Show& show) {
    const auto id = show.id;
    sdk_.jobs.at(show.started + to_nanos(countdown_seconds()), [this, id] {
        auto& on_screen = sdk_.showing;
        if (!on_screen || on_screen->id != id || on_screen->completed) return;
        on_screen->completed = true;
        sdk_.raise([this] { completed_.run(); });
    });
}

void RewardedAd::closing(const Show& show, bool watched) {
    if (watched && !show.completed) sdk_.raise([this] { completed_.run(); });
    sdk_.raise([this] { events_.closed.run(); });
}

double RewardedAd::countdown_seconds() const { return sdk_.config()->rewarded_complete_seconds; }

std::string RewardedAd::showing_status(const StatusTexts& text, const Show& show) const {
    if (show.completed) return text("advert_status_rewarded_earned");
    const double left = std::max(0.0, countdown_seconds() - to_seconds(sdk_.jobs.now() - show.started));
    return runtime::fill(text("advert_status_rewarded_in"), {{"seconds", one_decimal(left)}});
}

}  // namespace hosts::local
