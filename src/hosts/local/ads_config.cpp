// The simulated SDK's configuration file.
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "hosts/local/simulated_ads.hpp"
#include "platform/errors.hpp"

namespace hosts::local {
namespace {

using Json = nlohmann::json;

// Validates one configuration text's values. Each check either returns a usable value or leaves
// through `fail`, so callers need no error path of their own. Except for `only`, the checks test
// `contains` before indexing, because indexing a const Json with an absent key is undefined.
class Reader {
public:
    explicit Reader(std::string name) : name_(std::move(name)) {}

    // `key` carries its section, so with the name "ads.json" a bad banner delay reads "ads.json:
    // banner.load_seconds must be a number of seconds from 0 to 86400".
    [[noreturn]] void fail(const std::string& key, const std::string& what) const {
        throw platform::Error(name_ + ": " + key + " " + what);
    }

    // Every key of `object` must be one of `known`.
    void only(const Json& object, const std::string& where, std::initializer_list<const char*> known) const {
        // Copied into strings so that `contains` compares the text and not the pointers.
        std::set<std::string> allowed(known.begin(), known.end());
        for (const auto& [key, value] : object.items()) {
            (void)value;
            if (!allowed.contains(key)) fail(where + key, "is not a setting of the advert SDK");
        }
    }

    // `fallback` stands in only for an absent key. A key that is present but null or of another
    // type is an error, so a typing slip does not pass as the default.
    double seconds(const Json& object, const std::string& where, const char* key, double fallback) const {
        if (!object.contains(key)) return fallback;
        const Json& v = object[key];
        // The type test comes first because `get<double>` throws the JSON library's own exception
        // on a text or list. Both ends of the range are allowed.
        if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0.0 || v.get<double>() > 86400.0) {
            fail(where + key, "must be a number of seconds from 0 to 86400");
        }
        return v.get<double>();
    }

    // An absent key and "always" both give a default-constructed AdFill, so the two mean the same.
    // Unlike `seconds`, no earlier value is taken as the fallback.
    AdFill fill(const Json& object, const std::string& where) const {
        AdFill f;
        if (!object.contains("fill")) return f;
        const Json& v = object["fill"];
        if (v == "always") return f;
        if (v == "never") {
            f.mode = AdFill::Mode::Never;
            return f;
        }
        // 0.25 gives Ratio with 0.25. The ends 0 and 1 also stay in Ratio mode, so 0 is not turned
        // into Never.
        if (v.is_number() && v.get<double>() >= 0.0 && v.get<double>() <= 1.0) {
            f.mode = AdFill::Mode::Ratio;
            f.ratio = v.get<double>();
            return f;
        }
        fail(where + "fill", "must be \"always\", \"never\" or a share from 0 to 1");
    }

private:
    std::string name_;
};

}  // namespace

// Starts from AdsConfig's defaults and overwrites only what the text sets. Any bad value throws
// platform::Error before anything is returned, so a caller gets either a whole configuration or
// none.
AdsConfig parse_ads_config(std::string_view json, const std::string& name) {
    const Reader r(name);
    Json root;
    try {
        root = Json::parse(json);
    } catch (const Json::parse_error& e) {
        std::string what = e.what();
        // The library's message opens with a bracketed exception id. Cutting at "parse error"
        // (with a space, so the id's "parse_error" does not match) leaves the part with the
        // position and the reason.
        const auto cut = what.find("parse error");
        throw platform::Error(name + ": not valid JSON: " + (cut == std::string::npos ? what : what.substr(cut)));
    }
    if (!root.is_object()) throw platform::Error(name + ": not a JSON object");
    r.only(root, "", {"app_keys", "test_mode", "loading_mode", "seed", "ad_kinds", "banner", "interstitial", "rewarded"});

    AdsConfig c;
    // The app passes no identifier: the first one listed is the app's.
    if (!root.contains("app_keys") || !root["app_keys"].is_array() || root["app_keys"].empty()) {
        r.fail("app_keys", "must list at least one app key");
    }
    // All entries are checked although only the first is used, so an empty second key is refused
    // as well.
    for (const auto& key : root["app_keys"]) {
        if (!key.is_string() || key.get<std::string>().empty()) r.fail("app_keys", "must hold non-empty texts");
    }
    c.app_key = root["app_keys"][0].get<std::string>();

    if (root.contains("test_mode")) {
        if (!root["test_mode"].is_boolean()) r.fail("test_mode", "must be true or false");
        c.test_mode = root["test_mode"].get<bool>();
    }
    if (root.contains("loading_mode")) {
        const Json& mode = root["loading_mode"];
        // A Json value that is not a text compares unequal to both words, so numbers and null end
        // up here too without a type check.
        if (mode != "auto" && mode != "manual") r.fail("loading_mode", "must be \"auto\" or \"manual\"");
        c.auto_load = mode == "auto";
    }
    if (root.contains("seed")) {
        // The parser stores only whole numbers without a minus sign as unsigned, so -1 and 3.0 are
        // both refused.
        if (!root["seed"].is_number_unsigned()) r.fail("seed", "must be a whole number from 0 up");
        c.seed = root["seed"].get<std::uint64_t>();
    }
    if (root.contains("ad_kinds")) {
        const Json& kinds = root["ad_kinds"];
        if (!kinds.is_array()) r.fail("ad_kinds", "must be a list of \"banner\", \"interstitial\", \"rewarded\"");
        // The list replaces the default flags instead of adding to them: ["banner"] switches the
        // other two off and [] switches off all three. Naming a kind twice changes nothing.
        c.banner.enabled = c.interstitial.enabled = c.rewarded.enabled = false;
        for (const auto& k : kinds) {
            if (k == "banner") {
                c.banner.enabled = true;
            } else if (k == "interstitial") {
                c.interstitial.enabled = true;
            } else if (k == "rewarded") {
                c.rewarded.enabled = true;
            } else {
                r.fail("ad_kinds", "must be a list of \"banner\", \"interstitial\", \"rewarded\"");
            }
        }
    }

    // Reads the settings the three kinds share and returns the section for its own extra keys, or
    // null when it is absent. The pointer leads into `root`, so it must not outlive it. A section
    // does not enable its kind; that is left to `ad_kinds`.
    const auto unit = [&](const char* kind, AdUnitConfig& u, std::initializer_list<const char*> keys) -> const Json* {
        if (!root.contains(kind)) return nullptr;
        const Json& o = root[kind];
        const std::string where = std::string(kind) + ".";
        if (!o.is_object()) r.fail(kind, "must be an object");
        r.only(o, where, keys);
        u.load_seconds = r.seconds(o, where, "load_seconds", u.load_seconds);
        u.fill = r.fill(o, where);
        return &o;
    };
    // With {"banner": {"refresh_seconds": 30}} the refresh becomes 30, while `load_seconds` keeps
    // its default because `unit` passes the current value as the fallback.
    if (const Json* b = unit("banner", c.banner, {"load_seconds", "fill", "refresh_seconds"})) {
        c.banner_refresh_seconds = r.seconds(*b, "banner.", "refresh_seconds", c.banner_refresh_seconds);
    }
    if (const Json* i = unit("interstitial", c.interstitial, {"load_seconds", "fill", "min_interval_seconds", "close_after_seconds"})) {
        c.interstitial_interval_seconds = r.seconds(*i, "interstitial.", "min_interval_seconds", c.interstitial_interval_seconds);
        c.interstitial_close_after_seconds =
            r.seconds(*i, "interstitial.", "close_after_seconds", c.interstitial_close_after_seconds);
    }
    if (const Json* w = unit("rewarded", c.rewarded, {"load_seconds", "fill", "complete_after_seconds"})) {
        c.rewarded_complete_seconds = r.seconds(*w, "rewarded.", "complete_after_seconds", c.rewarded_complete_seconds);
    }
    return c;
}

}  // namespace hosts::local
