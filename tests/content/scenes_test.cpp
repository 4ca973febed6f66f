// The build's scenes as shipped: they load, together they hold every
// component of the app, every picture, font and package they or the
// catalogue name is packed, every scene and screen can be reached, and the
// components whose work outlives a screen sit where nothing hides them.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "assets.hpp"
#include "flow/BuildIndex.hpp"
#include "hosts/headless/headless_host.hpp"
#include "platform/registry.hpp"
#include "runtime/scene_templates.hpp"
#include "support/catalogue.hpp"
#include "support/languages.hpp"

namespace {

using nlohmann::json;
using namespace content_test;

const auto scenes_dir = assets() / "scenes";

json load(const std::filesystem::path& path) {
    std::ifstream in(path);
    return json::parse(in);
}

std::map<int, std::string> build_list() {
    std::map<int, std::string> list;
    const json doc = load(scenes_dir / "build.json");
    for (const auto& s : doc.at("scenes")) list[s.at("index").get<int>()] = s.at("file");
    return list;
}

// Every node of a scene file with its path, its own "active" and whether all
// its ancestors are active too.
struct NodeInfo {
    std::string path;
    bool active;
    const json* node;
};

void walk(const json& n, const std::string& parent, bool parents_active, std::vector<NodeInfo>& out) {
    const auto path = parent.empty() ? n.at("name").get<std::string>() : parent + "/" + n.at("name").get<std::string>();
    const bool active = parents_active && n.value("active", true);
    out.push_back({path, active, &n});
    if (n.contains("children"))
        for (const auto& c : n["children"]) walk(c, path, active, out);
}

std::vector<NodeInfo> nodes_of(const json& scene) {
    std::vector<NodeInfo> out;
    for (const auto& r : scene.at("roots")) walk(r, "", true, out);
    return out;
}

struct Scenes : ::testing::Test {
    std::map<int, std::string> list = build_list();
    std::map<std::string, json> files;
    void SetUp() override {
        // As the loader builds them: every template's use replaced by what it makes.
    for (const auto& [index, file] : list) files[file] = runtime::read_scene_document((scenes_dir / file).string());
    }
};

TEST_F(Scenes, BuildListHoldsEverySceneTheCodeLoadsAtTheIndexTheCodeNamesIt) {
    for (const BuildScene& scene : build_scene::loaded_by_code(test_support::catalogue())) {
        ASSERT_EQ(list.count(scene.index), 1U) << "build index " << scene.index;
        EXPECT_EQ(list.at(scene.index), scene.file) << "build index " << scene.index;
    }
    EXPECT_EQ(list.begin()->second, "splash.json") << "the first splash starts the app";
}

TEST_F(Scenes, EverySceneLoads) {
    for (const auto& [index, file] : list) {
        hosts::HeadlessHost host;
        EXPECT_NO_THROW(host.load_scene_file((scenes_dir / file).string())) << file;
    }
}

TEST_F(Scenes, EveryComponentSitsInAScene) {
    std::set<std::string> used;
    for (const auto& [file, scene] : files)
        for (const auto& n : nodes_of(scene))
            for (const auto& c : n.node->value("components", json::array())) used.insert(c.at("type").get<std::string>());
    for (const auto& [name, type] : platform::component_registry().all()) {
        if (name == "OpenFileExample") continue;  // a sample of the opener; no screen needs it
        // The install page of an add-on beyond the ones the build ships pages
        // for (tests/content/new_addon.sh uses it); the shipped three have
        // LoadFileMC_1 … LoadFileMC_3.
        if (name == "LoadFileMC") continue;
        // The back key is BackKey's: it presses the screen's own Back, where
        // backAndroid1 would switch to one fixed screen whatever Back does.
        if (name == "backAndroid1") continue;
        EXPECT_EQ(used.count(name), 1U) << name << " sits in no scene";
    }
}

TEST_F(Scenes, EveryNamedFileIsPacked) {
    for (const auto& [file, scene] : files)
        for (const auto& n : nodes_of(scene))
            if (n.node->contains("image") && (*n.node)["image"].contains("picture")) {
                const auto picture = (*n.node)["image"]["picture"].get<std::string>();
                EXPECT_TRUE(std::filesystem::is_regular_file(assets() / picture)) << file << " " << n.path << ": " << picture;
            }
}

// The pictures the scenes show, by file.
std::set<std::string> pictures_of(const json& scene) {
    std::set<std::string> out;
    for (const auto& n : nodes_of(scene))
        if (n.node->contains("image") && (*n.node)["image"].contains("picture"))
            out.insert((*n.node)["image"]["picture"].get<std::string>());
    return out;
}

// The add-ons' pictures that the details screens' components show from the
// table: SetScreen an add-on's screenshots in its pair (any beyond the third
// in the first), Select1024 in its image (any without one in the first) each
// picture that image shows of its own add-on, as the same picture of the
// add-on shown.
std::set<std::string> shown_from_the_table(const json& scene, const platform::CatalogueTable& table) {
    std::map<std::string, const json*> by_path;
    for (const auto& n : nodes_of(scene)) by_path[n.path] = n.node;
    const auto bound = [](const json& fields, const std::string& name) {
        return fields.contains(name) && fields[name].is_string() ? fields[name].get<std::string>() : std::string();
    };
    std::set<std::string> out;
    for (const auto& n : nodes_of(scene)) {
        for (const auto& c : n.node->value("components", json::array())) {
            const json fields = c.value("fields", json::object());
            const int count = static_cast<int>(table.addons.size());
            if (c.at("type") == "SetScreen") {
                const char* pairs[][2] = {{"one", "two"}, {"one1", "two1"}, {"one2", "two2"}};
                for (int k = 1; k <= count; ++k) {
                    const auto& pair = pairs[k <= 3 ? k - 1 : 0];
                    for (int i = 0; i < 2; ++i)
                        if (!bound(fields, pair[i]).empty()) out.insert(table.addons[k - 1].screenshots[i]);
                }
            }
            if (c.at("type") == "Select1024") {
                const char* images[] = {"a1024", "b1024", "c1024", "d1024"};
                for (int k = 1; k <= count; ++k) {
                    const int slot = k <= 4 && !bound(fields, images[k - 1]).empty() ? k - 1 : 0;
                    const auto it = by_path.find(bound(fields, images[slot]));
                    if (it == by_path.end()) continue;
                    const auto& own = table.addons[slot];
                    const auto& shown = table.addons[k - 1];
                    const std::pair<const std::string*, const std::string*> roles[] = {
                        {&own.preview, &shown.preview},
                        {&own.screenshots[0], &shown.screenshots[0]},
                        {&own.screenshots[1], &shown.screenshots[1]},
                        {&own.scroll, &shown.scroll}};
                    std::vector<NodeInfo> inside;
                    walk(*it->second, "", true, inside);
                    for (const auto& node : inside) {
                        const auto picture = node.node->value("image", json::object()).value("picture", "");
                        for (const auto& [from, to] : roles)
                            if (!picture.empty() && picture == *from) {
                                out.insert(*to);
                                break;
                            }
                    }
                }
            }
        }
    }
    return out;
}

// The catalogue table against what the build holds: every file it names is
// packed, every key it names is in the text tables, every picture is shown
// by a scene (or, for an add-on's, by the components that show them from the
// table), and every page is in the build list at its index.
TEST_F(Scenes, TheCatalogueNamesWhatTheBuildHolds) {
    const auto& table = test_support::catalogue();
    const auto& english = test_support::text_tables().table("en");
    std::set<std::string> shown;
    for (const auto& [file, scene] : files) {
        shown.merge(pictures_of(scene));
        shown.merge(shown_from_the_table(scene, table));
    }
    const auto packed = [](const std::string& name) { return std::filesystem::is_regular_file(assets() / name); };
    for (const auto& addon : table.addons) {
        SCOPED_TRACE(addon.title);
        EXPECT_TRUE(packed(addon.file)) << addon.file;
        for (const auto& key : addon.paragraphs) EXPECT_TRUE(english.contains(key)) << key;
        EXPECT_TRUE(english.contains(addon.installed)) << addon.installed;
        std::vector<std::string> pictures = addon.screenshots;
        pictures.push_back(addon.preview);
        pictures.push_back(addon.scroll);
        for (const auto& picture : pictures) {
            EXPECT_TRUE(packed(picture)) << picture;
            EXPECT_TRUE(shown.contains(picture)) << picture << " is shown by no scene";
        }
        for (const auto* page : {&addon.install, &addon.ready}) {
            if (page->scene.empty()) continue;
            ASSERT_EQ(list.count(page->index), 1U) << "build index " << page->index;
            EXPECT_EQ(list.at(page->index), page->scene) << "build index " << page->index;
        }
    }
    for (const auto& skin : table.skins) {
        SCOPED_TRACE(skin.file);
        EXPECT_TRUE(packed(skin.file));
        EXPECT_TRUE(english.contains(skin.title)) << skin.title;
        for (const auto& picture : skin.pictures) {
            EXPECT_TRUE(packed(picture)) << picture;
            EXPECT_TRUE(shown.contains(picture)) << picture << " is shown by no scene";
        }
    }
}

// Every binding of every button in a scene.
std::vector<json> bindings_of(const json& scene) {
    std::vector<json> out;
    for (const auto& n : nodes_of(scene))
        for (const auto& b : n.node->value("button", json::array())) out.push_back(b);
    return out;
}

TEST_F(Scenes, EverySceneCanBeReached) {
    // The code loads the splash chain's and the install pages' follow-ups; the
    // rest must be loaded by a button.
    std::set<int> reached{list.begin()->first};
    for (const BuildScene& scene : build_scene::loaded_by_code(test_support::catalogue())) reached.insert(scene.index);
    for (const auto& [file, scene] : files)
        for (const auto& b : bindings_of(scene))
            if (b.at("component") == "load_notad" && b.at("operation") == "LoadScene") reached.insert(b.at("arg").get<int>());
    for (const auto& [index, file] : list) EXPECT_EQ(reached.count(index), 1U) << file << " (index " << index << ")";
    for (int index : reached) EXPECT_EQ(list.count(index), 1U) << "a button loads index " << index << ", which is not built";
}

TEST_F(Scenes, EverySlotOfTheMainSceneCanBeReached) {
    const json& main = files.at(list.at(2));
    std::set<std::string> targets;
    std::set<std::string> operations;
    for (const auto& b : bindings_of(main)) {
        operations.insert(b.at("component").get<std::string>() + "." + b.at("operation").get<std::string>());
        if (b.contains("arg") && b["arg"].is_string()) targets.insert(b["arg"].get<std::string>());
    }
    // The controller shows these itself: the main screen at the end of its
    // start sequence, the install screens from the download flow.
    EXPECT_TRUE(operations.count("Controller.LoadingFile")) << "no button starts the download";
    EXPECT_TRUE(operations.count("AdsController.ShowRewarded")) << "no button pays for the download";
    const std::set<std::string> shown_by_code{"Canvas/s1", "Canvas/s2", "Canvas/s9", "Canvas/s10", "Canvas/s18"};
    for (int n = 1; n <= 18; ++n) {
        const auto slot = "Canvas/s" + std::to_string(n);
        EXPECT_TRUE(targets.count(slot) || shown_by_code.count(slot)) << slot << " is never shown";
    }
    EXPECT_TRUE(operations.count("SaveSkin.SaveSkinToGallery4"));
    EXPECT_TRUE(operations.count("down.OpenFile1"));
}

TEST_F(Scenes, LongLivedComponentsSitOnObjectsNothingHides) {
    // Component fields that refer to another component do not show or hide it.
    const std::set<std::string> component_fields{"saveskin", "_AdsController", "_Controller", "_down"};
    const std::set<std::string> long_lived{"Controller", "AdsController", "SaveSkin", "down",
                                           "LoadFile", "LoadFileMC_1", "LoadFileMC_2", "LoadFileMC_3"};
    for (const auto& [file, scene] : files) {
        SCOPED_TRACE(file);
        std::set<std::string> hidable;
        const auto nodes = nodes_of(scene);
        for (const auto& n : nodes) {
            for (const auto& c : n.node->value("components", json::array())) {
                const json fields = c.value("fields", json::object());
                for (const auto& [field, value] : fields.items()) {
                    if (component_fields.count(field)) continue;
                    if (value.is_string()) hidable.insert(value.get<std::string>());
                    if (value.is_array())
                        for (const auto& v : value) hidable.insert(v.get<std::string>());
                }
            }
            for (const auto& b : n.node->value("button", json::array()))
                if (b.contains("arg") && b["arg"].is_string()) hidable.insert(b["arg"].get<std::string>());
        }
        for (const auto& n : nodes)
            for (const auto& c : n.node->value("components", json::array())) {
                const auto type = c.at("type").get<std::string>();
                if (!long_lived.count(type)) continue;
                EXPECT_TRUE(n.active) << type << " on " << n.path << " is not active from the start";
                for (const auto& h : hidable)
                    EXPECT_FALSE(n.path == h || n.path.starts_with(h + "/"))
                        << type << " on " << n.path << " may be hidden through " << h;
            }
    }
}

}  // namespace
