#pragma once
// The app's own settings on this machine: a small JSON object in
// $XDG_CONFIG_HOME/<app id>/settings.json (default ~/.config/<app id>/),
// read once at start and written whole, atomically, at every change.
//
// Each setting is a typed key declared once, where its users see it:
//
//     inline constexpr SettingKey<std::string> kMinecraftFolder{"minecraft_folder"};
//     if (auto folder = settings.get(kMinecraftFolder)) ...
//     settings.set(kMinecraftFolder, chosen.string());
//
// A missing file is no settings at all. A damaged one (not JSON, not an
// object, unreadable) is ignored with a warning naming the file and what is
// wrong, and replaced by the next change; a value of the wrong type reads as
// absent. Nothing here ever raises for what the file holds.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/log.hpp"

namespace hosts::local {

// The types a setting may hold.
template <class T>
concept SettingValue = std::same_as<T, std::string> || std::same_as<T, std::int64_t> || std::same_as<T, bool>;

template <SettingValue T>
struct SettingKey {
    std::string_view name;
};

// $XDG_CONFIG_HOME/<app id>/settings.json, default ~/.config/<app id>/settings.json.
std::filesystem::path default_settings_file(const std::string& app_id);

class Settings {
public:
    // Reads `file`; what is wrong with it goes to `log` as a warning.
    Settings(std::filesystem::path file, platform::Log& log);
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    template <SettingValue T>
    std::optional<T> get(SettingKey<T> key) const {
        std::lock_guard lock(mutex_);
        const auto it = values_.find(key.name);
        if (it == values_.end()) return std::nullopt;
        if constexpr (std::same_as<T, std::string>) {
            if (it->is_string()) return it->template get<std::string>();
        } else if constexpr (std::same_as<T, bool>) {
            if (it->is_boolean()) return it->template get<bool>();
        } else {
            if (it->is_number_integer()) return it->template get<std::int64_t>();
        }
        return std::nullopt;
    }

    // Stores the value and writes the file (its folder made when missing).
    // Raises platform::Error naming the file when it cannot be written; the
    // file on disk is then as it was, and so is the value read back.
    template <SettingValue T>
    void set(SettingKey<T> key, const T& value) {
        change(key.name, nlohmann::json(value));
    }
    // Forgets the setting (and writes the file), as set() does.
    template <SettingValue T>
    void erase(SettingKey<T> key) {
        change(key.name, std::nullopt);
    }

    const std::filesystem::path& file() const { return file_; }

private:
    void change(std::string_view name, std::optional<nlohmann::json> value);

    std::filesystem::path file_;
    platform::Log& log_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
};

}  // namespace hosts::local
