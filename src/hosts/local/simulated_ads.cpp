#include "hosts/local/simulated_ads.hpp"

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <queue>
#include <random>
#include <thread>
#include <vector>

#include "platform/errors.hpp"
#include "runtime/texts.hpp"

namespace hosts::local {
namespace {

using platform::AdKind;
using runtime::Nanos;

Nanos to_nanos(double seconds) { return Nanos{std::llround(seconds * 1e9)}; }
double to_seconds(Nanos n) { return static_cast<double>(n.count()) / 1e9; }

const char* name_of(AdKind kind) {
    switch (kind) {
        case AdKind::Banner: return "Banner";
        case AdKind::Interstitial: return "Interstitial";
        case AdKind::Rewarded: return "Rewarded";
    }
    return "Advert";
}

std::string one_decimal(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

}  // namespace

// The SDK's state, shared by the UI thread (the app's calls, the host's
// controls) and the SDK's own thread (loads, shows, closes), under one mutex.
// Events are raised on the SDK's thread by posting them to the UI queue; they
// run there without the mutex held, so handlers may call back into the SDK.
class SimulatedAds::Core {
public:
    Core(std::optional<AdsConfig> config, std::string error, runtime::UiQueue& queue, platform::Log& log)
        : config_(std::move(config)),
          error_(std::move(error)),
          queue_(queue),
          log_(log),
          random_(config_ ? config_->seed : 1) {
        thread_ = std::thread([this] { run(); });
    }

    ~Core() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        work_.notify_all();
        thread_.join();
    }

    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    class Banner final : public platform::BannerView {
    public:
        explicit Banner(Core& core) : core_(core) {}
        void set_position(platform::BannerPosition position) override {
            std::lock_guard lock(core_.mutex_);
            core_.banner_position_ = position;
        }
        void set_active(bool active) override { core_.set_banner_active(active); }

    private:
        Core& core_;
    };

    class Manager final : public platform::MediationManager {
    public:
        explicit Manager(Core& core) : core_(core) {}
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
            std::lock_guard lock(core_.mutex_);
            core_.extras_[key] = value;
            return *this;
        }
        platform::MediationManager& initialize() override { return core_.initialize(); }

    private:
        Core& core_;
    };

    Banner banner{*this};
    Manager manager{*this};
    Builder builder{*this};

    // --- UI thread ---------------------------------------------------------

    platform::MediationManager& initialize() {
        std::lock_guard lock(mutex_);
        if (!initialized_) {
            initialized_ = true;
            if (config_) {
                log_.info("Ads: mediation started for app key " + config_->app_key +
                          (config_->test_mode ? ", test mode" : ""));
            }
        }
        return manager;
    }

    platform::BannerView& banner_view() {
        std::lock_guard lock(mutex_);
        clock_ = now_;
        if (!banner_created_) {
            banner_created_ = true;
            load_banner();
        }
        return banner;
    }

    void set_banner_active(bool active) {
        std::lock_guard lock(mutex_);
        clock_ = now_;
        banner_active_ = active;
        if (active && banner_refresh_pending_) {
            banner_refresh_pending_ = false;
            load_banner();
        }
    }

    void load(AdKind kind) {
        std::lock_guard lock(mutex_);
        clock_ = now_;
        if (kind == AdKind::Banner) {
            load_banner();
            return;
        }
        if (!usable(kind)) {
            const std::string why = unusable_reason(kind);
            at(now_, [this, kind, why] { log_.warning(std::string("Ads: cannot load the ") + name_of(kind) + " advert: " + why); });
            return;
        }
        Unit& u = unit(kind);
        if (u.stage == Stage::Idle) {
            start_load(kind);
        } else if (u.stage == Stage::Showing) {
            u.reload_after_close = true;
        }
    }

    void show(AdKind kind) {
        std::lock_guard lock(mutex_);
        if (kind == AdKind::Banner) {
            banner_active_ = true;
            return;
        }
        at(now_, [this, kind] { start_show(kind); });
    }

    bool is_ready(AdKind kind) {
        std::lock_guard lock(mutex_);
        if (kind == AdKind::Banner) return banner_loaded_;
        return unit(kind).stage == Stage::Loaded;
    }

    void restart_interval() {
        std::lock_guard lock(mutex_);
        last_interstitial_ = now_;
    }

    bool finish(bool watched) {
        std::lock_guard lock(mutex_);
        if (!showing_ || showing_->closing) return false;
        showing_->closing = true;
        const auto id = showing_->id;
        at(now_, [this, id, watched] { close_show(id, watched); });
        return true;
    }

    bool click() {
        std::lock_guard lock(mutex_);
        if (showing_) {
            const auto id = showing_->id;
            at(now_, [this, id] {
                if (!showing_ || showing_->id != id) return;
                const AdKind kind = showing_->kind;
                raise([this, kind] {
                    (kind == AdKind::Interstitial ? manager.interstitial_clicked : manager.rewarded_clicked).run();
                });
            });
            return true;
        }
        if (banner_active_ && banner_loaded_) {
            at(now_, [this] { raise([this] { banner.clicked.run(banner); }); });
            return true;
        }
        return false;
    }

    // Moves the SDK's clock on and waits until everything due has been done.
    void update(Nanos now) {
        std::unique_lock lock(mutex_);
        if (now > now_) now_ = now;
        work_.notify_all();
        idle_.wait(lock, [&] { return jobs_.empty() || jobs_.top().due > now_; });
    }

    std::optional<Nanos> next_due() const {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) return std::nullopt;
        return jobs_.top().due;
    }

    AdvertView view() const {
        std::lock_guard lock(mutex_);
        AdvertView v;
        v.banner_visible = banner_active_ && banner_loaded_;
        v.banner_position = banner_position_;
        v.test_mode = !config_ || config_->test_mode;
        if (showing_) {
            v.showing = showing_->kind;
            const bool interstitial = showing_->kind == AdKind::Interstitial;
            // Whole nanoseconds, so that the number shown and the moment it
            // changes agree exactly.
            const Nanos end = showing_->started + to_nanos(interstitial ? config_->interstitial_close_after_seconds
                                                                        : config_->rewarded_complete_seconds);
            const Nanos left = showing_->completed ? Nanos{0} : std::max(Nanos{0}, end - now_);
            constexpr Nanos second = std::chrono::seconds(1);
            v.seconds_left = to_seconds(left);
            v.countdown = static_cast<int>((left + second - Nanos{1}) / second);
            if (v.countdown > 0) v.next_tick = end - (v.countdown - 1) * second;
            v.can_close = interstitial ? left <= Nanos{0} : true;  // closing a rewarded one early forfeits the reward
            v.completed = !interstitial && showing_->completed;
        }
        return v;
    }

    std::string status(const StatusTexts& text) const {
        std::lock_guard lock(mutex_);
        if (!config_) return runtime::fill(text("advert_status_off"), {{"reason", error_}});
        std::string showing;
        if (!showing_) {
            showing = text("advert_status_nothing");
        } else {
            const double played = to_seconds(now_ - showing_->started);
            if (showing_->kind == AdKind::Rewarded) {
                const double left = std::max(0.0, config_->rewarded_complete_seconds - played);
                showing = showing_->completed
                              ? text("advert_status_rewarded_earned")
                              : runtime::fill(text("advert_status_rewarded_in"), {{"seconds", one_decimal(left)}});
            } else {
                const double left = config_->interstitial_close_after_seconds - played;
                showing = left > 0.0 ? runtime::fill(text("advert_status_interstitial_closable_in"),
                                                     {{"seconds", one_decimal(left)}})
                                     : text("advert_status_interstitial_closable");
            }
        }
        const auto unit_state = [&](AdKind kind) -> std::string {
            const Unit& u = unit(kind);
            if (!usable(kind)) return text("advert_status_switched_off");
            switch (u.stage) {
                case Stage::Idle: return text("advert_status_not_loaded");
                case Stage::Loading:
                    return runtime::fill(text("advert_status_loading"),
                                         {{"seconds", one_decimal(std::max(0.0, to_seconds(u.ready_at - now_)))}});
                case Stage::Loaded: return text("advert_status_loaded");
                default: return text("advert_status_showing");
            }
        };
        std::string banner_state;
        if (!usable(AdKind::Banner)) {
            banner_state = text("advert_status_switched_off");
        } else if (banner_active_ && banner_loaded_) {
            banner_state = text(banner_position_ == platform::BannerPosition::TopCenter ? "advert_status_visible_top"
                                                                                  : "advert_status_visible_bottom");
        } else if (banner_active_) {
            banner_state = text("advert_status_waiting");
        } else {
            banner_state = text(banner_loaded_ ? "advert_status_hidden_loaded" : "advert_status_hidden");
        }
        const std::string interstitial = unit_state(AdKind::Interstitial);
        const std::string rewarded = unit_state(AdKind::Rewarded);
        return runtime::fill(text("advert_status"), {{"showing", showing},
                                                     {"interstitial", interstitial},
                                                     {"rewarded", rewarded},
                                                     {"banner", banner_state}});
    }

    std::map<std::string, std::string> extras() const {
        std::lock_guard lock(mutex_);
        return extras_;
    }

    const std::optional<AdsConfig>& config() const { return config_; }
    const std::string& error() const { return error_; }

private:
    enum class Stage { Idle, Loading, Loaded, Showing };
    struct Unit {
        Stage stage = Stage::Idle;
        Nanos ready_at{0};
        std::uint64_t generation = 0;
        bool reload_after_close = false;
    };
    struct Show {
        AdKind kind;
        Nanos started;
        std::uint64_t id;
        bool completed = false;
        bool closing = false;
    };
    struct Job {
        Nanos due;
        std::uint64_t order;
        std::function<void()> run;
    };
    struct Later {
        bool operator()(const Job& a, const Job& b) const { return a.due != b.due ? a.due > b.due : a.order > b.order; }
    };

    // Everything below runs with mutex_ held.

    Unit& unit(AdKind kind) { return kind == AdKind::Interstitial ? interstitial_ : rewarded_; }
    const Unit& unit(AdKind kind) const { return kind == AdKind::Interstitial ? interstitial_ : rewarded_; }

    const AdUnitConfig& settings(AdKind kind) const {
        return kind == AdKind::Banner ? config_->banner
                                      : (kind == AdKind::Interstitial ? config_->interstitial : config_->rewarded);
    }
    bool usable(AdKind kind) const { return config_ && settings(kind).enabled; }
    std::string unusable_reason(AdKind kind) const {
        if (!config_) return "the advert SDK has no configuration (" + error_ + ")";
        return std::string(name_of(kind)) + " adverts are switched off in the SDK's configuration";
    }

    void at(Nanos due, std::function<void()> run) {
        jobs_.push(Job{due, order_++, std::move(run)});
        work_.notify_all();
    }

    // Hands an event to the app: it runs on the UI thread at its next frame.
    template <class F>
    void raise(F&& event) {
        std::weak_ptr<int> alive = alive_;
        queue_.post([alive, event = std::forward<F>(event)] {
            if (!alive.expired()) event();
        });
    }

    bool fills(AdKind kind) {
        const AdFill& fill = settings(kind).fill;
        switch (fill.mode) {
            case AdFill::Mode::Always: return true;
            case AdFill::Mode::Never: return false;
            case AdFill::Mode::Ratio: return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < fill.ratio;
        }
        return true;
    }

    void start_load(AdKind kind) {
        Unit& u = unit(kind);
        u.stage = Stage::Loading;
        u.ready_at = clock_ + to_nanos(settings(kind).load_seconds);
        const auto generation = ++u.generation;
        at(u.ready_at, [this, kind, generation] {
            Unit& v = unit(kind);
            if (v.generation != generation || v.stage != Stage::Loading) return;
            if (fills(kind)) {
                v.stage = Stage::Loaded;
            } else {
                v.stage = Stage::Idle;
                log_.warning(std::string("Ads: no ") + name_of(kind) + " advert to fill the request (NoFill)");
            }
        });
    }

    std::string impression(AdKind kind) {
        ++impressions_;
        const bool test = config_->test_mode;
        const double revenue = test ? 0.0 : std::uniform_real_distribution<double>(0.0005, 0.02)(random_);
        char text[256];
        std::snprintf(text, sizeof text,
                      R"({"ad_unit":"%s","impression_id":"imp-%llu","network":"simulated","revenue":%.4f,)"
                      R"("currency":"USD","precision":"%s","test":%s})",
                      kind == AdKind::Interstitial ? "interstitial" : "rewarded",
                      static_cast<unsigned long long>(impressions_), revenue, test ? "test" : "estimated",
                      test ? "true" : "false");
        return text;
    }

    void start_show(AdKind kind) {
        const auto refuse = [this, kind](std::string why) {
            raise([this, kind, why = std::move(why)] {
                (kind == AdKind::Interstitial ? manager.interstitial_show_failed : manager.rewarded_show_failed).run(why);
            });
        };
        if (!usable(kind)) return refuse(unusable_reason(kind));
        if (showing_) return refuse("another advert is already showing");
        Unit& u = unit(kind);
        if (u.stage == Stage::Loading) return refuse(std::string("the ") + name_of(kind) + " advert is still loading");
        if (u.stage != Stage::Loaded) {
            if (config_->auto_load) start_load(kind);
            return refuse(std::string("no ") + name_of(kind) + " advert is loaded");
        }
        if (kind == AdKind::Interstitial && last_interstitial_) {
            const Nanos minimum = to_nanos(config_->interstitial_interval_seconds);
            const Nanos since = clock_ - *last_interstitial_;
            if (since < minimum) {
                return refuse("the minimum interval between interstitials has not passed (" +
                              one_decimal(to_seconds(minimum - since)) + " s left)");
            }
        }
        u.stage = Stage::Showing;
        showing_ = Show{kind, clock_, next_show_id_++};
        if (kind == AdKind::Interstitial) last_interstitial_ = clock_;
        const platform::ImpressionData data = impression(kind);
        if (kind == AdKind::Interstitial) {
            raise([this, data] {
                manager.interstitial_opening.run(data);
            });
            raise([this] { manager.interstitial_shown.run(); });
        } else {
            raise([this, data] { manager.rewarded_opening.run(data); });
            raise([this] { manager.rewarded_shown.run(); });
            const auto id = showing_->id;
            at(clock_ + to_nanos(config_->rewarded_complete_seconds), [this, id] {
                if (!showing_ || showing_->id != id || showing_->completed) return;
                showing_->completed = true;
                raise([this] { manager.rewarded_completed.run(); });
            });
        }
    }

    void close_show(std::uint64_t id, bool watched) {
        if (!showing_ || showing_->id != id) return;
        const AdKind kind = showing_->kind;
        if (kind == AdKind::Rewarded) {
            if (watched && !showing_->completed) raise([this] { manager.rewarded_completed.run(); });
            raise([this] { manager.rewarded_closed.run(); });
        } else {
            raise([this] { manager.interstitial_closed.run(); });
        }
        showing_.reset();
        Unit& u = unit(kind);
        u.stage = Stage::Idle;
        if (config_->auto_load || u.reload_after_close) {
            u.reload_after_close = false;
            start_load(kind);
        }
    }

    void load_banner() {
        if (banner_loading_) return;
        if (!usable(AdKind::Banner)) {
            const std::string name = config_ ? "AdUnitDisabled" : "NotConfigured";
            at(clock_, [this, name] { raise([this, name] { banner.failed_to_load.run(banner, platform::AdError{name}); }); });
            return;
        }
        banner_loading_ = true;
        at(clock_ + to_nanos(config_->banner.load_seconds), [this] {
            banner_loading_ = false;
            if (fills(AdKind::Banner)) {
                banner_loaded_ = true;
                raise([this] { banner.loaded.run(banner); });
            } else {
                // A refresh without fill keeps the advert already on show.
                raise([this] { banner.failed_to_load.run(banner, platform::AdError{"NoFill"}); });
            }
            if (config_->banner_refresh_seconds > 0.0) {
                at(clock_ + to_nanos(config_->banner_refresh_seconds), [this] {
                    if (banner_active_) {
                        load_banner();
                    } else {
                        banner_refresh_pending_ = true;
                    }
                });
            }
        });
    }

    // The SDK's thread: does each job once the host's clock reaches it.
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return stop_ || (!jobs_.empty() && jobs_.top().due <= now_); });
            if (stop_) return;
            Job job = jobs_.top();
            jobs_.pop();
            // A job happens at its own time, however late this thread got to it.
            clock_ = job.due;
            job.run();
            if (jobs_.empty() || jobs_.top().due > now_) idle_.notify_all();
        }
    }

    std::optional<AdsConfig> config_;
    std::string error_;
    runtime::UiQueue& queue_;
    platform::Log& log_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable idle_;
    bool stop_ = false;
    Nanos now_{0};    // the host's clock, as of the last update
    Nanos clock_{0};  // the time of what is being done now
    std::priority_queue<Job, std::vector<Job>, Later> jobs_;
    std::uint64_t order_ = 0;
    std::mt19937_64 random_;

    std::map<std::string, std::string> extras_;
    bool initialized_ = false;
    Unit interstitial_;
    Unit rewarded_;
    std::optional<Nanos> last_interstitial_;
    std::optional<Show> showing_;
    std::uint64_t next_show_id_ = 1;
    std::uint64_t impressions_ = 0;

    bool banner_created_ = false;
    bool banner_active_ = false;
    bool banner_loaded_ = false;
    bool banner_loading_ = false;
    bool banner_refresh_pending_ = false;
    platform::BannerPosition banner_position_ = platform::BannerPosition::TopCenter;

    std::thread thread_;
};

namespace {

std::pair<std::optional<AdsConfig>, std::string> read_config(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return {std::nullopt, "Cannot read " + path.string() + ": " + std::strerror(errno)};
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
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
    if (!config) log.error("Ads: adverts are off: " + error);
    core_ = std::make_shared<Core>(std::move(config), std::move(error), queue, log);
}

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
