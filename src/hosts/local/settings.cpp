#include "hosts/local/settings.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "hosts/local/atomic_file.hpp"
#include "hosts/local/paths.hpp"
#include "platform/errors.hpp"

namespace hosts::local {
namespace {

// A handful of short values: anything larger is not ours.
constexpr std::uintmax_t kMaxBytes = 1U << 20;

// The file's object, or the reason it is not one (empty: there is no file).
nlohmann::json read_settings(const std::filesystem::path& file, std::string& fault) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) {
        if (ec != std::errc::no_such_file_or_directory) fault = ec.message();
        return nlohmann::json::object();
    }
    if (size > kMaxBytes) {
        fault = "larger than " + std::to_string(kMaxBytes) + " bytes";
        return nlohmann::json::object();
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        fault = std::strerror(errno);
        return nlohmann::json::object();
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        fault = "not JSON";
        return nlohmann::json::object();
    }
    if (!parsed.is_object()) {
        fault = "not a JSON object";
        return nlohmann::json::object();
    }
    return parsed;
}

}  // namespace

std::filesystem::path default_settings_file(const std::string& app_id) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Relative values are to be ignored, as with every XDG variable.
    const std::filesystem::path base =
        config != nullptr && config[0] == '/' ? std::filesystem::path(config) : home_folder() / ".config";
    return base / app_id / "settings.json";
}

Settings::Settings(std::filesystem::path file, platform::Log& log) : file_(std::move(file)), log_(log) {
    std::string fault;
    values_ = read_settings(file_, fault);
    if (!fault.empty()) {
        log_.warning("Ignoring the settings file " + file_.string() + ": " + fault +
                     "; it is replaced at the next change");
    }
}

void Settings::change(std::string_view name, std::optional<nlohmann::json> value) {
    std::lock_guard lock(mutex_);
    nlohmann::json next = values_;
    if (value) {
        next[std::string(name)] = std::move(*value);
    } else {
        next.erase(std::string(name));
    }
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    if (ec) fail_with_errno("Cannot write", file_, ec.value());
    const std::string text = next.dump(2) + "\n";
    write_file_atomically(file_, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    values_ = std::move(next);
}

}  // namespace hosts::local
