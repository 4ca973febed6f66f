#include "runtime/catalogue_file.hpp"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/errors.hpp"
#include "runtime/bounded_file.hpp"
#include "runtime/scene.hpp"

namespace runtime {

namespace {

using nlohmann::json;

// A table of a few dozen entries is some KiB; past this it is not one.
constexpr std::size_t kLargestCatalogue = std::size_t{1} << 20;
constexpr std::int64_t kLargestIndex = 1'000'000;

// Reads one entry, saying which one in every message.
class Entry {
public:
    Entry(const json& value, std::string where, const std::string& file)
        : value_(value), where_(std::move(where)), file_(file) {
        if (!value_.is_object()) fail("must be an object");
    }

    [[noreturn]] void fail(const std::string& what) const { throw platform::Error(file_ + ": " + where_ + ": " + what); }

    // Refuses a key the table does not know, so that a misspelt one is not
    // silently ignored.
    void only(std::initializer_list<std::string_view> keys) const {
        for (const auto& [key, _] : value_.items()) {
            bool known = false;
            for (const auto k : keys) known = known || key == k;
            if (!known) fail("\"" + key + "\" is not a field of this entry");
        }
    }

    bool has(const char* key) const { return value_.contains(key); }

    const json& at(const char* key) const {
        if (!value_.contains(key)) fail("\"" + std::string(key) + "\" is missing");
        return value_.at(key);
    }

    std::string field(const char* key) const { return text_of(at(key), key); }

    std::string text_of(const json& v, const std::string& key) const {
        if (!v.is_string() || v.get<std::string>().empty()) fail("\"" + key + "\" must be a text that is not empty");
        return v.get<std::string>();
    }

    std::vector<std::string> texts(const char* key, std::size_t count) const {
        const json& v = at(key);
        if (!v.is_array() || (count != 0 && v.size() != count))
            fail("\"" + std::string(key) + "\" must be a list of " +
                 (count != 0 ? std::to_string(count) + " texts" : std::string("texts")));
        std::vector<std::string> out;
        for (const auto& item : v) out.push_back(text_of(item, key));
        return out;
    }

    // A file name used as it stands below a folder: no folder part, nothing
    // that climbs out of it, and the extension its kind needs.
    std::string bare_file(const char* key, std::initializer_list<std::string_view> extensions) const {
        const std::string name = field(key);
        const bool bare = name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
                          name != "." && name != ".." && name.find('\0') == std::string::npos;
        bool extension = false;
        std::string wanted;
        for (const auto e : extensions) {
            extension = extension || (name.size() > e.size() && name.ends_with(e));
            wanted += (wanted.empty() ? "" : " or ") + std::string(e);
        }
        if (!bare || !extension)
            fail("\"" + std::string(key) + "\" must be a bare file name ending in " + wanted + ", not \"" + name + "\"");
        return name;
    }

    // A packed picture, in the form the scenes name one: the screens show it
    // by this path, also where no scene names it.
    std::string picture_of(const std::string& path, const char* key) const {
        if (!is_packed_picture_path(path) || !path.ends_with(".png"))
            fail("\"" + std::string(key) + "\" must name PNG pictures by their path inside the packed assets, not \"" +
                 path + "\"");
        return path;
    }
    std::string picture(const char* key) const { return picture_of(field(key), key); }
    std::vector<std::string> pictures(const char* key, std::size_t count) const {
        auto out = texts(key, count);
        for (const auto& path : out) picture_of(path, key);
        return out;
    }

    Entry child(const char* key) const { return Entry(at(key), where_ + " " + key, file_); }

    platform::CataloguePage page(const char* key) const {
        const Entry p = child(key);
        p.only({"index", "scene"});
        const json& index = p.at("index");
        if (!index.is_number_integer() || index.get<std::int64_t>() < 0 || index.get<std::int64_t>() > kLargestIndex)
            p.fail("\"index\" must be a build index, a whole number from 0 to " + std::to_string(kLargestIndex));
        return {index.get<std::int32_t>(), p.bare_file("scene", {".json"})};
    }

private:
    const json& value_;
    std::string where_;
    const std::string& file_;
};

platform::CatalogueAddon read_addon(const Entry& e) {
    e.only({"title", "file", "paragraphs", "installed", "pictures", "install", "ready"});
    platform::CatalogueAddon addon;
    addon.title = e.field("title");
    addon.file = e.bare_file("file", {".mcpack", ".mcaddon"});
    // Two labels show them; a third would never be seen.
    addon.paragraphs = e.texts("paragraphs", 2);
    addon.installed = e.field("installed");
    const Entry pictures = e.child("pictures");
    pictures.only({"preview", "screenshots", "scroll"});
    addon.preview = pictures.picture("preview");
    addon.screenshots = pictures.pictures("screenshots", 2);
    addon.scroll = pictures.picture("scroll");
    if (e.has("install") != e.has("ready")) e.fail("\"install\" and \"ready\" are given together or not at all");
    if (e.has("install")) {
        addon.install = e.page("install");
        addon.ready = e.page("ready");
    }
    return addon;
}

platform::CatalogueSkin read_skin(const Entry& e) {
    e.only({"title", "file", "pictures", "arms"});
    platform::CatalogueSkin skin;
    skin.title = e.field("title");
    skin.file = e.bare_file("file", {".png"});
    skin.pictures = e.pictures("pictures", 0);
    if (e.has("arms")) {
        const std::string arms = e.field("arms");
        if (arms != "classic" && arms != "slim") e.fail("\"arms\" is \"classic\" or \"slim\", not \"" + arms + "\"");
        skin.arms = arms == "slim" ? platform::SkinArms::Slim : platform::SkinArms::Classic;
    }
    return skin;
}

}  // namespace

platform::CatalogueTable parse_catalogue(const std::string& text, const std::string& name) {
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        throw platform::Error(name + ": not valid JSON (" + e.what() + ")");
    }
    const Entry top(doc, "the table", name);
    top.only({"addons", "skins"});
    const json& addons = top.at("addons");
    const json& skins = top.at("skins");
    if (!addons.is_array() || addons.empty()) top.fail("\"addons\" must be a list of at least one add-on");
    if (!skins.is_array()) top.fail("\"skins\" must be a list");

    platform::CatalogueTable table;
    // Every packed file once: two entries of one name would install or save
    // each other's file.
    std::map<std::string, std::string> files;  // file name, the entry that has it
    std::map<std::int32_t, std::string> pages;  // build index, the entry that has it
    std::map<std::string, std::string> titles;
    const auto claim = [&](auto& taken, const auto& key, const std::string& who, const Entry& e, const std::string& what) {
        if (const auto [it, fresh] = taken.emplace(key, who); !fresh) e.fail(what + " is " + it->second + "'s too");
    };
    for (std::size_t i = 0; i < addons.size(); ++i) {
        const std::string who = "add-on " + std::to_string(i + 1);
        const Entry e(addons[i], who, name);
        auto addon = read_addon(e);
        claim(files, addon.file, who, e, "the file " + addon.file);
        claim(titles, addon.title, who, e, "the title \"" + addon.title + "\"");
        if (!addon.install.scene.empty()) {
            claim(pages, addon.install.index, who, e, "the build index " + std::to_string(addon.install.index));
            claim(pages, addon.ready.index, who, e, "the build index " + std::to_string(addon.ready.index));
        }
        table.addons.push_back(std::move(addon));
    }
    for (std::size_t i = 0; i < skins.size(); ++i) {
        const std::string who = "skin " + std::to_string(i + 1);
        const Entry e(skins[i], who, name);
        auto skin = read_skin(e);
        claim(files, skin.file, who, e, "the file " + skin.file);
        table.skins.push_back(std::move(skin));
    }
    return table;
}

platform::CatalogueTable read_catalogue(const std::filesystem::path& path) {
    auto file = read_bounded_file(path, kLargestCatalogue);
    if (!file.refusal.empty()) throw platform::Error(path.string() + ": cannot read the catalogue: " + file.refusal);
    return parse_catalogue(file.text, path.string());
}

}  // namespace runtime
