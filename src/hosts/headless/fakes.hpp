#pragma once
// Recording fakes of the platform services, for tests on the headless host.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ads_sdk.hpp"
#include "platform/catalogue_table.hpp"
#include "platform/files.hpp"
#include "platform/gallery.hpp"
#include "platform/log.hpp"
#include "runtime/engine.hpp"
#include "runtime/ui_queue.hpp"

namespace hosts {

class RecordingLog final : public platform::Log {
public:
    struct Line {
        platform::LogLevel level;
        std::string text;
        friend bool operator==(const Line&, const Line&) = default;
    };
    void write(platform::LogLevel level, std::string_view text) override;

    std::vector<Line> lines;
    bool contains(std::string_view text) const;             // some line equals text
    std::size_t count(std::string_view text) const;          // lines equal to text
    std::vector<std::string> texts(platform::LogLevel level) const;
    void clear() { lines.clear(); }
    bool echo = false;  // also print to stderr
};

// The build's text tables, or those of the assets EMBERLEAF_TEST_ASSETS
// names (a copy with a language added), as the tests' own lists read them.
runtime::TextTables build_text_tables();
// The build's catalogue table, or that of the assets EMBERLEAF_TEST_ASSETS
// names (a copy with an add-on added), read once.
const platform::CatalogueTable& build_catalogue();

class FakeSystem final : public runtime::SystemServices {
public:
    std::string system_language() override { return language; }
    std::string app_identifier() override { return app_id; }
    platform::PlatformKind platform_kind() override { return kind; }
    void open_url(std::string_view url) override { opened_urls.emplace_back(url); }
    void quit() override { ++quit_calls; }
    const runtime::TextTables& text_tables() override { return tables; }
    void set_app_language(std::string_view code) override { language = code; }

    // The build's own tables, so that tests see the texts users see.
    runtime::TextTables tables = build_text_tables();
    std::string language = "en";  // ISO 639-1, "" for one the platform cannot name
    std::string app_id = "com.vorkelmods.emberleaf";
    platform::PlatformKind kind = platform::PlatformKind::Android;
    std::vector<std::string> opened_urls;
    int quit_calls = 0;
};

// Real folders under a fresh temporary directory: `packed` (the packed assets)
// and `data` (the private data folder), removed with the host. Reads complete
// on the next frame, through the UI-thread queue.
class FakeFiles final : public platform::Files {
public:
    explicit FakeFiles(runtime::UiQueue& queue);
    ~FakeFiles() override;

    std::string packed_assets_path() override { return packed.string(); }
    std::string private_data_path() override { return data.string(); }
    std::string join(std::string_view folder, std::string_view name) override;
    platform::AssetRead read(std::string_view path_or_url) override;
    void write_all_bytes(const std::string& path, std::span<const std::uint8_t> bytes) override;
    bool file_exists(const std::string& path) override;

    // Test set-up.
    void put_packed(const std::string& name, const std::vector<std::uint8_t>& bytes);
    void put_packed(const std::string& name, std::string_view text);
    std::optional<std::vector<std::uint8_t>> data_file(const std::string& name) const;
    // A web address and what reading it gives.
    void put_url(const std::string& url, platform::ReadOutcome outcome, std::vector<std::uint8_t> bytes = {},
                 std::string error = {});
    // The next reads of this path or address end with this outcome.
    void fail_read(const std::string& path_or_url, platform::ReadOutcome outcome, std::string error);
    // Every write fails with this reason until cleared (nullopt).
    std::optional<std::string> fail_writes;

    std::vector<std::string> reads;   // every path or address read, in order
    std::vector<std::string> writes;  // every path written successfully, in order
    int live_reads() const;           // reads not yet released

    std::filesystem::path root;
    std::filesystem::path packed;
    std::filesystem::path data;

    struct Shared;

private:
    runtime::UiQueue& queue_;
    std::map<std::string, std::pair<platform::ReadOutcome, std::string>> failures_;
    struct Url {
        platform::ReadOutcome outcome;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    std::map<std::string, Url> urls_;
    std::shared_ptr<Shared> shared_;
};

class FakeBanner final : public platform::BannerView {
public:
    void set_position(platform::BannerPosition p) override { position = p; }
    void set_active(bool a) override;
    std::optional<platform::BannerPosition> position;
    bool active = false;
    std::vector<std::string>* calls = nullptr;
};

class FakeManager final : public platform::MediationManager {
public:
    platform::BannerView& banner_view(platform::BannerSize size) override;
    void load(platform::AdKind kind) override;
    void show(platform::AdKind kind) override;
    bool is_ready(platform::AdKind kind) override;

    FakeBanner banner;
    std::optional<platform::BannerSize> banner_size;
    std::set<platform::AdKind> ready;  // is_ready answers from this
    std::vector<std::string>* calls = nullptr;
};

// Records every call as a line ("extra FB_dp=", "initialize", "banner TopCenter",
// "banner active true", "load Interstitial", "show Rewarded", "ready Rewarded",
// "restart interval") and lets the test raise events through `manager`'s and
// `manager.banner`'s signals, as the SDK would on the UI thread.
class FakeAdsSdk final : public platform::AdsSdk, private platform::ManagerBuilder {
public:
    FakeAdsSdk();
    platform::ManagerBuilder& build_manager() override;
    void restart_interstitial_interval() override { calls.emplace_back("restart interval"); }

    // Raise a whole rewarded show as the SDK would: opening, shown,
    // (completed), closed.
    void play_rewarded(bool completed = true);

    FakeManager manager;
    std::map<std::string, std::string> extras;
    std::vector<std::string> calls;

private:
    platform::ManagerBuilder& add_mediation_extra(const std::string& key, const std::string& value) override;
    platform::MediationManager& initialize() override;
};

class FakeGallery final : public platform::Gallery {
public:
    platform::GalleryPermission save_image(std::span<const std::uint8_t> bytes, std::string_view album,
                                           std::string_view file_name,
                                           std::function<void(bool, const std::string&)> done) override;
    struct Saved {
        std::vector<std::uint8_t> bytes;
        std::string album;
        std::string file_name;
    };
    std::vector<Saved> saved;
    platform::GalleryPermission permission = platform::GalleryPermission::Granted;
    int requests = 0;  // every call, granted or not
};

}  // namespace hosts
