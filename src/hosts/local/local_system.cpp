#include "hosts/local/local_system.hpp"

#include <cctype>
#include <cstdlib>

#include "hosts/local/paths.hpp"
#include "platform/errors.hpp"

namespace hosts::local {
namespace {

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    }
    return true;
}

// The web page of the store that market:// links point into.
constexpr std::string_view kStoreWebPage = "https://play.google.com/store/apps/details?id=";

}  // namespace

std::string language_of_locale(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale == "C" || locale == "POSIX") return {};
    const std::string_view code = locale.substr(0, locale.find_first_of("_-"));
    if (code.size() != 2 || !std::isalpha(static_cast<unsigned char>(code[0])) ||
        !std::isalpha(static_cast<unsigned char>(code[1]))) {
        return {};
    }
    std::string lower;
    for (char c : code) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string locale_from_environment() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return {};
}

std::optional<std::string> address_to_open(std::string_view url) {
    for (char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f) return std::nullopt;
    }
    if (starts_with_nocase(url, "http://") || starts_with_nocase(url, "https://") ||
        starts_with_nocase(url, "file:///")) {
        return std::string(url);
    }
    constexpr std::string_view store = "market://details?id=";
    if (starts_with_nocase(url, store)) {
        const std::string_view id = url.substr(store.size());
        if (id.empty()) return std::nullopt;
        for (char c : id) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_') return std::nullopt;
        }
        return std::string(kStoreWebPage) + std::string(id);
    }
    return std::nullopt;
}

bool is_relative_address(std::string_view url) {
    const auto colon = url.find(':');
    return colon == std::string_view::npos || colon > url.find('/');
}

std::optional<std::string> packed_file_address(std::string_view url, const std::filesystem::path& assets) {
    if (url.empty() || assets.empty() || !is_relative_address(url) || url.front() == '/') return std::nullopt;
    for (char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '\\' || c == '?' || c == '#') return std::nullopt;
    }
    const std::filesystem::path relative{std::string(url)};
    for (const auto& step : relative) {
        if (step == "..") return std::nullopt;
    }
    const auto file = (std::filesystem::absolute(assets) / relative).lexically_normal();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    return file_url(file);
}

LocalSystem::LocalSystem(std::string app_id, platform::PlatformKind kind, std::optional<std::string> language,
                         Programs& programs, HostUi& ui, platform::Log& log, runtime::UiQueue& queue,
                         std::filesystem::path assets)
    : app_id_(std::move(app_id)),
      kind_(kind),
      language_(std::move(language)),
      programs_(programs),
      ui_(ui),
      log_(log),
      queue_(queue),
      assets_(std::move(assets)) {
    if (assets_.empty()) return;
    try {
        // A table read later that cannot be read shows its language in
        // English, and the app goes on as it should: a warning. Tables that
        // cannot be read at the start leave no texts at all: an error.
        tables_ = runtime::TextTables::load(assets_ / "texts",
                                            [this](const std::string& problem) { log_.warning(problem); });
    } catch (const platform::Error& e) {
        log_.error(e.what());
    }
}

std::string LocalSystem::system_language() {
    if (language_) return language_of_locale(*language_);
    const std::string locale = language_of_locale(locale_from_environment());
    // LANGUAGE, a list of languages by preference ("ar:ru"), is the user's
    // choice over the locale's, as gettext has it: its first that the app
    // has texts in, and only while a locale other than C is chosen.
    const char* preferred = std::getenv("LANGUAGE");
    if (!locale.empty() && preferred != nullptr) {
        std::string_view list = preferred;
        while (!list.empty()) {
            const auto colon = list.find(':');
            const std::string code = language_of_locale(list.substr(0, colon));
            if (!code.empty() && tables_.has(code)) return code;
            list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
        }
    }
    return locale;
}

void LocalSystem::set_language(std::optional<std::string> language) { language_ = std::move(language); }

std::optional<std::string> LocalSystem::unknown_language_note() {
    const std::string asked = system_language();
    const auto& shown = language();
    if (!asked.empty() && shown.code == asked) return std::nullopt;
    const std::string given = language_.value_or(asked);
    return "There are no texts in \"" + given + "\"; the app shows \"" + shown.code + "\"";
}

LocalSystem::~LocalSystem() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void LocalSystem::open_url(std::string_view url) {
    const bool relative = !url.empty() && is_relative_address(url) && url.front() != '/';
    const auto address = relative ? packed_file_address(url, assets_) : address_to_open(url);
    if (!address) {
        log_.error("Cannot open " + std::string(url) + ": " +
                   (relative ? "no such file among the packed assets in " + assets_.string()
                             : std::string("not an address this machine opens")));
        return;
    }
    std::lock_guard lock(mutex_);
    to_start_.push_back(*address);
    ++pending_;
    if (!thread_.joinable()) thread_ = std::thread([this] { run_starts(); });
    changed_.notify_all();
}

void LocalSystem::run_starts() {
    for (;;) {
        std::string address;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || !to_start_.empty(); });
            if (to_start_.empty()) return;
            address = std::move(to_start_.front());
            to_start_.pop_front();
        }
        std::string failure;
        bool started = false;
        try {
            started = programs_.start({"xdg-open", address});
        } catch (const std::exception& e) {
            failure = e.what();
        }
        std::weak_ptr<int> alive = alive_;
        queue_.post([this, alive, address, failure, started] {
            if (alive.expired()) return;
            if (!failure.empty()) {
                log_.error("Cannot open " + address + ": " + failure);
                return;
            }
            // The address is still shown, so that the user may open it.
            log_.info(started ? "Opened " + address
                              : "Did not open " + address + ": this run starts no other programs (--no-programs)");
            ui_.url_opened(address);
        });
        std::lock_guard lock(mutex_);
        --pending_;
        changed_.notify_all();
    }
}

bool LocalSystem::wait_idle(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return pending_ == 0; });
}

}  // namespace hosts::local
