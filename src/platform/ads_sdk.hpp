#pragma once
// The advert mediation SDK, as far as the app uses it. The SDK reads its own
// identifier and options from its configuration packed with the app; the app
// passes none. Every event reaches subscribers on the UI thread.

#include <optional>
#include <string>

#include "platform/callback_list.hpp"

namespace platform {

enum class AdKind { Banner, Interstitial, Rewarded };

enum class BannerSize { Standard };  // 320 x 50

enum class BannerPosition { TopCenter, BottomCenter };

// The error kind of a banner that failed to load, with a readable name
// ("NoFill", "NetworkError", ...).
struct AdError {
    std::string name;
};

// The metadata of an impression, in the SDK's text form; absent when the SDK
// has none.
using ImpressionData = std::optional<std::string>;

class BannerView {
public:
    virtual ~BannerView() = default;
    virtual void set_position(BannerPosition position) = 0;
    virtual void set_active(bool active) = 0;

    Signal<BannerView&> loaded;
    Signal<BannerView&, const AdError&> failed_to_load;
    Signal<BannerView&> clicked;
};

class MediationManager {
public:
    virtual ~MediationManager() = default;
    virtual BannerView& banner_view(BannerSize size) = 0;
    // Return at once; outcomes arrive as events.
    virtual void load(AdKind kind) = 0;
    virtual void show(AdKind kind) = 0;
    virtual bool is_ready(AdKind kind) = 0;

    Signal<> interstitial_shown;
    Signal<const ImpressionData&> interstitial_opening;
    Signal<const std::string&> interstitial_show_failed;  // the error text
    Signal<> interstitial_clicked;
    Signal<> interstitial_closed;

    Signal<> rewarded_shown;
    Signal<const ImpressionData&> rewarded_opening;
    Signal<const std::string&> rewarded_show_failed;
    Signal<> rewarded_clicked;
    Signal<> rewarded_completed;
    Signal<> rewarded_closed;
};

class ManagerBuilder {
public:
    virtual ~ManagerBuilder() = default;
    virtual ManagerBuilder& add_mediation_extra(const std::string& key, const std::string& value) = 0;
    // Returns the manager at once; the SDK finishes its own start later.
    virtual MediationManager& initialize() = 0;
};

class AdsSdk {
public:
    virtual ~AdsSdk() = default;
    virtual ManagerBuilder& build_manager() = 0;
    virtual void restart_interstitial_interval() = 0;
};

}  // namespace platform
