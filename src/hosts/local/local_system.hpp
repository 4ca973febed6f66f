#pragma once
// System facts and requests on this machine: the language from the POSIX
// locale (or the host's override), the app identifier, the platform kind,
// opening addresses (relative ones below the packed assets) with xdg-open,
// and quitting.
//
// xdg-open is started on a thread of the system's own, one address after the
// other, so that a slow start never holds the UI thread; what came of it is
// logged, and told to the host, back on the UI thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "hosts/local/host_ui.hpp"
#include "hosts/local/programs.hpp"
#include "platform/log.hpp"
#include "runtime/engine.hpp"
#include "runtime/texts.hpp"
#include "runtime/ui_queue.hpp"

namespace hosts::local {

// The language part of a POSIX locale name, lowercase: "pt_BR.UTF-8" gives
// "pt"; "C", "POSIX", "" and anything that is not a two-letter code give "".
std::string language_of_locale(std::string_view locale);
// The locale the environment chooses for messages: LC_ALL, then LC_MESSAGES,
// then LANG (the first that is set and not empty).
std::string locale_from_environment();

// What xdg-open gets for an address the app opens: a desktop cannot open the
// store's market:// links, so those become the store's web page. Nothing for
// an address that must not be handed on (an unsupported scheme, control
// characters, a store link with a malformed id).
std::optional<std::string> address_to_open(std::string_view url);
// A relative address ("privacy-policy.html", "docs/a b.html") names a file
// below the packed assets: its percent-encoded file:// URL when that file is
// there. Nothing for an address with a scheme, an absolute path, a step out
// of the folder ("..") or a file that is missing.
std::optional<std::string> packed_file_address(std::string_view url, const std::filesystem::path& assets);
// True when `url` has no scheme (RFC 3986: no ':' before its first '/').
bool is_relative_address(std::string_view url);

class LocalSystem final : public runtime::SystemServices {
public:
    // Relative addresses open below `assets` (see packed_file_address). The
    // text tables come from its `texts` folder; when they cannot be read the
    // error is logged and every key reads as itself. What came of opening an
    // address comes back through `queue`.
    LocalSystem(std::string app_id, platform::PlatformKind kind, std::optional<std::string> language,
                Programs& programs, HostUi& ui, platform::Log& log, runtime::UiQueue& queue,
                std::filesystem::path assets = {});
    // Starts what was asked for already (the user's tap is not lost), then
    // ends its thread.
    ~LocalSystem() override;
    LocalSystem(const LocalSystem&) = delete;
    LocalSystem& operator=(const LocalSystem&) = delete;

    std::string system_language() override;
    std::string app_identifier() override { return app_id_; }
    platform::PlatformKind platform_kind() override { return kind_; }
    void open_url(std::string_view url) override;
    void quit() override { quit_requested_ = true; }
    const runtime::TextTables& text_tables() override { return tables_; }
    void set_app_language(std::string_view language) override { set_language(std::string(language)); }

    // The language texts are shown in now, and the text of `key` in it: what
    // the platform here says around the app (notices, dialogs, adverts).
    const runtime::LanguageInfo& language() { return tables_.resolve(system_language()); }
    const std::string& text(std::string_view key) { return tables_.text(language().code, key); }

    // A locale or language code ("pt_BR.UTF-8", "ru") replacing the locale's
    // language from now on; nullopt goes back to the environment's.
    void set_language(std::optional<std::string> language);
    // When the language asked for has no texts: which language shows
    // instead, in a line for the user; nothing when it has.
    std::optional<std::string> unknown_language_note();
    bool quit_requested() const { return quit_requested_; }
    // Waits until every address asked for has been started and its outcome
    // posted; false when `limit` passed first.
    bool wait_idle(std::chrono::milliseconds limit) const;

private:
    void run_starts();
    std::string app_id_;
    platform::PlatformKind kind_;
    std::optional<std::string> language_;
    runtime::TextTables tables_;
    Programs& programs_;
    HostUi& ui_;
    platform::Log& log_;
    runtime::UiQueue& queue_;
    std::filesystem::path assets_;
    bool quit_requested_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<std::string> to_start_;
    int pending_ = 0;  // queued or being started
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace hosts::local
