#pragma once
// A simulated advert mediation SDK with the behaviour of a real one. It reads
// its own configuration from the packed assets (ads/mediation.json), loads
// adverts on its own thread after the configured load time, refuses to show
// what is not loaded or an interstitial inside the minimum interval, plays a
// shown advert until the host closes it, and hands every event to the app on
// the UI thread through the runtime's queue.
//
// Its clock is the host's: update(now), called on the UI thread before each
// frame, moves it on and waits until the SDK's thread has raised every event
// due by then, so a frame at the same virtual time always sees the same
// events.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ads_sdk.hpp"
#include "platform/log.hpp"
#include "runtime/engine.hpp"
#include "runtime/ui_queue.hpp"

namespace hosts::local {

struct AdFill {
    enum class Mode { Always, Never, Ratio } mode = Mode::Always;
    double ratio = 1.0;  // for Mode::Ratio: the share of loads that fill
};

struct AdUnitConfig {
    bool enabled = true;
    double load_seconds = 1.0;
    AdFill fill;
};

struct AdsConfig {
    std::string app_key;
    bool test_mode = true;
    // Auto: a full-screen kind loads again by itself when its advert closes.
    bool auto_load = false;
    std::uint64_t seed = 1;
    AdUnitConfig banner;
    AdUnitConfig interstitial;
    AdUnitConfig rewarded;
    double banner_refresh_seconds = 60.0;  // 0: no refresh
    double interstitial_interval_seconds = 30.0;
    double interstitial_close_after_seconds = 5.0;
    double rewarded_complete_seconds = 15.0;
};

// Raises platform::Error naming `name`, the setting and what is wrong.
AdsConfig parse_ads_config(std::string_view json, const std::string& name);

// What the desktop host draws.
struct AdvertView {
    bool banner_visible = false;
    platform::BannerPosition banner_position = platform::BannerPosition::TopCenter;
    int banner_width = 320;
    int banner_height = 50;
    std::optional<platform::AdKind> showing;  // a full-screen advert on screen
    // Seconds until an interstitial may be closed, or until a rewarded advert
    // has played long enough to count as completed.
    double seconds_left = 0.0;
    // The same, in whole seconds rounded up (what a countdown shows), and
    // when that number next goes down, on the host's clock: a host that
    // sleeps between frames wakes then, whether or not anything else happens.
    int countdown = 0;
    std::optional<runtime::Nanos> next_tick;
    bool can_close = false;
    bool completed = false;  // the rewarded advert on screen has paid out
    bool test_mode = true;
};

class SimulatedAds final : public platform::AdsSdk {
public:
    // A missing or malformed configuration is logged as an error at once; the
    // SDK then has no adverts and every show fails, giving that reason.
    SimulatedAds(const std::filesystem::path& config_path, runtime::UiQueue& queue, platform::Log& log);
    ~SimulatedAds() override;
    SimulatedAds(const SimulatedAds&) = delete;
    SimulatedAds& operator=(const SimulatedAds&) = delete;

    platform::ManagerBuilder& build_manager() override;
    void restart_interstitial_interval() override;

    // Host side, UI thread.
    void update(runtime::Nanos now);
    std::optional<runtime::Nanos> next_due() const;
    // One line for the console's `advert`: what is showing, loaded, loading,
    // in the words `text` gives for the text tables' keys.
    using StatusTexts = std::function<std::string(std::string_view key)>;
    std::string status(const StatusTexts& text) const;
    AdvertView view() const;
    // The advert on screen plays to its end (a rewarded one completes), then
    // closes. False when no full-screen advert is showing.
    bool watch();
    // The advert on screen closes now. False when none is showing.
    bool close();
    // Clicks the full-screen advert on screen, else the visible banner.
    bool click();

    bool configured() const;
    const std::string& configuration_error() const;
    std::map<std::string, std::string> mediation_extras() const;

    class Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace hosts::local
