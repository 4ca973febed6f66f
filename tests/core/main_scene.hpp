#pragma once
// The main scene as the core tests see it: an advert controller, the screen
// controller with its eighteen slots, the skin saver, the back key, and
// buttons bound to the controller's operations. Every slot, the banner's
// companion object and the outside object carry a Probe that writes
// "enable <name>" / "disable <name>" into the fake SDK's call list, so a test
// sees screen changes and advert requests in one ordered record.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ads/AdsController.hpp"
#include "catalogue/vorkelmodsstudioemberleaf.hpp"
#include "delivery/SaveSkin.hpp"
#include "flow/Controller.hpp"
#include "hosts/headless/headless_host.hpp"
#include "platform/component.hpp"

namespace core_test {

class Probe : public platform::Component {
public:
    static std::vector<std::string>* sink;
    void on_enable() override;
    void on_disable() override;
};

// Controller fields, backAndroid1 pointing at NumberScene = `number_scene`.
std::string main_scene_json(const std::string& number_scene = "Canvas/s5");

// Scene paths.
std::string slot(int n);  // "Canvas/s<n>"
inline constexpr const char* kBar = "Canvas/s9/Bar";
inline constexpr const char* kInstall = "Canvas/s9/Install";
inline constexpr const char* kToast = "Canvas/Toast";
inline constexpr const char* kBackAds = "Canvas/BackAds";
inline constexpr const char* kOutside = "Canvas/Outside";

// The skins' packed bytes: distinct per skin.
std::vector<std::uint8_t> skin_bytes(int skin);
std::string skin_name(int skin);

class MainSceneTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override { Probe::sink = nullptr; }

    // Names of the visible slots, "s1" ... "s18", in order.
    std::vector<std::string> visible_slots() const;
    // Saved skins by number, in the order the gallery got them.
    std::vector<int> saved_skins() const;
    bool toast_visible() const { return host.visible(kToast); }
    std::string toast_text() const { return host.node(kToast).find_text()->text(); }
    bool install_shown() const { return host.node(kInstall).active_self(); }
    float bar_fill() const { return host.node(kBar).find_image()->fill_amount(); }

    hosts::HeadlessHost host;
    Tallowick::Ads::Controller* controller = nullptr;
    Tallowick::Ads::AdsController* ads = nullptr;
};

}  // namespace core_test
