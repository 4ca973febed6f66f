// End-to-end walks through the shipped build on the headless host, pressing
// only what a user can see: the splash chain, an add-on download paid with a
// rewarded advert, a skin saved to the gallery, and the rating prompt.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "assets.hpp"
#include "catalogue/vorkelmodsstudioemberleaf.hpp"
#include "hosts/headless/headless_host.hpp"
#include "platform/content_opener.hpp"
#include "runtime/scene_templates.hpp"
#include "runtime/services_scope.hpp"

namespace {

using namespace content_test;
using C = vorkelmodsstudioemberleaf;

// A new fixture, and with it a new host, is made for each test, so files, advert calls, saved
// pictures and the language set in one walk do not reach the next.
class Walk : public ::testing::Test {
protected:
    void SetUp() override {
        // The packed files the app reads, as the build ships them.
        for (const auto name : {C::FileName1, C::FileName2, C::FileName3, C::Skin1, C::Skin2, C::Skin3, C::Skin4, C::Skin5,
                                C::Skin6})
            host.files.put_packed(std::string(name), read_bytes(assets() / std::string(name)));
    }

    // start_build() is given a full path, so only the file name is compared.
    std::string scene() {
        return std::filesystem::path(host.engine().scene()->file()).filename().string();
    }
    // The check for visibility keeps a walk to what a user could press. A failed ASSERT returns
    // from tap() alone: the press is skipped, but the test goes on, so the first failure reported
    // is the one to look at.
    void tap(const std::string& path) {
        ASSERT_TRUE(host.visible(path)) << path << " is not on screen";
        host.press(path);
    }
    // The path must lead to a node that has a text element, as its text is dereferenced directly.
    std::string text(const std::string& path) const { return host.node(path).text->text(); }
    // Through both splashes to the main menu.
    void start() {
        // Ten seconds cover two splashes of about five seconds each, which
        // SplashChainLeadsToTheMainMenu times more closely; the next twelve take main.json from s1
        // to s2.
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
    // 4.9 and then 4.9 + 0.2 = 5.1 seconds bracket the change of scene, so it has to fall between
    // them. Another 5.0 seconds pass the second splash.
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
    // Stricter than the count in the download walk: showing the advert must be the one and only
    // call.
    EXPECT_EQ(host.ads.calls, std::vector<std::string>{"show Rewarded"});
    EXPECT_FALSE(host.visible("Canvas/Toast")) << "nothing is saved before the advert closes";
    EXPECT_TRUE(host.gallery.saved.empty());

    host.ads.play_rewarded();
    // The save is not looked for straight after the advert: two frames and a second pass first.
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
    // The same advert and the same two frames as in the saving walk, but with s8 on screen.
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
    // The rating panel is not there together with s10; it comes up within the next half second.
    EXPECT_FALSE(host.visible("Canvas/RatePanel"));
    host.advance(0.5);
    ASSERT_TRUE(host.visible("Canvas/RatePanel"));
    // The choice can be changed while the panel is open: two stars offer Close, and five then take
    // Close away and offer Market. The stars between are not tested here.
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
    // Declining the advert leads to a scene of its own, install.json, not to another panel of
    // main.json. The title check shows that the selected add-on survives the change of scene.
    tap("Canvas/s18/NoVideo");
    ASSERT_EQ(scene(), "install.json");
    EXPECT_EQ(text("Canvas/Header/Title"), C::ModName3EN);
    // This first press leads to the rating panel and installs nothing yet; the press after the
    // panel is closed moves on to ready.json.
    tap("Canvas/Install");
    host.advance(5.0);
    EXPECT_EQ(text("Canvas/Install/Label"), "Install");
    ASSERT_TRUE(host.visible("Canvas/RatePanel"));
    EXPECT_TRUE(host.visible("Canvas/Grey"));
    // In this scene the stars lie directly under RatePanel, without the Card node of main.json.
    tap("Canvas/RatePanel/Star1");
    tap("Canvas/RatePanel/Close");
    EXPECT_FALSE(host.visible("Canvas/RatePanel"));
    EXPECT_FALSE(host.visible("Canvas/Grey"));
    EXPECT_TRUE(host.system.opened_urls.empty()) << "a low rating never reaches the store";

    tap("Canvas/Install");
    ASSERT_EQ(scene(), "ready.json");
    // The same path as before but a node of ready.json, and the one that copies the package.
    tap("Canvas/Install");
    host.frame();
    const auto copy = host.files.data_file(std::string(C::FileName3));
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(*copy, read_bytes(assets() / std::string(C::FileName3)));
    tap("Canvas/Back");
    EXPECT_EQ(scene(), "main.json");
}

}  // namespace

namespace {

// A button of the main scene that selects add-on `n` (mod1 … mod3, or mod
// given its number), and the slot it sits on.
struct Chooser {
    std::string path;
    std::string slot;
};
std::optional<Chooser> chooser_of(int n) {
    const auto doc = runtime::read_scene_document((assets() / "scenes/main.json").string());
    std::optional<Chooser> found;
    std::function<void(const nlohmann::json&, const std::string&)> visit = [&](const nlohmann::json& node,
                                                                               const std::string& parent) {
        const std::string path = parent.empty() ? node.at("name").get<std::string>()
                                                : parent + "/" + node.at("name").get<std::string>();
        for (const auto& b : node.value("button", nlohmann::json::array())) {
            if (b.at("component") != "SelectMod" || found) continue;
            const std::string op = b.at("operation");
            // mod4 is the skins' preview, not a fourth add-on.
            if ((n <= 3 && op == "mod" + std::to_string(n)) || (op == "mod" && b.value("arg", 0) == n)) {
                const auto second = path.find('/', path.find('/') + 1);
                found = Chooser{path, path.substr(0, second)};
            }
        }
        for (const auto& c : node.value("children", nlohmann::json::array())) visit(c, path);
    };
    for (const auto& root : doc.at("roots")) visit(root, "");
    return found;
}

// Every add-on of the catalogue table, whatever its number, walks the road a
// user takes: the button that selects it (its card on the main menu, or its
// button on the screen the main menu opens) leads to the download, on its
// details page with its title and paragraphs when it has one; the rewarded
// advert pays, the bar runs, the install copies its package byte for byte
// and hands it on, the installed page comes up and Back leads home. Where
// the table gives it pages of its own, the page without adverts runs its
// bar, leads to its ready page and installs it there. The build's add-ons
// walk it in every run; a run on assets with one more
// (tests/content/new_addon.sh) walks that one too.
TEST(EveryAddOn, WalksItsRoadFromItsButtonToTheInstalledPageAndFromItsOwnPage) {
    const int count = C::addon_count();
    ASSERT_GE(count, 3);
    RecordProperty("add_ons", count);
    for (int n = 1; n <= count; ++n) {
        hosts::HeadlessHost host;
        const platform::CatalogueAddon addon = *C::addon(n);
        SCOPED_TRACE(addon.title);
        for (const auto& entry : host.catalogue.addons)
            host.files.put_packed(entry.file, read_bytes(assets() / entry.file));
        const auto scene = [&] { return std::filesystem::path(host.engine().scene()->file()).filename().string(); };
        const auto tap = [&](const std::string& path) {
            ASSERT_TRUE(host.visible(path)) << path << " is not on screen";
            host.press(path);
        };
        const auto text = [&](const std::string& path) { return host.node(path).text->text(); };
        // The pictures and text keys shown below `prefix`.
        const auto shown_on = [&](const std::string& prefix) {
            std::set<std::string> shown;
            host.engine().scene()->for_each_node([&](runtime::Node& node) {
                if (!node.active_in_hierarchy() || !node.path().starts_with(prefix)) return;
                if (node.image && !node.image->picture.empty()) shown.insert(node.image->picture);
                if (node.text && !node.text->key().empty()) shown.insert(node.text->key());
            });
            return shown;
        };
        const auto installed = [&] {
            const auto copy = host.files.data_file(addon.file);
            ASSERT_TRUE(copy.has_value()) << "no copy of " << addon.file;
            EXPECT_EQ(*copy, read_bytes(assets() / addon.file));
            ASSERT_FALSE(host.java.opened.empty());
            EXPECT_EQ(host.java.opened.back(), host.files.join(host.files.private_data_path(), addon.file));
        };
        host.start_build((assets() / "scenes/build.json").string());
        host.advance(22.0);
        ASSERT_TRUE(host.visible("Canvas/s2"));

        const auto chooser = chooser_of(n);
        ASSERT_TRUE(chooser.has_value()) << "no button of the main scene selects add-on " << n;
        if (chooser->slot != "Canvas/s2") {
            // The main menu's button to that screen.
            bool opened = false;
            host.engine().scene()->for_each_node([&](runtime::Node& node) {
                if (opened || !node.button || !node.active_in_hierarchy()) return;
                for (const auto& b : node.button->bindings)
                    if (const auto* target = std::get_if<platform::UiObject*>(&b.argument);
                        target != nullptr && *target == host.find(chooser->slot)) opened = true;
                if (opened) host.engine().press(node);
            });
            ASSERT_TRUE(opened) << "nothing on the main menu opens " << chooser->slot;
            host.frame();
        }
        tap(chooser->path);
        if (host.visible("Canvas/s4")) {
            EXPECT_EQ(text("Canvas/s4/Header/Title"), addon.title);
            EXPECT_EQ(text("Canvas/s4/About/First"), host.system.tables.text("en", addon.paragraphs[0]));
            EXPECT_EQ(text("Canvas/s4/About/Second"), host.system.tables.text("en", addon.paragraphs[1]));
            // Its own screenshots and scrolled picture, and no other add-on's.
            const auto shown = shown_on("Canvas/s4/");
            const std::set<std::string> own{addon.screenshots[0], addon.screenshots[1], addon.scroll};
            for (const auto& picture : own) EXPECT_TRUE(shown.contains(picture)) << picture << " is not shown";
            for (const auto& other : host.catalogue.addons)
                for (const auto& picture : {other.screenshots[0], other.screenshots[1], other.scroll, other.preview})
                    EXPECT_TRUE(own.contains(picture) || !shown.contains(picture)) << other.title << "'s " << picture << " is shown";
            tap("Canvas/s4/Download");
        }
        ASSERT_TRUE(host.visible("Canvas/s18"));
        tap("Canvas/s18/Watch");
        host.ads.play_rewarded();
        host.frame();
        ASSERT_TRUE(host.visible("Canvas/s9"));
        // One of the pages' texts that differ for the skin pack, whatever
        // the add-on's number.
        const auto one_of = [&](const std::string& a, const std::string& b) {
            EXPECT_NE(host.visible(a), host.visible(b)) << a << " or " << b;
        };
        one_of("Canvas/s9/Text/Addon", "Canvas/s9/Text/Skins");
        host.advance(5.0);
        tap("Canvas/s9/Install");
        host.frame();
        installed();
        ASSERT_TRUE(host.visible("Canvas/s10"));
        {
            // Its own preview and words on the installed page.
            const auto shown = shown_on("Canvas/s10/");
            EXPECT_TRUE(shown.contains(addon.preview)) << addon.preview << " is not shown";
            EXPECT_TRUE(shown.contains(addon.installed)) << addon.installed << " is not shown";
            one_of("Canvas/s10/HowTo/Install", "Canvas/s10/HowTo/Use");
            for (const auto& other : host.catalogue.addons)
                for (const auto& shared : {other.preview, other.installed})
                    EXPECT_TRUE(shared == addon.preview || shared == addon.installed || !shown.contains(shared))
                        << other.title << "'s " << shared << " is shown";
        }
        tap("Canvas/s10/Back");

        if (addon.install.scene.empty()) continue;
        host.java.opened.clear();
        // At once: the rating prompt comes up half a second after the
        // installed page, and would take the taps.
        ASSERT_TRUE(host.visible("Canvas/s2"));
        tap("Canvas/s2/Links/More");
        tap("Canvas/s7/Quick" + std::to_string(n));
        ASSERT_EQ(scene(), addon.install.scene);
        tap("Canvas/Install");
        host.advance(5.0);
        tap("Canvas/Install");
        ASSERT_EQ(scene(), addon.ready.scene);
        tap("Canvas/Install");
        host.frame();
        installed();
        tap("Canvas/Back");
        EXPECT_EQ(scene(), "main.json");
    }
}


// The install screen and the installed page speak of what is being
// installed: an add-on's keep the add-ons' words and help, the skin pack's
// have their own words and lead to the skins' help, whatever became of the
// file (in Minecraft, handed to another program, Minecraft not found).
TEST(InstalledPage, SpeaksOfWhatWasInstalledAndLeadsToItsOwnHelp) {
    const struct {
        const char* name;
        std::vector<std::string> taps;  // from the main menu to the download
        const char* own;                // which of the texts is its own
        const char* other;
        const char* help;  // its installed page's How to
        const char* other_help;
        const char* help_screen;
    } cases[] = {
        {"an add-on", {"Canvas/s2/Addon2/Open", "Canvas/s4/Download"}, "Addon", "Skins", "Canvas/s10/HowTo/Install",
         "Canvas/s10/HowTo/Use", "Canvas/s3"},
        {"the skin pack", {"Canvas/s2/Skins", "Canvas/s8/AddToMinecraft"}, "Skins", "Addon", "Canvas/s10/HowTo/Use",
         "Canvas/s10/HowTo/Install", "Canvas/s5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hosts::HeadlessHost host;
        for (const auto& entry : host.catalogue.addons)
            host.files.put_packed(entry.file, read_bytes(assets() / entry.file));
        // The headless host's services, with hand-offs that the test reports.
        platform::HandOffs handoffs;
        platform::Services services = host.services();
        services.handoffs = &handoffs;
        runtime::ServicesScope scope(services);
        const auto tap = [&](const std::string& path) {
            ASSERT_TRUE(host.visible(path)) << path << " is not on screen";
            host.press(path);
        };
        // Every word of the visible part of a screen.
        const auto words = [&](const std::string& root) {
            std::string out;
            host.engine().scene()->for_each_node([&](runtime::Node& n) {
                if (n.active_in_hierarchy() && n.path().starts_with(root) && n.text != nullptr)
                    out += n.text->text() + "\n";
            });
            return out;
        };
        const auto own_and_not_other = [&](const std::string& holder) {
            EXPECT_TRUE(host.visible(holder + "/" + c.own)) << holder;
            EXPECT_FALSE(host.visible(holder + "/" + c.other)) << holder;
        };
        // On the skin pack's road, nothing on screen speaks of an add-on.
        const auto says_what_it_is = [&](const std::string& screen) {
            if (std::string_view(c.own) != "Skins") return;
            const std::string said = words(screen);
            EXPECT_EQ(said.find("add-on"), std::string::npos) << screen << ":\n" << said;
        };

        host.start_build((assets() / "scenes/build.json").string());
        host.advance(22.0);
        for (const auto& t : c.taps) tap(t);
        tap("Canvas/s18/Watch");
        host.ads.play_rewarded();
        host.frame();
        ASSERT_TRUE(host.visible("Canvas/s9"));
        own_and_not_other("Canvas/s9/Text");
        says_what_it_is("Canvas/s9");
        host.advance(5.0);
        tap("Canvas/s9/Install");
        host.frame();
        ASSERT_FALSE(host.java.opened.empty());
        const std::string copy = host.java.opened.back();
        handoffs.finished.run(copy, true, "", platform::FailureKind::Other);  // Minecraft took it
        host.frame();
        ASSERT_TRUE(host.visible("Canvas/s10"));
        EXPECT_TRUE(host.visible(c.help));
        EXPECT_FALSE(host.visible(c.other_help));
        says_what_it_is("Canvas/s10");

        handoffs.finished.run(copy, true, "Bedrock Launcher", platform::FailureKind::Other);
        ASSERT_TRUE(host.visible("Canvas/s10/HandedOn"));
        own_and_not_other("Canvas/s10/HandedOn/Text");
        says_what_it_is("Canvas/s10");
        handoffs.finished.run(copy, false, "Minecraft was not found", platform::FailureKind::NotFound);
        ASSERT_TRUE(host.visible("Canvas/s10/Missing"));
        own_and_not_other("Canvas/s10/Missing/Text");
        says_what_it_is("Canvas/s10");
        EXPECT_TRUE(host.visible(c.help)) << "whatever became of the file";

        // At once: the rating prompt comes up half a second after the page.
        tap(c.help);
        EXPECT_TRUE(host.visible(std::string(c.help_screen)));
        EXPECT_FALSE(host.visible("Canvas/s10"));
        host.back_key();
        EXPECT_TRUE(host.visible("Canvas/s10")) << "the help goes back to the page it was opened from";
        host.engine().shutdown();  // while the hand-offs are still there
    }
}

}  // namespace
