/*
 * Puts the simulated advert SDK behind one object whose public methods forward to a shared Core.
 * The app's calls arrive through the Builder and then the Manager, the host's through SimulatedAds
 * itself; both end in Core methods that hold the jobs' mutex while they use the three kinds.
 * Showing, clicking and closing a full-screen advert are only queued here, and the SDK's thread
 * does them. A configuration that cannot be read or parsed still gives a working Core, which keeps
 * the reason and reports it. The builder, manager and banner view are handed out by reference and
 * belong to the Core, so they end with it.
 */
#include "hosts/local/simulated_ads.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hosts/local/simulated_ads_kinds.hpp"
#include "platform/errors.hpp"
#include "runtime/texts.hpp"

namespace hosts::local {

using platform::AdKind;

// The SDK as the app and the host see it: the manager and its builder over
// the three kinds. The state is shared by the UI thread (the app's calls, the
// host's controls) and the SDK's own thread (loads, shows, closes), under the
// jobs' mutex. Events are raised on the SDK's thread by posting them to the
// UI queue; they run there without the mutex held, so handlers may call back
// into the SDK.
class SimulatedAds::Core {
public:
    Core(std::optional<AdsConfig> config, std::string error, runtime::UiQueue& queue, platform::Log& log)
        : sdk_(std::move(config), std::move(error), queue, log) {}

    // No job runs once the kinds it reaches start to go.
    ~Core() { sdk_.jobs.stop(); }

    // The manager, the builder and the queued jobs refer back to this very Core, so a copy would
    // be wired to the wrong one.
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    class Manager final : public platform::MediationManager {
    public:
        explicit Manager(Core& core) : core_(core) {}
        // The requested size is ignored. No method here locks, because the Core method it calls
        // takes the mutex, which is not recursive.
        platform::BannerView& banner_view(platform::BannerSize) override { return core_.banner_view(); }
        void load(AdKind kind) override { core_.load(kind); }
        void show(AdKind kind) override { core_.show(kind); }
        bool is_ready(AdKind kind) override { return core_.is_ready(kind); }

    private:
        Core& core_;
    };

    class Builder final : public platform::ManagerBuilder {
    public:
        explicit Builder(Core& core) : core_(core) {}
        platform::ManagerBuilder& add_mediation_extra(const std::string& key, const std::string& value) override {
            // A repeated key keeps the last value. The lock matches the one in extras(), which
            // copies the map.
            std::lock_guard lock(core_.sdk_.jobs.mutex());
            core_.extras_[key] = value;
            return *this;
        }
        platform::MediationManager& initialize() override { return core_.initialize(); }

    private:
        Core& core_;
    };

private:
    AdvertContext sdk_;  // first: the kinds use it

public:
    // Declared ahead of the full-screen kinds, which bind references to the manager's signals when
    // they are constructed.
    Manager manager{*this};
    Builder builder{*this};

    // --- UI thread ---------------------------------------------------------

    platform::MediationManager& initialize() {
        // Every call returns the same manager; only the first writes the log line. Without a
        // configuration it logs nothing, since the reason was logged at construction.
        std::lock_guard lock(sdk_.jobs.mutex());
        if (!initialized_) {
            initialized_ = true;
            if (const auto& config = sdk_.config()) {
                sdk_.log().info("Ads: mediation started for app key " + config->app_key +
                                (config->test_mode ? ", test mode" : ""));
            }
        }
        return manager;
    }

    platform::BannerView& banner_view() {
        std::lock_guard lock(sdk_.jobs.mutex());
        return banner_.view();
    }

    void load(AdKind kind) {
        std::lock_guard lock(sdk_.jobs.mutex());
        // The load time has to count from the host's clock, not from the last job done. If that
        // job was due at 2 s and the host is now at 5 s, a one-second load must be ready at 6 s,
        // not 3 s.
        sdk_.jobs.follow_host();
        if (kind == AdKind::Banner) return banner_.load();
        full_screen(kind).load();
    }

    void show(AdKind kind) {
        std::lock_guard lock(sdk_.jobs.mutex());
        // A banner only becomes active here, at once. A full-screen show is queued, and its
        // refusals are decided when that job runs.
        if (kind == AdKind::Banner) return banner_.show();
        full_screen(kind).show();
    }

    bool is_ready(AdKind kind) {
        std::lock_guard lock(sdk_.jobs.mutex());
        if (kind == AdKind::Banner) return banner_.is_ready();
        return full_screen(kind).is_ready();
    }

    void restart_interval() {
        std::lock_guard lock(sdk_.jobs.mutex());
        interstitial_.restart_interval();
    }

    bool finish(bool watched) {
        std::lock_guard lock(sdk_.jobs.mutex());
        // The close itself is queued, so `closing` marks the show straight away: a second watch()
        // or close() before the job has run returns false instead of queuing another close.
        if (!sdk_.showing || sdk_.showing->closing) return false;
        sdk_.showing->closing = true;
        on_screen(sdk_.showing->id, [watched](FullScreenAd& ad) { ad.close(watched); });
        return true;
    }

    bool click() {
        std::lock_guard lock(sdk_.jobs.mutex());
        // A full-screen advert takes the click even when a banner is visible too; the banner gets
        // it only when nothing is showing.
        if (sdk_.showing) {
            on_screen(sdk_.showing->id, [](FullScreenAd& ad) { ad.click(); });
            return true;
        }
        return banner_.click();
    }

    // Neither call takes the mutex here, because SdkJobs locks it itself and a second lock on the
    // same thread would deadlock.
    void update(runtime::Nanos now) { sdk_.jobs.update(now); }
    std::optional<runtime::Nanos> next_due() const { return sdk_.jobs.next_due(); }

    AdvertView view() const {
        std::lock_guard lock(sdk_.jobs.mutex());
        AdvertView v;
        v.banner_visible = banner_.visible();
        v.banner_position = banner_.position();
        // Without a configuration the view reports test mode, the same as the default in
        // AdvertView.
        v.test_mode = !sdk_.config() || sdk_.config()->test_mode;
        if (sdk_.showing) {
            v.showing = sdk_.showing->ad->kind();
            sdk_.showing->ad->fill_view(*sdk_.showing, v);
        }
        return v;
    }

    std::string status(const StatusTexts& text) const {
        // `text` is called with the mutex held, so it must not call back into the SDK.
        std::lock_guard lock(sdk_.jobs.mutex());
        if (!sdk_.config()) return runtime::fill(text("advert_status_off"), {{"reason", sdk_.error()}});
        const std::string showing =
            sdk_.showing ? sdk_.showing->ad->showing_status(text, *sdk_.showing) : text("advert_status_nothing");
        const std::string banner = banner_.status(text);
        const std::string interstitial = interstitial_.status(text);
        const std::string rewarded = rewarded_.status(text);
        return runtime::fill(text("advert_status"), {{"showing", showing},
                                                     {"interstitial", interstitial},
                                                     {"rewarded", rewarded},
                                                     {"banner", banner}});
    }

    std::map<std::string, std::string> extras() const {
        std::lock_guard lock(sdk_.jobs.mutex());
        return extras_;
    }

    // Read without the mutex: the configuration and the error are set at construction and do not
    // change afterwards.
    const std::optional<AdsConfig>& config() const { return sdk_.config(); }
    const std::string& error() const { return sdk_.error(); }

private:
    FullScreenAd& full_screen(AdKind kind) {
        // Any kind but Interstitial ends up as the rewarded advert, so callers deal with Banner
        // first. The cast gives both branches the common base type.
        return kind == AdKind::Interstitial ? static_cast<FullScreenAd&>(interstitial_) : rewarded_;
    }

    // Does `act` on the SDK's thread to the show `id`, if it is still on screen
    // by then.
    template <class Act>
    void on_screen(std::uint64_t id, Act act) {
        // The show can end before the job runs, and another can begin. Comparing ids keeps an
        // action meant for show 3 from reaching show 4.
        sdk_.jobs.at(sdk_.jobs.now(), [this, id, act] {
            if (sdk_.showing && sdk_.showing->id == id) act(*sdk_.showing->ad);
        });
    }

    BannerAd banner_{sdk_};
    InterstitialAd interstitial_{sdk_, manager};
    RewardedAd rewarded_{sdk_, manager};

    std::map<std::string, std::string> extras_;
    bool initialized_ = false;
};

namespace {

// Gives either a configuration and an empty error, or no configuration and the reason. Nothing is
// thrown for an unreadable file or for a platform::Error from the parser.
std::pair<std::optional<AdsConfig>, std::string> read_config(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return {std::nullopt, "Cannot read " + path.string() + ": " + std::strerror(errno)};
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    // fread returns 0 at the end of the file and on failure alike, so ferror tells them apart. The
    // errno value is kept before fclose, which may change it.
    const bool failed = std::ferror(f) != 0;
    const int error = errno;
    std::fclose(f);
    if (failed) return {std::nullopt, "Cannot read " + path.string() + ": " + std::strerror(error)};
    try {
        return {parse_ads_config(text, path.string()), {}};
    } catch (const platform::Error& e) {
        return {std::nullopt, e.what()};
    }
}

}  // namespace

SimulatedAds::SimulatedAds(const std::filesystem::path& config_path, runtime::UiQueue& queue, platform::Log& log) {
    auto [config, error] = read_config(config_path);
    // Logged before the next line moves `error` into the Core.
    if (!config) log.error("Ads: adverts are off: " + error);
    core_ = std::make_shared<Core>(std::move(config), std::move(error), queue, log);
}

// Releasing the Core runs its destructor, which joins the SDK's thread before the adverts are
// destroyed.
SimulatedAds::~SimulatedAds() = default;

platform::ManagerBuilder& SimulatedAds::build_manager() { return core_->builder; }
void SimulatedAds::restart_interstitial_interval() { core_->restart_interval(); }
void SimulatedAds::update(runtime::Nanos now) { core_->update(now); }
std::optional<runtime::Nanos> SimulatedAds::next_due() const { return core_->next_due(); }
std::string SimulatedAds::status(const StatusTexts& text) const { return core_->status(text); }
AdvertView SimulatedAds::view() const { return core_->view(); }
bool SimulatedAds::watch() { return core_->finish(true); }
bool SimulatedAds::close() { return core_->finish(false); }
bool SimulatedAds::click() { return core_->click(); }
bool SimulatedAds::configured() const { return core_->config().has_value(); }
const std::string& SimulatedAds::configuration_error() const { return core_->error(); }
std::map<std::string, std::string> SimulatedAds::mediation_extras() const { return core_->extras(); }

}  // namespace hosts::local
