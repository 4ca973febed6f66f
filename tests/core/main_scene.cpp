/*
 * Builds the scene, the fake files and the lookups that the main scene tests share. The scene is
 * assembled as JSON in which components and buttons refer to each other by scene path, so node
 * names here, the path constants in the header and the tests must agree. SetUp stores the packed
 * skins, points the probes at the fake SDK's call list, loads the scene and then empties the
 * records. After that, visible_slots and saved_skins turn the host's state into short lists a test
 * can compare.
 */
#include <gtest/gtest.h>

#include "main_scene.hpp"

#include <nlohmann/json.hpp>

#include "platform/registry.hpp"

namespace core_test {

using nlohmann::json;

// Borrowed, not owned: it points into the fixture's host while a test runs and is null otherwise.
std::vector<std::string>* Probe::sink = nullptr;

void Probe::on_enable() {
    // TearDown clears the sink before the host member is destroyed, so a callback arriving that
    // late writes nothing.
    if (sink != nullptr) sink->push_back("enable " + object().name());
}
void Probe::on_disable() {
    if (sink != nullptr) sink->push_back("disable " + object().name());
}

namespace {
// Makes "Probe" a type name that scene JSON can use. The empty function registers no fields and no
// operations.
const platform::Registration<Probe> probe_registration{"Probe", [](auto&) {}};

json probe() { return json::array({{{"type", "Probe"}}}); }

json button(const std::string& name, const std::string& operation, json arg = nullptr) {
    json binding = {{"target", "Canvas/Main"}, {"component", "Controller"}, {"operation", operation}};
    // The key is left out when there is no argument, which keeps operations such as Back apart
    // from those that take a path or a bool.
    if (!arg.is_null()) binding["arg"] = std::move(arg);
    return {{"name", name}, {"button", json::array({binding})}};
}
}  // namespace

std::string slot(int n) { return "Canvas/s" + std::to_string(n); }

std::string main_scene_json(const std::string& number_scene) {
    // Each value is the scene path of the node that fills the field.
    json controller_fields = {{"saveskin", "Canvas/Saver"},   {"backAds", kBackAds},  {"_AdsController", "Canvas/Ads"},
                              {"loadingImage", kBar},          {"btnInstall", kInstall}, {"toast", kToast}};
    json back_fields = {{"NumberScene", number_scene}};
    json children = json::array();
    children.push_back({{"name", "Ads"}, {"components", json::array({{{"type", "AdsController"}}})}});
    children.push_back({{"name", "Main"}, {"components", json::array({{{"type", "Controller"}, {"fields", {}}}})}});
    children.push_back({{"name", "Saver"},
                        {"components", json::array({{{"type", "SaveSkin"},
                                                     {"fields", {{"toast", "Canvas/SaverToast"},
                                                                 {"_AdsController", "Canvas/Ads"},
                                                                 {"_Controller", "Canvas/Main"}}}}})}});
    children.push_back({{"name", "BackKey"}, {"components", json::array({{{"type", "backAndroid1"}, {"fields", {}}}})}});
    // Only s1 starts active, so a fresh scene shows exactly one screen. Slot 9 alone gets
    // children: the progress bar, filled to 0.5 at first, and the install button.
    for (int n = 1; n <= 18; ++n) {
        const std::string name = "s" + std::to_string(n);
        json node = {{"name", name}, {"active", n == 1}, {"components", probe()}};
        if (n == 9) {
            node["children"] = json::array({
                {{"name", "Bar"}, {"image", {{"color", "#eb7760"}, {"fill", 0.5}, {"fill_method", "horizontal"}}}},
                {{"name", "Install"}, {"button", json::array()}},
            });
        }
        children.push_back(node);
        controller_fields[name] = slot(n);
        back_fields[name] = slot(n);
    }
    // The indexes follow the order of the pushes above: Ads is 0, Main 1, Saver 2 and BackKey 3. A
    // node added before these would send the fields to the wrong component. They are filled in
    // late because the loop has to collect all eighteen slots first.
    children[1]["components"][0]["fields"] = controller_fields;
    children[3]["components"][0]["fields"] = back_fields;
    children.push_back({{"name", "BackAds"}, {"active", false}, {"components", probe()}});
    children.push_back({{"name", "Outside"}, {"active", false}, {"components", probe()}});
    children.push_back({{"name", "Toast"}, {"active", false}, {"text", {{"value", ""}}}});
    children.push_back({{"name", "SaverToast"}, {"active", false}, {"text", {{"value", ""}}}});
    // Tests press these as "Canvas/Buttons/<name>". The name is only a label: "NotAd3" and
    // "NotAdOutside" call the same operation with different targets.
    json buttons = json::array({
        button("LoadScene5", "LoadScene", slot(5)),
        button("NotAd3", "NotAd", slot(3)),
        button("NotAdOutside", "NotAd", kOutside),
        button("Back", "Back"),
        button("LoadingFile", "LoadingFile"),
        button("loadFile", "loadFile"),
        button("BackSkin", "BackSkin"),
        button("isSkinFalse", "isSkinFalse"),
        button("Toast", "Toast"),
        button("RewardedClosedTrue", "onRewardedVideoClosed", true),
    });
    children.push_back({{"name", "Buttons"}, {"children", buttons}});
    return json{{"roots", json::array({{{"name", "Canvas"}, {"children", children}}})}}.dump();
}

std::vector<std::uint8_t> skin_bytes(int skin) {
    std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The tail makes the skins differ: skin 1 gets 31 to 62, skin 2 gets 62 to 93. The highest
    // value, for skin 6, is 6 * 31 + 31 = 217, which still fits in a byte.
    for (int i = 0; i < 32; ++i) bytes.push_back(static_cast<std::uint8_t>(skin * 31 + i));
    return bytes;
}

std::string skin_name(int skin) {
    using C = vorkelmodsstudioemberleaf;
    const std::string_view names[] = {C::Skin1, C::Skin2, C::Skin3, C::Skin4, C::Skin5, C::Skin6};
    // Skins count from 1 and the array from 0. The number is not checked, so callers must stay
    // within 1 to 6.
    return std::string(names[skin - 1]);
}

void MainSceneTest::SetUp() {
    for (int skin = 1; skin <= 6; ++skin) host.files.put_packed(skin_name(skin), skin_bytes(skin));
    // Set before the scene is loaded, so the probes have somewhere to write from their first
    // callback.
    Probe::sink = &host.ads.calls;
    host.load_scene_json(main_scene_json(), "main-scene");
    controller = host.component<Tallowick::Ads::Controller>("Canvas/Main");
    ads = host.component<Tallowick::Ads::AdsController>("Canvas/Ads");
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(ads, nullptr);
    // Loading leaves its own entries in both records. Emptying them last lets a test compare the
    // whole list with what it caused itself.
    host.ads.calls.clear();
    host.log.clear();
}

std::vector<std::string> MainSceneTest::visible_slots() const {
    std::vector<std::string> out;
    for (int n = 1; n <= 18; ++n)
        if (host.visible(slot(n))) out.push_back("s" + std::to_string(n));
    return out;
}

// A save counts only when both the file name and the bytes belong to the same skin. Anything else
// is skipped in silence, so tests that expect no save at all look at host.gallery.saved directly.
std::vector<int> MainSceneTest::saved_skins() const {
    std::vector<int> out;
    for (const auto& saved : host.gallery.saved) {
        for (int skin = 1; skin <= 6; ++skin)
            if (saved.file_name == skin_name(skin) && saved.bytes == skin_bytes(skin)) out.push_back(skin);
    }
    return out;
}

}  // namespace core_test
