#include "hosts/headless/fakes.hpp"

#include "runtime/catalogue_file.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

#include "hosts/local/simulated_ads_kinds.hpp"
#include "platform/errors.hpp"

namespace hosts {

// ---- log --------------------------------------------------------------------

void RecordingLog::write(platform::LogLevel level, std::string_view text) {
    lines.push_back({level, std::string(text)});
    if (echo) {
        const char* tag = level == platform::LogLevel::Info ? "I/" : level == platform::LogLevel::Warning ? "W/" : "E/";
        std::fprintf(stderr, "%s%.*s\n", tag, static_cast<int>(text.size()), text.data());
    }
}

bool RecordingLog::contains(std::string_view text) const { return count(text) > 0; }

std::size_t RecordingLog::count(std::string_view text) const {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const Line& l) { return l.text == text; }));
}

std::vector<std::string> RecordingLog::texts(platform::LogLevel level) const {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.level == level) out.push_back(l.text);
    return out;
}

// ---- system -----------------------------------------------------------------

runtime::TextTables build_text_tables() {
    const char* given = std::getenv("EMBERLEAF_TEST_ASSETS");
    if (given != nullptr && *given != '\0') return runtime::TextTables::load(std::filesystem::path(given) / "texts");
    return runtime::TextTables::load(EMBERLEAF_HEADLESS_TEXTS_DIR);
}

const platform::CatalogueTable& build_catalogue() {
    static const platform::CatalogueTable table = [] {
        const char* given = std::getenv("EMBERLEAF_TEST_ASSETS");
        if (given != nullptr && *given != '\0') return runtime::read_catalogue(std::filesystem::path(given) / "catalogue.json");
        return runtime::read_catalogue(EMBERLEAF_HEADLESS_CATALOGUE);
    }();
    return table;
}

// ---- files ------------------------------------------------------------------

struct FakeFiles::Shared {
    std::atomic<int> live_reads{0};
};

namespace {

struct ReadState {
    bool done = false;
    platform::ReadOutcome outcome = platform::ReadOutcome::Success;
    std::string error;
    std::vector<std::uint8_t> bytes;
    std::function<void()> on_done;
};

class FakeRead final : public platform::PendingRead {
public:
    FakeRead(std::shared_ptr<ReadState> state, std::shared_ptr<FakeFiles::Shared> shared)
        : state_(std::move(state)), shared_(std::move(shared)) {
        ++shared_->live_reads;
    }
    ~FakeRead() override { --shared_->live_reads; }
    bool done() const override { return state_->done; }
    void on_done(std::function<void()> call) override {
        if (state_->done) {
            call();
            return;
        }
        state_->on_done = std::move(call);
    }
    platform::ReadOutcome outcome() const override { return state_->outcome; }
    const std::string& error() const override { return state_->error; }
    std::span<const std::uint8_t> bytes() const override { return state_->bytes; }

private:
    std::shared_ptr<ReadState> state_;
    std::shared_ptr<FakeFiles::Shared> shared_;
};

std::filesystem::path make_temp_root() {
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto p = base / ("emberleaf-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        if (std::filesystem::create_directory(p)) return p;
    }
    throw platform::Error("cannot make a temporary folder below " + base.string());
}

bool read_whole(const std::filesystem::path& path, std::vector<std::uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

FakeFiles::FakeFiles(runtime::UiQueue& queue)
    : root(make_temp_root()), packed(root / "packed"), data(root / "data"), queue_(queue),
      shared_(std::make_shared<Shared>()) {
    std::filesystem::create_directories(packed);
    std::filesystem::create_directories(data);
}

FakeFiles::~FakeFiles() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

std::string FakeFiles::join(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

platform::AssetRead FakeFiles::read(std::string_view path_or_url) {
    const std::string key(path_or_url);
    reads.push_back(key);
    auto state = std::make_shared<ReadState>();
    if (auto f = failures_.find(key); f != failures_.end()) {
        state->outcome = f->second.first;
        state->error = f->second.second;
    } else if (key.starts_with("http://") || key.starts_with("https://")) {
        auto u = urls_.find(key);
        if (u == urls_.end()) {
            state->outcome = platform::ReadOutcome::ConnectionError;
            state->error = "Cannot resolve destination host: " + key;
        } else {
            state->outcome = u->second.outcome;
            state->bytes = u->second.bytes;
            state->error = u->second.error;
        }
    } else if (!read_whole(key, state->bytes)) {
        state->outcome = platform::ReadOutcome::ConnectionError;
        state->error = "Cannot read " + key + ": No such file or directory";
    }
    std::weak_ptr<ReadState> weak = state;
    queue_.post([weak] {
        if (auto s = weak.lock()) {
            s->done = true;
            if (auto call = std::move(s->on_done)) call();
        }
    });
    return platform::AssetRead(std::make_unique<FakeRead>(state, shared_));
}

void FakeFiles::write_all_bytes(const std::string& path, std::span<const std::uint8_t> bytes) {
    if (fail_writes) throw platform::Error("Cannot write " + path + ": " + *fail_writes);
    const std::string temp = path + ".partial";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::remove(temp.c_str());
            throw platform::Error("Cannot write " + path);
        }
    }
    std::filesystem::rename(temp, path);
    writes.push_back(path);
}

bool FakeFiles::file_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

void FakeFiles::put_packed(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const auto p = packed / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void FakeFiles::put_packed(const std::string& name, std::string_view text) {
    put_packed(name, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::optional<std::vector<std::uint8_t>> FakeFiles::data_file(const std::string& name) const {
    std::vector<std::uint8_t> out;
    if (!read_whole(data / name, out)) return std::nullopt;
    return out;
}

void FakeFiles::put_url(const std::string& url, platform::ReadOutcome outcome, std::vector<std::uint8_t> bytes,
                        std::string error) {
    urls_[url] = Url{outcome, std::move(bytes), std::move(error)};
}

void FakeFiles::fail_read(const std::string& path_or_url, platform::ReadOutcome outcome, std::string error) {
    failures_[path_or_url] = {outcome, std::move(error)};
}

int FakeFiles::live_reads() const { return shared_->live_reads.load(); }

// ---- adverts ----------------------------------------------------------------

void FakeBanner::set_active(bool a) {
    active = a;
    if (calls) calls->push_back(std::string("banner active ") + (a ? "true" : "false"));
}

platform::BannerView& FakeManager::banner_view(platform::BannerSize size) {
    banner_size = size;
    if (calls) calls->emplace_back("banner view Standard");
    return banner;
}

void FakeManager::load(platform::AdKind kind) {
    if (calls) calls->push_back(std::string("load ") + local::advert_kind_name(kind));
}

void FakeManager::show(platform::AdKind kind) {
    if (calls) calls->push_back(std::string("show ") + local::advert_kind_name(kind));
}

bool FakeManager::is_ready(platform::AdKind kind) {
    if (calls) calls->push_back(std::string("ready ") + local::advert_kind_name(kind));
    return ready.contains(kind);
}

FakeAdsSdk::FakeAdsSdk() {
    manager.calls = &calls;
    manager.banner.calls = &calls;
}

platform::ManagerBuilder& FakeAdsSdk::build_manager() {
    calls.emplace_back("build");
    return *this;
}

platform::ManagerBuilder& FakeAdsSdk::add_mediation_extra(const std::string& key, const std::string& value) {
    extras[key] = value;
    calls.push_back("extra " + key + "=" + value);
    return *this;
}

platform::MediationManager& FakeAdsSdk::initialize() {
    calls.emplace_back("initialize");
    return manager;
}

void FakeAdsSdk::play_rewarded(bool completed) {
    manager.rewarded_opening.run(platform::ImpressionData{"fake impression"});
    manager.rewarded_shown.run();
    if (completed) manager.rewarded_completed.run();
    manager.rewarded_closed.run();
}

// ---- gallery ----------------------------------------------------------------

platform::GalleryPermission FakeGallery::save_image(std::span<const std::uint8_t> bytes, std::string_view album,
                                                    std::string_view file_name,
                                                    std::function<void(bool, const std::string&)> done) {
    ++requests;
    if (bytes.empty()) throw platform::Error("The image has no bytes");
    if (album.empty()) throw platform::Error("The album name is empty");
    if (file_name.empty()) throw platform::Error("The file name is empty");
    if (permission == platform::GalleryPermission::Denied) {
        if (done) done(false, {});
        return permission;
    }
    saved.push_back({std::vector<std::uint8_t>(bytes.begin(), bytes.end()), std::string(album), std::string(file_name)});
    if (done) done(true, std::string(album) + "/" + std::string(file_name));
    return permission;
}

}  // namespace hosts
