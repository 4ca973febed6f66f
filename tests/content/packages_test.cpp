// The add-on packages as the build ships them: archive layout, manifests,
// icons, texts, and that what a pack names is really in it.

#include <gtest/gtest.h>
#include <zip.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "assets.hpp"
#include "catalogue/vorkelmodsstudioemberleaf.hpp"
#include "support/catalogue.hpp"

namespace {

using nlohmann::json;
using namespace content_test;

// The entries of a zip archive, by name.
class Archive {
public:
    explicit Archive(const std::filesystem::path& path) {
        int error = 0;
        zip_t* z = zip_open(path.string().c_str(), ZIP_RDONLY, &error);
        if (!z) return;
        std::unique_ptr<zip_t, decltype(&zip_discard)> archive(z, zip_discard);
        const zip_int64_t n = zip_get_num_entries(z, 0);
        for (zip_int64_t i = 0; i < n; ++i) {
            zip_stat_t st;
            if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
            std::vector<std::uint8_t> bytes(st.size);
            zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
            if (!f) continue;
            const auto got = zip_fread(f, bytes.data(), bytes.size());
            zip_fclose(f);
            if (got != static_cast<zip_int64_t>(st.size)) continue;
            order.emplace_back(st.name);
            mtimes.insert(st.mtime);
            entries[st.name] = std::move(bytes);
        }
        opened = true;
    }
    bool has(const std::string& name) const { return entries.count(name) != 0; }
    json parse(const std::string& name) const {
        const auto& b = entries.at(name);
        return json::parse(b.begin(), b.end());
    }
    std::string text(const std::string& name) const {
        const auto& b = entries.at(name);
        return {b.begin(), b.end()};
    }

    bool opened = false;
    std::map<std::string, std::vector<std::uint8_t>> entries;
    std::vector<std::string> order;
    std::set<time_t> mtimes;
};

struct Package {
    std::string_view file;
    bool addon;  // .mcaddon: packs as top-level folders
};

// Every package of the catalogue table.
const std::vector<Package> packages = [] {
    std::vector<Package> out;
    for (const auto& a : test_support::catalogue().addons) out.push_back({a.file, a.file.ends_with(".mcaddon")});
    return out;
}();

// The pack folders of an archive: "" for a pack at the root.
std::vector<std::string> pack_roots(const Archive& a, bool addon) {
    if (!addon) return {""};
    std::set<std::string> roots;
    for (const auto& [name, _] : a.entries) roots.insert(name.substr(0, name.find('/') + 1));
    return {roots.begin(), roots.end()};
}

const std::regex uuid_v4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

bool is_version(const json& v, int min_major) {
    return v.is_array() && v.size() == 3 && v[0].is_number_integer() && v[1].is_number_integer() &&
           v[2].is_number_integer() && v[0].get<int>() >= min_major;
}

TEST(Packages, ArchivesHoldTheirPacksWhereMinecraftLooks) {
    for (const auto& p : packages) {
        SCOPED_TRACE(std::string(p.file));
        const Archive a(assets() / std::string(p.file));
        ASSERT_TRUE(a.opened) << "not a readable zip archive";
        if (!p.addon) {
            EXPECT_TRUE(a.has("manifest.json")) << "a .mcpack has its manifest at the root";
            continue;
        }
        const auto roots = pack_roots(a, true);
        EXPECT_EQ(roots.size(), 2U) << "a .mcaddon holds a behaviour and a resource pack";
        for (const auto& [name, _] : a.entries) {
            ASSERT_NE(name.find('/'), std::string::npos) << name << " lies outside the pack folders";
            const auto file = name.substr(name.find('/') + 1);
            if (file.ends_with("manifest.json")) {
                EXPECT_EQ(file, "manifest.json") << name << ": a pack nested deeper than its folder";
            }
        }
        for (const auto& root : roots) EXPECT_TRUE(a.has(root + "manifest.json")) << root;
    }
}

TEST(Packages, ArchivesAreDeterministic) {
    for (const auto& p : packages) {
        SCOPED_TRACE(std::string(p.file));
        const Archive a(assets() / std::string(p.file));
        ASSERT_TRUE(a.opened);
        EXPECT_TRUE(std::is_sorted(a.order.begin(), a.order.end())) << "entries in name order";
        EXPECT_EQ(a.mtimes.size(), 1U) << "one fixed time stamp for every entry";
    }
}

TEST(Packages, ManifestsFollowTheFormatAndNameEachOtherExactly) {
    std::set<std::string> uuids;
    for (const auto& p : packages) {
        SCOPED_TRACE(std::string(p.file));
        const Archive a(assets() / std::string(p.file));
        ASSERT_TRUE(a.opened);
        std::map<std::string, json> headers;  // root -> header
        std::map<std::string, json> manifests;
        for (const auto& root : pack_roots(a, p.addon)) {
            SCOPED_TRACE("pack " + root);
            ASSERT_TRUE(a.has(root + "manifest.json"));
            const json m = a.parse(root + "manifest.json");
            manifests[root] = m;
            EXPECT_EQ(m.at("format_version"), 2);
            const auto& h = m.at("header");
            headers[root] = h;
            EXPECT_TRUE(h.at("name").is_string() && h.at("description").is_string());
            EXPECT_TRUE(is_version(h.at("version"), 1)) << h.at("version");
            std::vector<std::string> ids{h.at("uuid").get<std::string>()};
            ASSERT_FALSE(m.at("modules").empty());
            // A skin pack is one module of its own; the game loads it on any
            // release, so it names none.
            const bool skins = m.at("modules").at(0).at("type") == "skin_pack";
            if (skins) EXPECT_EQ(m.at("modules").size(), 1U);
            else EXPECT_TRUE(is_version(h.at("min_engine_version"), 1)) << h.at("min_engine_version");
            for (const auto& mod : m.at("modules")) {
                ids.push_back(mod.at("uuid").get<std::string>());
                EXPECT_TRUE(is_version(mod.at("version"), 1));
                const auto type = mod.at("type").get<std::string>();
                EXPECT_TRUE(skins || type == "data" || type == "resources" || type == "script") << type;
            }
            for (const auto& id : ids) {
                EXPECT_TRUE(std::regex_match(id, uuid_v4)) << id << " is not a lowercase version-4 UUID";
                EXPECT_TRUE(uuids.insert(id).second) << id << " is used twice";
            }
            // The pack's icon and texts, beside its manifest (the dressing
            // room shows a skin pack by its skins: it has no icon).
            ASSERT_TRUE(skins || a.has(root + "pack_icon.png"));
            if (!skins) {
                const auto icon = png_header(a.entries.at(root + "pack_icon.png"));
                EXPECT_TRUE(icon.valid);
                EXPECT_EQ(icon.width, 256U);
                EXPECT_EQ(icon.height, 256U);
            }
            // Every language the pack lists has its name; English is the
            // game's fallback for the others.
            ASSERT_TRUE(a.has(root + "texts/languages.json"));
            const json langs = a.parse(root + "texts/languages.json");
            EXPECT_NE(std::find(langs.begin(), langs.end(), "en_US"), langs.end());
            for (const auto& lang : langs) {
                const auto file = root + "texts/" + lang.get<std::string>() + ".lang";
                ASSERT_TRUE(a.has(file)) << file;
                EXPECT_NE(a.text(file).find("pack.name="), std::string::npos) << file;
            }
        }
        // In an add-on the packs depend on each other, naming the other's
        // header exactly; a single pack needs nothing.
        for (const auto& [root, m] : manifests) {
            if (!p.addon) {
                EXPECT_FALSE(m.contains("dependencies")) << root;
                continue;
            }
            // Besides the other pack, a dependency may name a script module
            // of the game.
            ASSERT_TRUE(m.contains("dependencies")) << root;
            int packs_named = 0;
            for (const auto& dep : m["dependencies"]) {
                if (dep.contains("module_name")) continue;
                ++packs_named;
                bool found = false;
                for (const auto& [other, h] : headers)
                    if (other != root && dep.at("uuid") == h.at("uuid") && dep.at("version") == h.at("version")) found = true;
                EXPECT_TRUE(found) << root << " does not name the other pack's header";
            }
            EXPECT_EQ(packs_named, 1) << root;
        }
        // The module types match what each add-on is.
        std::multiset<std::string> types;
        for (const auto& [root, m] : manifests)
            for (const auto& mod : m.at("modules")) types.insert(mod.at("type").get<std::string>());
        std::multiset<std::string> expected{"resources"};
        if (p.file == vorkelmodsstudioemberleaf::FileName1) expected = {"data"};
        if (p.file == vorkelmodsstudioemberleaf::FileName2) expected = {"data", "script", "resources"};
        if (p.file == "EmberleafSkins.mcpack") expected = {"skin_pack"};
        EXPECT_EQ(types, expected);
    }
}

// Add-on 1 keeps its promise: twelve recipes, one furnace recipe among them.
TEST(Packages, HearthRecipesHoldTwelveRecipes) {
    const Archive a(assets() / std::string(vorkelmodsstudioemberleaf::FileName1));
    ASSERT_TRUE(a.opened);
    std::set<std::string> ids;
    int furnace = 0;
    for (const auto& [name, _] : a.entries) {
        if (!name.starts_with("recipes/")) continue;
        const json r = a.parse(name);
        for (const auto& [kind, body] : r.items()) {
            if (kind == "format_version") continue;
            ids.insert(body.at("description").at("identifier").get<std::string>());
            if (kind == "minecraft:recipe_furnace") {
                ++furnace;
                EXPECT_EQ(body.at("input"), "minecraft:rotten_flesh");
                EXPECT_EQ(body.at("output"), "minecraft:leather");
            }
        }
    }
    EXPECT_EQ(ids.size(), 12U);
    EXPECT_EQ(furnace, 1);
}

// Add-on 2: every item has its name and its texture, every tool lasts 900
// uses, and every recipe makes an item the pack defines from items that exist.
TEST(Packages, EmberforgeItemsHaveTexturesNamesAndRecipes) {
    const Archive a(assets() / std::string(vorkelmodsstudioemberleaf::FileName2));
    ASSERT_TRUE(a.opened);
    std::string bp, rp;
    for (const auto& root : pack_roots(a, true)) {
        const auto type = a.parse(root + "manifest.json")["modules"][0]["type"];
        (type == "data" ? bp : rp) = root;
    }
    ASSERT_FALSE(bp.empty());
    ASSERT_FALSE(rp.empty());
    const json atlas = a.parse(rp + "textures/item_texture.json").at("texture_data");
    const std::string lang = a.text(rp + "texts/en_US.lang");
    std::set<std::string> items;
    for (const auto& [name, _] : a.entries) {
        if (!name.starts_with(bp + "items/")) continue;
        SCOPED_TRACE(name);
        const json item = a.parse(name).at("minecraft:item");
        const auto id = item.at("description").at("identifier").get<std::string>();
        items.insert(id);
        const auto& c = item.at("components");
        const auto key = c.at("minecraft:icon").at("textures").at("default").get<std::string>();
        ASSERT_TRUE(atlas.contains(key)) << key;
        const auto texture = rp + atlas[key].at("textures").get<std::string>() + ".png";
        ASSERT_TRUE(a.has(texture)) << texture;
        const auto h = png_header(a.entries.at(texture));
        EXPECT_EQ(h.width, 16U);
        EXPECT_EQ(h.height, 16U);
        const auto name_key = c.at("minecraft:display_name").at("value").get<std::string>();
        EXPECT_NE(lang.find(name_key + "="), std::string::npos) << name_key;
        if (id != "emberleaf:ember_ingot") {
            EXPECT_EQ(c.at("minecraft:durability").at("max_durability"), 900);
            EXPECT_TRUE(c.contains("minecraft:digger"));
            EXPECT_EQ(c.at("minecraft:max_stack_size"), 1);
        }
    }
    EXPECT_EQ(items.size(), 6U);
    int recipes = 0;
    for (const auto& [name, _] : a.entries) {
        if (!name.starts_with(bp + "recipes/")) continue;
        ++recipes;
        const json recipe = a.parse(name);
        for (const auto& [kind, body] : recipe.items()) {
            if (kind == "format_version") continue;
            const auto result = body.at("result").at("item").get<std::string>();
            EXPECT_EQ(items.count(result), 1U) << name << " makes " << result;
            std::vector<json> used;
            if (body.contains("key")) {
                for (const auto& [letter, v] : body["key"].items()) used.push_back(v);
            }
            if (body.contains("ingredients")) {
                for (const auto& v : body["ingredients"]) used.push_back(v);
            }
            for (const auto& u : used) {
                const auto in = u.at("item").get<std::string>();
                EXPECT_TRUE(in.starts_with("minecraft:") || items.count(in) == 1) << name << " needs " << in;
            }
        }
    }
    EXPECT_EQ(recipes, 6);
}

// Add-on 3: twenty ore textures at the game's own paths, each with the
// texture set that names it, and nothing else.
TEST(Packages, OreOutlinesReplacesTwentyOreTextures) {
    const Archive a(assets() / std::string(vorkelmodsstudioemberleaf::FileName3));
    ASSERT_TRUE(a.opened);
    std::set<std::string> expected;
    for (const char* ore : {"coal", "iron", "copper", "gold", "redstone", "lapis", "diamond", "emerald"}) {
        expected.insert(std::string("textures/blocks/") + ore + "_ore");
        expected.insert(std::string("textures/blocks/deepslate/deepslate_") + ore + "_ore");
    }
    for (const char* nether : {"nether_gold_ore", "quartz_ore", "ancient_debris_side", "ancient_debris_top"})
        expected.insert(std::string("textures/blocks/") + nether);
    for (const auto& path : expected) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(a.has(path + ".png"));
        const auto h = png_header(a.entries.at(path + ".png"));
        EXPECT_EQ(h.width, 16U);
        EXPECT_EQ(h.height, 16U);
        ASSERT_TRUE(a.has(path + ".texture_set.json"));
        const json set = a.parse(path + ".texture_set.json").at("minecraft:texture_set");
        EXPECT_EQ(set.at("color"), path.substr(path.rfind('/') + 1));
    }
    for (const auto& [name, _] : a.entries) {
        if (!name.starts_with("textures/")) continue;
        const auto stem = name.substr(0, name.find('.'));
        EXPECT_EQ(expected.count(stem), 1U) << name << " changes something besides the ores";
    }
}

}  // namespace
