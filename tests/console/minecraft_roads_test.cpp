// Each road an add-on can take to Minecraft on this machine, walked in the
// console on the shipped build with a home of its own: the launcher's own
// folder, its Flatpak folder, a folder chosen in the app, and no Minecraft at
// all. Each checks where the packs went (and that nothing went anywhere
// else) and every text the user is shown.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "hosts/console/console_session.hpp"
#include "hosts/local/minecraft_folder.hpp"
#include "runtime/texts.hpp"
#include "support/environment.hpp"
#include "support/languages.hpp"
#include "support/scratch.hpp"
#include "support/test_folder.hpp"
#include "support/walks.hpp"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;

class NoticesUi final : public hosts::local::HostUi {
public:
    platform::GalleryPermission ask_gallery_permission() override { return platform::GalleryPermission::Granted; }
    void show_share_sheet(const std::string&, const std::string&) override {}
    void show_notice(const std::string& text) override { notices.push_back(text); }
    void url_opened(const std::string&) override {}
    std::vector<std::string> notices;
};

// Every games/com.mojang below `root`, relative to it.
std::vector<std::string> minecraft_folders(const fs::path& root) {
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory() && it->path().filename() == "com.mojang" && it->path().parent_path().filename() == "games") {
            out.push_back(fs::relative(it->path().parent_path().parent_path(), root).string());
            it.disable_recursion_pending();
        }
    }
    return out;
}

const std::string kPack = "games/com.mojang/behavior_packs/Hearth Recipes/manifest.json";

class MinecraftRoad : public ::testing::Test {
protected:
    // The app in `language`, its data below the test's folder and its home
    // there too; the Minecraft folder is looked for, not given.
    void start(const std::string& language = "en") {
        auto options = support::scratch_options(dir.path());
        options.minecraft_dir.clear();
        options.language = language;
        options.gallery_permission = platform::GalleryPermission::Granted;
        options.settings_file.clear();  // the one below the fake home's config
        app = std::make_unique<hosts::AppHost>(options, ui);
        session = std::make_unique<hosts::ConsoleSession>(*app, out);
        app->settle();
    }
    void TearDown() override {
        session.reset();
        app.reset();
    }
    std::string run(const std::string& lines) {
        out.str("");
        std::istringstream in(lines);
        std::string line;
        while (std::getline(in, line)) {
            session->execute(line);
            EXPECT_TRUE(session->error().empty()) << line << ": " << session->error();
        }
        return out.str();
    }
    std::string log() const {
        std::string text;
        for (const auto& e : app->platform().log().recent()) text += e.text + "\n";
        return text;
    }
    const std::string& text(std::string_view key) { return app->engine().text(key); }
    void walk_to_the_installed_page() {
        run(support::install_walk());
        ASSERT_TRUE(app->engine().scene()->find("Canvas/s10")->active_in_hierarchy()) << run("screen");
    }
    // A launcher's folder whose game has run: it holds games/com.mojang.
    static void launcher_folder(const fs::path& folder) { fs::create_directories(folder / "games" / "com.mojang"); }

    support::TestFolder dir{"minecraft-road"};
    fs::path home = dir.path() / "home";
    support::ScopedEnvironment env{{"HOME", home.c_str()},
                                   {"XDG_DATA_HOME", nullptr},
                                   {"XDG_CONFIG_HOME", nullptr}};
    NoticesUi ui;
    std::ostringstream out;
    std::unique_ptr<hosts::AppHost> app;
    std::unique_ptr<hosts::ConsoleSession> session;
};

// Found natively, in the Flatpak's place, or where the user chose earlier:
// the packs are there and nowhere else, the log says where, and the page
// says what it always said.
struct Found {
    std::string name;
    fs::path folder;  // below the home
    bool chosen;      // kept in the settings file by an earlier run
};

class FoundRoad : public MinecraftRoad, public ::testing::WithParamInterface<Found> {};

TEST_P(FoundRoad, TheFoundMinecraftGetsThePacksAndThePageSaysSo) {
    const Found& c = GetParam();
    launcher_folder(home / c.folder);
    if (c.chosen) {
        fs::create_directories(home / ".config" / EMBERLEAF_APP_ID);
        std::ofstream(home / ".config" / EMBERLEAF_APP_ID / "settings.json")
            << R"({"minecraft_folder": ")" << (home / c.folder).string() << "\"}";
    }
    start();
    walk_to_the_installed_page();
    EXPECT_TRUE(fs::exists(home / c.folder / kPack));
    EXPECT_EQ(minecraft_folders(dir.path()), std::vector<std::string>{("home" / c.folder).string()});
    const std::string screen = run("screen");
    EXPECT_THAT(screen, HasSubstr("Title \"Installed\""));
    EXPECT_THAT(screen, HasSubstr(text("installed_text_1")));
    EXPECT_THAT(screen, Not(HasSubstr("not found")));
    // "Import started" is told only of an import still going half a second on.
    auto told = ui.notices;
    std::erase(told, "Import started");
    EXPECT_THAT(told, testing::ElementsAre("Successfully imported “Hearth Recipes”"));
    const std::string games = (home / c.folder / "games" / "com.mojang").string();
    EXPECT_THAT(log(), HasSubstr("using " + (home / c.folder).string()));
    EXPECT_THAT(log(), HasSubstr("Successfully imported “Hearth Recipes” into " + games));
}

INSTANTIATE_TEST_SUITE_P(Places, FoundRoad,
                         ::testing::Values(Found{"native", ".local/share/mcpelauncher", false},
                                           Found{"flatpak", ".var/app/io.mrarm.mcpelauncher/data/mcpelauncher", false},
                                           Found{"chosen", "Games/Bedrock", true}),
                         [](const auto& place) { return place.param.name; });

// No Minecraft: the copy is made and kept, nothing is unpacked anywhere,
// and the page, the notices and the console say so in the user's language.
class NotFoundRoad : public MinecraftRoad, public ::testing::WithParamInterface<std::string> {};

TEST_P(NotFoundRoad, NothingIsUnpackedAndEveryTextSaysSo) {
    fs::create_directories(home);
    start(GetParam());
    walk_to_the_installed_page();
    const fs::path copy = dir.path() / "data" / "1EmberleafHearthRecipes.mcpack";
    EXPECT_TRUE(fs::is_regular_file(copy));
    EXPECT_TRUE(minecraft_folders(dir.path()).empty());
    EXPECT_FALSE(fs::exists(dir.path() / "data" / "minecraft")) << "no stand-in";

    const std::string screen = run("screen");
    EXPECT_THAT(screen, HasSubstr("Title \"" + text("minecraft_not_found_title") + "\""));
    for (const char* key : {"minecraft_not_found_text", "minecraft_not_found_todo", "choose_minecraft_folder",
                            "install_not_found"}) {
        EXPECT_THAT(screen, HasSubstr(text(key))) << key;
    }
    EXPECT_THAT(screen, HasSubstr("File \"" + copy.string() + "\""));
    for (const char* key : {"installed", "installed_text_1", "handed_on_text"}) {
        EXPECT_THAT(screen, Not(HasSubstr("\"" + text(key) + "\""))) << key;
    }
    EXPECT_THAT(ui.notices, testing::ElementsAre(runtime::fill(text("import_not_found"), {{"file", copy.string()}})));
    EXPECT_THAT(log(), HasSubstr("Minecraft was not found"));

    // The console cannot show a folder chooser: it says how to give one
    // (once the rating prompt over the page is answered).
    run("tap Canvas/RatePanel/Card/NotNow\ntap Canvas/s10/Missing/Choose");
    EXPECT_EQ(ui.notices.back(), text("choose_folder_console"));
}

INSTANTIATE_TEST_SUITE_P(EveryLanguage, NotFoundRoad, ::testing::ValuesIn(test_support::listed_codes()),
                         [](const auto& language) { return language.param; });

// The folder shown with `minecraft DIR` (as after a folder chooser): a wrong
// one is refused with the reason; Minecraft's own gets the add-on that
// waited, at once, the page turns into the installed page, and the next run
// knows the folder.
TEST_F(MinecraftRoad, AChosenFolderIsCheckedThenGetsTheWaitingAddOn) {
    fs::create_directories(home / "Documents");
    start();
    walk_to_the_installed_page();

    session->execute("minecraft " + (home / "Documents").string());
    const std::string refused = "Not Minecraft's folder: " + (home / "Documents").string() +
                                ": it has no games/com.mojang folder and no files of the Bedrock launcher.";
    EXPECT_EQ(session->error(), refused);
    EXPECT_EQ(ui.notices.back(), refused);
    session->execute("minecraft " + (home / "nowhere").string());
    EXPECT_THAT(session->error(), HasSubstr("there is no such folder"));
    EXPECT_TRUE(minecraft_folders(dir.path()).empty());
    EXPECT_THAT(run("screen"), HasSubstr("Title \"Minecraft not found\""));

    // A launcher that has been started once, in a folder with a space.
    const fs::path folder = home / "My Games" / "mcpelauncher";
    fs::create_directories(folder / "profiles");
    std::ofstream(folder / "profiles" / "profiles.ini") << "[Default]\nversion=googleplay\n";
    // After the not-found notice has gone.
    run("minecraft  " + folder.string() + " \nwait 4");
    EXPECT_TRUE(fs::exists(folder / kPack));
    EXPECT_EQ(minecraft_folders(dir.path()), std::vector<std::string>{"home/My Games/mcpelauncher"});
    const std::string screen = run("screen");
    EXPECT_THAT(screen, HasSubstr("Title \"Installed\""));
    EXPECT_THAT(screen, HasSubstr(text("installed_text_1")));
    EXPECT_THAT(screen, Not(HasSubstr("not found")));
    EXPECT_THAT(ui.notices, testing::IsSupersetOf({"Minecraft's folder: " + folder.string(),
                                                   std::string("Successfully imported “Hearth Recipes”")}));

    session.reset();
    app.reset();
    start();
    EXPECT_EQ(app->platform().options().minecraft_dir, folder);
    EXPECT_THAT(log(), HasSubstr("the folder chosen in Emberleaf " + folder.string() + " (a Bedrock data folder"));
}

// The install pages without adverts end on a ready page: there too the
// text gives way to what to do and the button, until a folder is given.
TEST_F(MinecraftRoad, AReadyPageOffersTheChoiceToo) {
    fs::create_directories(home);
    start();
    run("wait 25\ntap Canvas/s2/Links/More\ntap Canvas/s7/Quick2\ntap Canvas/Install\nwait 5.5\n"
        "tap Canvas/Install\ntap Canvas/Install\nwait 1");
    ASSERT_EQ(fs::path(app->engine().scene()->file()).filename(), "tools_ready.json");
    std::string screen = run("screen");
    EXPECT_THAT(screen, HasSubstr(text("minecraft_not_found_todo")));
    EXPECT_THAT(screen, HasSubstr("Choose <images/ui/button.png>"));
    EXPECT_THAT(screen, HasSubstr(text("install_not_found")));
    EXPECT_THAT(screen, Not(HasSubstr(text("ready_text"))));
    EXPECT_TRUE(minecraft_folders(dir.path()).empty());

    const fs::path folder = home / ".var/app/io.mrarm.mcpelauncher/data/mcpelauncher";
    launcher_folder(folder);
    run("minecraft " + folder.string() + "\nwait 4");
    screen = run("screen");
    EXPECT_THAT(screen, HasSubstr(text("ready_text")));
    EXPECT_THAT(screen, Not(HasSubstr("Choose <")));
    EXPECT_TRUE(fs::exists(folder / "games/com.mojang/behavior_packs"));
}

// The six skins as a skin pack, from the Skins screen's "Add to Minecraft"
// along the add-on road: the copy is the shipped pack, its packs go to
// skin_packs and nowhere else, and the page and the notice say so in the
// user's language (the pack by the name the game shows there; for a language
// the game has none of, such as Arabic, it shows the English name).
class SkinPackRoad : public MinecraftRoad, public ::testing::WithParamInterface<std::string> {};

TEST_P(SkinPackRoad, TheSkinsLandInSkinPacksAndThePageSaysWhereToPickThem) {
    const fs::path folder = home / ".local/share/mcpelauncher";
    launcher_folder(folder);
    start(GetParam());
    run(support::skin_pack_walk());
    ASSERT_TRUE(app->engine().scene()->find("Canvas/s10")->active_in_hierarchy()) << run("screen");

    const fs::path copy = dir.path() / "data" / "EmberleafSkins.mcpack";
    ASSERT_TRUE(fs::is_regular_file(copy));
    EXPECT_EQ(support::read_all(copy), support::read_all(fs::path(EMBERLEAF_ASSETS_DIR) / "EmberleafSkins.mcpack"));
    const fs::path games = folder / "games" / "com.mojang";
    EXPECT_TRUE(fs::is_regular_file(games / "skin_packs/Emberleaf Skins/skins.json"));
    EXPECT_TRUE(fs::is_regular_file(games / "skin_packs/Emberleaf Skins/emberleaf_skin6.png"));
    EXPECT_FALSE(fs::exists(games / "behavior_packs"));
    EXPECT_FALSE(fs::exists(games / "resource_packs"));

    const std::string screen = run("screen");
    EXPECT_THAT(screen, HasSubstr("Title \"" + text("installed") + "\""));
    EXPECT_THAT(screen, HasSubstr(text("installed_text_skins")));
    for (const char* key : {"installed_text", "installed_text_1", "installed_text_3", "minecraft_not_found_text"})
        EXPECT_THAT(screen, Not(HasSubstr("\"" + text(key) + "\""))) << key;
    const std::string shown = test_support::the_game_speaks(GetParam()) ? text("skin_pack_name") : "Emberleaf Skins";
    auto told = ui.notices;
    std::erase(told, text("import_started"));
    EXPECT_THAT(told, testing::ElementsAre(runtime::fill(text("import_done"), {{"name", shown}})));

    // Its How to is the skins' own help, which goes back to the page.
    EXPECT_THAT(screen, HasSubstr(text("how_to_use")));
    EXPECT_THAT(screen, Not(HasSubstr(text("how_to_install"))));
    run("tap Canvas/RatePanel/Card/NotNow\ntap Canvas/s10/HowTo/Use");
    EXPECT_TRUE(app->engine().scene()->find("Canvas/s5")->active_in_hierarchy()) << run("screen");
    run("back");
    EXPECT_TRUE(app->engine().scene()->find("Canvas/s10")->active_in_hierarchy()) << run("screen");
}

// No Minecraft: the page says, in the skin pack's own words, that the game
// does not have the skins and where the pack's file waits.
TEST_P(SkinPackRoad, WithoutMinecraftThePageSaysWhereTheSkinPackWaits) {
    fs::create_directories(home);
    start(GetParam());
    run(support::skin_pack_walk());
    const fs::path copy = dir.path() / "data" / "EmberleafSkins.mcpack";
    EXPECT_TRUE(fs::is_regular_file(copy));
    EXPECT_TRUE(minecraft_folders(dir.path()).empty());
    const std::string screen = run("screen");
    EXPECT_THAT(screen, HasSubstr("Title \"" + text("minecraft_not_found_title") + "\""));
    EXPECT_THAT(screen, HasSubstr(text("minecraft_not_found_text_skins")));
    EXPECT_THAT(screen, HasSubstr("File \"" + copy.string() + "\""));
    for (const char* key : {"minecraft_not_found_text", "installed_text_skins", "how_to_install"})
        EXPECT_THAT(screen, Not(HasSubstr("\"" + text(key) + "\""))) << key;
}

INSTANTIATE_TEST_SUITE_P(EveryLanguage, SkinPackRoad, ::testing::ValuesIn(test_support::listed_codes()),
                         [](const auto& language) { return language.param; });

}  // namespace
