// End-to-end walks through the shipped build on the headless host, pressing
// only what a user can see: the splash chain, an add-on download paid with a
// rewarded advert, a skin saved to the gallery, and the rating prompt.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "assets.hpp"
#include "catalogue/vorkelmodsstudioemberleaf.hpp"
#include "hosts/headless/headless_host.hpp"

namespace {

using namespace content_test;
using C = vorkelmodsstudioemberleaf;

class Walk : public ::testing::Test {
protected:
    void SetUp() override {
        // The packed files the app reads, as the build ships them.
        for (const auto name : {C::FileName1, C::FileName2, C::FileName3, C::Skin1, C::Skin2, C::Skin3, C::Skin4, C::Skin5,
                                C::Skin6})
            host.files.put_packed(std::string(name), read_bytes(assets() / std::string(name)));
    }

    std::string scene() {
        return std::filesystem::path(host.engine().scene()->file()).filename().string();
    }
    void tap(const std::string& path) {
        ASSERT_TRUE(host.visible(path)) << path << " is not on screen";
        host.press(path);
    }
    std::string text(const std::string& path) const { return host.node(path).text->text(); }
    // Through both splashes to the main menu.
    void start() {
        host.start_build((assets() / "scenes/build.json").string());
        host.advance(10.0);
        ASSERT_EQ(scene(), "main.json");
        host.advance(12.0);
        ASSERT_TRUE(host.visible("Canvas/s2"));
    }
    std::string store_link() const { return "market://details?id=" + host.system.app_id; }

    hosts::HeadlessHost host;
};

TEST_F(Walk, SplashChainLeadsToTheMainMenu) {
    host.start_build((assets() / "scenes/build.json").string());
    EXPECT_EQ(scene(), "splash.json");
    host.advance(4.9);
    EXPECT_EQ(scene(), "splash.json");
    host.advance(0.2);
    EXPECT_EQ(scene(), "splash1.json");
    host.advance(5.0);
    EXPECT_EQ(scene(), "main.json");
    EXPECT_TRUE(host.visible("Canvas/s1"));
    host.advance(12.0);
    EXPECT_TRUE(host.visible("Canvas/s2"));
    EXPECT_FALSE(host.visible("Canvas/s1"));
    EXPECT_TRUE(host.ads.manager.banner.active);
    EXPECT_TRUE(host.visible("Canvas/BannerBack"));
    EXPECT_EQ(text("Canvas/s2/Addon1/Name"), C::ModName1EN);
}

TEST_F(Walk, RussianUserDownloadsEmberforgeToolsWithARewardedAdvert) {
    host.system.language = "ru";
    start();
    EXPECT_EQ(text("Canvas/s2/Addon2/Name"), C::ModName2EN);
    tap("Canvas/s2/Addon2/Open");
    ASSERT_TRUE(host.visible("Canvas/s4"));
    EXPECT_EQ(text("Canvas/s4/Header/Title"), C::ModName2EN);
    EXPECT_EQ(text("Canvas/s4/About/First"), host.system.tables.text("ru", C::AboutMode2));
    EXPECT_EQ(text("Canvas/s4/About/Second"), host.system.tables.text("ru", C::AboutMode2_2));
    EXPECT_EQ(text("Canvas/s4/Download/Label"), "Скачать");
    EXPECT_TRUE(host.visible("Canvas/s4/Shots/one1"));
    EXPECT_FALSE(host.visible("Canvas/s4/Shots/one"));
    EXPECT_TRUE(host.visible("Canvas/s4/Scroller/b1024"));

    tap("Canvas/s4/Download");
    ASSERT_TRUE(host.visible("Canvas/s18"));
    host.ads.calls.clear();
    tap("Canvas/s18/Watch");
    EXPECT_EQ(std::count(host.ads.calls.begin(), host.ads.calls.end(), "show Rewarded"), 1);
    host.ads.play_rewarded();
    host.frame();
    ASSERT_TRUE(host.visible("Canvas/s9"));
    EXPECT_FALSE(host.visible("Canvas/s9/Install"));
    host.advance(5.0);
    ASSERT_TRUE(host.visible("Canvas/s9/Install"));

    tap("Canvas/s9/Install");
    host.frame();
    const auto copy = host.files.data_file(std::string(C::FileName2));
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(*copy, read_bytes(assets() / std::string(C::FileName2)));
    ASSERT_EQ(host.java.opened.size(), 1U);
    EXPECT_EQ(host.java.opened[0], host.files.join(host.files.private_data_path(), C::FileName2));
    EXPECT_TRUE(host.visible("Canvas/s10"));
}

TEST_F(Walk, SkinFourIsSavedToTheGalleryAfterARewardedAdvert) {
    start();
    tap("Canvas/s2/Skins");
    ASSERT_TRUE(host.visible("Canvas/s8"));
    EXPECT_TRUE(host.visible("Canvas/s8/Group/d1024"));
    tap("Canvas/s8/Skin4");
    ASSERT_TRUE(host.visible("Canvas/s14"));
    EXPECT_TRUE(host.visible("Canvas/s14/Views/one3"));
    EXPECT_FALSE(host.visible("Canvas/s14/Views/one"));

    host.ads.calls.clear();
    tap("Canvas/s14/Save");
    EXPECT_EQ(host.ads.calls, std::vector<std::string>{"show Rewarded"});
    EXPECT_FALSE(host.visible("Canvas/Toast")) << "nothing is saved before the advert closes";
    EXPECT_TRUE(host.gallery.saved.empty());

    host.ads.play_rewarded();
    host.frame();
    host.frame();
    host.advance(1.0);
    EXPECT_TRUE(host.visible("Canvas/Toast"));
    EXPECT_EQ(text("Canvas/Toast"), "Saved to Gallery");
    ASSERT_EQ(host.gallery.saved.size(), 1U);
    EXPECT_EQ(host.gallery.saved[0].bytes, read_bytes(assets() / std::string(C::Skin4)));
    EXPECT_EQ(host.gallery.saved[0].album, "Skins Minecraft");
    EXPECT_EQ(host.gallery.saved[0].file_name, C::Skin4);
    EXPECT_TRUE(host.visible("Canvas/s14"));
}

TEST_F(Walk, LeavingASkinScreenDropsItsPendingSave) {
    start();
    tap("Canvas/s2/Skins");
    tap("Canvas/s8/Skin2");
    tap("Canvas/s12/Back");
    ASSERT_TRUE(host.visible("Canvas/s8"));
    host.ads.play_rewarded();  // an advert closing later saves nothing
    host.frame();
    host.frame();
    EXPECT_TRUE(host.gallery.saved.empty());
    EXPECT_TRUE(host.visible("Canvas/s8"));
}

TEST_F(Walk, HighRatingAfterAnInstallOpensTheStorePage) {
    start();
    tap("Canvas/s2/Addon1/Open");
    tap("Canvas/s4/Download");
    tap("Canvas/s18/Watch");
    host.ads.play_rewarded();
    host.frame();
    host.advance(5.0);
    tap("Canvas/s9/Install");
    host.frame();
    ASSERT_TRUE(host.visible("Canvas/s10"));
    EXPECT_FALSE(host.visible("Canvas/RatePanel"));
    host.advance(0.5);
    ASSERT_TRUE(host.visible("Canvas/RatePanel"));
    tap("Canvas/RatePanel/Card/Star2");
    EXPECT_TRUE(host.visible("Canvas/RatePanel/Card/Close"));
    EXPECT_FALSE(host.visible("Canvas/RatePanel/Card/Market"));
    tap("Canvas/RatePanel/Card/Star5");
    EXPECT_FALSE(host.visible("Canvas/RatePanel/Card/Close"));
    tap("Canvas/RatePanel/Card/Market");
    EXPECT_EQ(host.system.opened_urls, std::vector<std::string>{store_link()});
}

TEST_F(Walk, InstallPageWithoutAdvertRatesAndInstallsTheSelectedAddon) {
    start();
    tap("Canvas/s2/Addon3/Open");
    tap("Canvas/s4/Download");
    tap("Canvas/s18/NoVideo");
    ASSERT_EQ(scene(), "install.json");
    EXPECT_EQ(text("Canvas/Header/Title"), C::ModName3EN);
    tap("Canvas/Install");
    host.advance(5.0);
    EXPECT_EQ(text("Canvas/Install/Label"), "Install");
    ASSERT_TRUE(host.visible("Canvas/RatePanel"));
    EXPECT_TRUE(host.visible("Canvas/Grey"));
    tap("Canvas/RatePanel/Star1");
    tap("Canvas/RatePanel/Close");
    EXPECT_FALSE(host.visible("Canvas/RatePanel"));
    EXPECT_FALSE(host.visible("Canvas/Grey"));
    EXPECT_TRUE(host.system.opened_urls.empty()) << "a low rating never reaches the store";

    tap("Canvas/Install");
    ASSERT_EQ(scene(), "ready.json");
    tap("Canvas/Install");
    host.frame();
    const auto copy = host.files.data_file(std::string(C::FileName3));
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(*copy, read_bytes(assets() / std::string(C::FileName3)));
    tap("Canvas/Back");
    EXPECT_EQ(scene(), "main.json");
}

}  // namespace
