// Every way back, and every road to "Installed" and "Saved", on the shipped
// build. The screen table runs on the headless host; the roads run the app on
// this machine's platform (real files, the built-in importer as Minecraft,
// the simulated advert SDK), so what they check is what a user would find in
// the gallery and the Minecraft folder.

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets.hpp"
#include "catalogue/vorkelmodsstudioemberleaf.hpp"
#include "hosts/shared/app_host.hpp"
#include "hosts/headless/headless_host.hpp"
#include "hosts/local/pack_importer.hpp"
#include "runtime/scene.hpp"
#include "support/test_folder.hpp"

namespace {

using namespace content_test;
using C = vorkelmodsstudioemberleaf;
namespace fs = std::filesystem;

// ---- where Back, the back key and How to lead -------------------------------

std::vector<std::string> visible_slots(const hosts::HeadlessHost& host) {
    std::vector<std::string> out;
    for (int n = 1; n <= 18; ++n)
        if (host.visible("Canvas/s" + std::to_string(n))) out.push_back("s" + std::to_string(n));
    return out;
}

struct ScreenCase {
    const char* screen;
    std::vector<std::string> taps;  // from the main menu to the screen
    const char* back;               // where Back and the back key lead
    const char* how_to = nullptr;   // the screen's How to button, if any
    const char* how_to_screen = nullptr;
};

std::unique_ptr<hosts::HeadlessHost> main_menu() {
    auto host = std::make_unique<hosts::HeadlessHost>();
    host->start_build((assets() / "scenes/build.json").string());
    host->advance(22.0);
    return host;
}

void walk(hosts::HeadlessHost& host, const std::vector<std::string>& taps) {
    for (const auto& t : taps) {
        ASSERT_TRUE(host.visible(t)) << t << " is not on screen";
        host.press(t);
    }
}

TEST(Screens, BackTheBackKeyAndHowToLeadWhereTheScreenSays) {
    const std::vector<ScreenCase> cases{
        {"s4", {"Canvas/s2/Addon1/Open"}, "s2", "Canvas/s4/Help", "s3"},
        {"s3", {"Canvas/s2/Addon2/Open", "Canvas/s4/Help"}, "s4"},
        {"s7", {"Canvas/s2/Links/More"}, "s2", "Canvas/s7/HowTo", "s3"},
        {"s3", {"Canvas/s2/Links/More", "Canvas/s7/HowTo"}, "s7"},
        {"s6", {"Canvas/s2/Links/More", "Canvas/s7/About"}, "s7"},
        {"s17", {"Canvas/s2/Links/More", "Canvas/s7/About", "Canvas/s6/Policy"}, "s6"},
        {"s8", {"Canvas/s2/Skins"}, "s2", "Canvas/s8/HowTo", "s5"},
        {"s5", {"Canvas/s2/Skins", "Canvas/s8/HowTo"}, "s8"},
        {"s11", {"Canvas/s2/Skins", "Canvas/s8/Skin1"}, "s8", "Canvas/s11/HowTo", "s5"},
        {"s16", {"Canvas/s2/Skins", "Canvas/s8/Skin6"}, "s8", "Canvas/s16/HowTo", "s5"},
        {"s5", {"Canvas/s2/Skins", "Canvas/s8/Skin3", "Canvas/s13/HowTo"}, "s13"},
        {"s18", {"Canvas/s2/Addon3/Open", "Canvas/s4/Download"}, "s2"},
    };
    for (const auto& c : cases) {
        for (const bool key : {false, true}) {
            SCOPED_TRACE(std::string(c.screen) + " after " + c.taps.back() + (key ? ", back key" : ", Back"));
            auto host = main_menu();
            walk(*host, c.taps);
            ASSERT_EQ(visible_slots(*host), std::vector<std::string>{c.screen});
            if (key)
                host->back_key();
            else
                host->press(std::string("Canvas/") + c.screen + "/Back");
            EXPECT_EQ(visible_slots(*host), std::vector<std::string>{c.back});
        }
        if (c.how_to == nullptr) continue;
        SCOPED_TRACE(std::string(c.screen) + " How to");
        auto host = main_menu();
        walk(*host, c.taps);
        host->press(c.how_to);
        ASSERT_EQ(visible_slots(*host), std::vector<std::string>{c.how_to_screen});
        host->back_key();
        EXPECT_EQ(visible_slots(*host), std::vector<std::string>{c.screen}) << "How to goes back where it was opened";
    }
}

// Install without video is the way when no advert can pay, never beside one.
TEST(Screens, InstallWithoutVideoOnlyWhenNoRewardedAdvertIsReadyOrItFailed) {
    auto host = main_menu();
    host->ads.manager.ready.insert(platform::AdKind::Rewarded);
    walk(*host, {"Canvas/s2/Addon1/Open", "Canvas/s4/Download"});
    EXPECT_FALSE(host->visible("Canvas/s18/NoVideo"));
    EXPECT_FALSE(host->visible("Canvas/s18/Unavailable"));
    host->ads.manager.rewarded_show_failed.run("no fill");
    host->frame();
    EXPECT_TRUE(host->visible("Canvas/s18/NoVideo"));
    // Watch video did not go silent: the page says no video could be shown
    // and points to the button, in place of its hint.
    EXPECT_TRUE(host->visible("Canvas/s18/Unavailable"));
    EXPECT_FALSE(host->visible("Canvas/s18/Text"));
    host->press("Canvas/s18/Back");
    host->ads.manager.ready.clear();
    walk(*host, {"Canvas/s2/Addon1/Open", "Canvas/s4/Download"});
    EXPECT_TRUE(host->visible("Canvas/s18/NoVideo"));
}

// The page that Install without video leads to is shared by the three add-ons:
// it shows the chosen one's own picture, never the skins'.
TEST(Screens, TheReadyPageShowsTheChosenAddOnsPicture) {
    const struct {
        const char* open;
        const char* picture;
    } cases[] = {
        {"Canvas/s2/Addon1/Open", "Canvas/Picture/a1024"},
        {"Canvas/s2/Addon2/Open", "Canvas/Picture/b1024"},
        {"Canvas/s2/Addon3/Open", "Canvas/Picture/c1024"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.open);
        auto host = main_menu();
        host->ads.manager.ready.clear();
        walk(*host, {c.open, "Canvas/s4/Download", "Canvas/s18/NoVideo", "Canvas/Install"});
        host->advance(5.5);
        // The rating prompt comes up once the bar is full; it goes first.
        if (host->visible("Canvas/RatePanel")) walk(*host, {"Canvas/RatePanel/NotNow"});
        walk(*host, {"Canvas/Install"});
        host->advance(0.1);
        ASSERT_TRUE(host->visible("Canvas/Picture")) << "not on the ready page";
        for (const char* p : {"Canvas/Picture/a1024", "Canvas/Picture/b1024", "Canvas/Picture/c1024",
                              "Canvas/Picture/d1024"})
            EXPECT_EQ(host->visible(p), std::string_view(p) == c.picture) << p;
    }
}

// ---- the rating prompt --------------------------------------------------------

// Every stage of the prompt has its way out (Not now, the back key), and the
// main menu's Rate opens the prompt rather than the store.
TEST(RatingPrompt, EveryStageCanBeLeftAndTheMainMenuOpensIt) {
    struct Case {
        const char* star;  // nullptr: before any star
        bool store_offered;
    };
    for (const Case c : {Case{nullptr, false}, Case{"Star2", false}, Case{"Star5", true}}) {
        for (const bool key : {false, true}) {
            SCOPED_TRACE(std::string(c.star ? c.star : "no star") + (key ? ", back key" : ", Not now"));
            auto host = main_menu();
            host->press("Canvas/s2/Links/Rate");
            ASSERT_TRUE(host->visible("Canvas/RatePanel"));
            EXPECT_TRUE(host->system.opened_urls.empty()) << "Rate opens the prompt, not the store";
            if (c.star) host->press(std::string("Canvas/RatePanel/Card/") + c.star);
            EXPECT_EQ(host->visible("Canvas/RatePanel/Card/Market"), c.store_offered);
            EXPECT_TRUE(host->visible("Canvas/RatePanel/Card/NotNow"));
            if (key)
                host->back_key();
            else
                host->press("Canvas/RatePanel/Card/NotNow");
            EXPECT_FALSE(host->visible("Canvas/RatePanel"));
            EXPECT_EQ(visible_slots(*host), std::vector<std::string>{"s2"}) << "the key closes the prompt first";
            EXPECT_TRUE(host->system.opened_urls.empty());
        }
    }
    // Its backdrop takes every tap: the screen below does not move.
    {
        auto host = main_menu();
        host->press("Canvas/s2/Links/Rate");
        host->press("Canvas/s2/Skins");
        host->press("Canvas/s2/Links/More");
        EXPECT_EQ(visible_slots(*host), std::vector<std::string>{"s2"});
        EXPECT_TRUE(host->visible("Canvas/RatePanel"));
    }
    auto host = main_menu();
    host->press("Canvas/s2/Links/Rate");
    host->press("Canvas/RatePanel/Card/Star4");
    host->press("Canvas/RatePanel/Card/Market");
    EXPECT_EQ(host->system.opened_urls, std::vector<std::string>{"market://details?id=" + host->system.app_id});
}

// ---- roads on this machine's platform ----------------------------------------

class Road : public ::testing::Test {
protected:
    void SetUp() override {
        auto options = support::scratch_options(dir.path());
        options.gallery_permission = platform::GalleryPermission::Granted;
        app = std::make_unique<hosts::AppHost>(options, ui);
        app->settle();
        app->advance(22.0);
        ASSERT_TRUE(visible("Canvas/s2"));
    }
    void TearDown() override { app.reset(); }

    bool visible(const std::string& path) const {
        auto* n = app->engine().scene()->find(path);
        return n != nullptr && n->active_in_hierarchy();
    }
    std::string scene() const { return fs::path(app->engine().scene()->file()).filename().string(); }
    // A tap as the user gives it: an interstitial that it brings up is closed
    // as soon as it may be.
    void tap(const std::string& path) {
        ASSERT_TRUE(visible(path)) << path << " is not on screen";
        app->engine().press(*app->engine().scene()->find(path));
        app->settle();
        dismiss_interstitial();
    }
    void back_key() {
        app->engine().back_key();
        app->settle();
        dismiss_interstitial();
    }
    void dismiss_interstitial() {
        if (app->platform().advert_view().showing != platform::AdKind::Interstitial) return;
        app->advance(5.0);
        app->platform().close();
        app->settle();
    }
    void watch_rewarded() {
        app->advance(0.5);
        ASSERT_EQ(app->platform().advert_view().showing, platform::AdKind::Rewarded);
        ASSERT_TRUE(app->platform().watch());
        app->settle();
    }
    // The packs Minecraft has, by folder name.
    std::vector<std::string> packs() const {
        std::vector<std::string> out;
        for (const char* kind : {"behavior_packs", "resource_packs"}) {
            const fs::path folder = dir / "minecraft" / "games" / "com.mojang" / kind;
            if (!fs::is_directory(folder)) continue;
            for (const auto& e : fs::directory_iterator(folder)) out.push_back(std::string(kind) + "/" + e.path().filename().string());
        }
        return out;
    }
    std::vector<std::string> album() const {
        std::vector<std::string> out;
        const fs::path folder = dir / "gallery" / "Skins Minecraft";
        if (!fs::is_directory(folder)) return out;
        for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::uint8_t> gallery_file(std::string_view name) const {
        return read_bytes(dir / "gallery" / "Skins Minecraft" / std::string(name));
    }

    support::QuietUi ui;
    support::TestFolder dir{"road"};
    std::unique_ptr<hosts::AppHost> app;
};

TEST_F(Road, TheAdvertRoadEndsOnInstalledWithThePackInMinecraft) {
    tap("Canvas/s2/Addon1/Open");
    tap("Canvas/s4/Download");
    tap("Canvas/s18/Watch");
    watch_rewarded();
    ASSERT_TRUE(visible("Canvas/s9"));
    app->advance(5.5);
    tap("Canvas/s9/Install");
    EXPECT_TRUE(visible("Canvas/s10"));
    EXPECT_FALSE(packs().empty()) << "Installed, so Minecraft has it";
    EXPECT_EQ(read_bytes(dir / "data" / std::string(C::FileName1)), read_bytes(assets() / std::string(C::FileName1)));
    // Every install also saves the first skin; the next does not pile up a copy.
    EXPECT_EQ(album(), std::vector<std::string>{std::string(C::Skin1)});

    // The rating prompt comes up over the installed page and has to go first.
    app->advance(0.5);
    ASSERT_TRUE(visible("Canvas/RatePanel"));
    tap("Canvas/RatePanel/Card/NotNow");
    tap("Canvas/s10/Back");
    app->advance(30.0);
    tap("Canvas/s2/Addon3/Open");
    tap("Canvas/s4/Download");
    tap("Canvas/s18/Watch");
    watch_rewarded();
    app->advance(5.5);
    tap("Canvas/s9/Install");
    EXPECT_TRUE(visible("Canvas/s10"));
    EXPECT_EQ(album(), std::vector<std::string>{std::string(C::Skin1)});
    EXPECT_EQ(gallery_file(C::Skin1), read_bytes(assets() / std::string(C::Skin1)));
}

TEST_F(Road, TheInstallPagesWithoutAdvertsPutThePackInMinecraft) {
    tap("Canvas/s2/Links/More");
    tap("Canvas/s7/Quick2");
    app->settle();
    ASSERT_EQ(scene(), "tools_install.json");
    tap("Canvas/Install");
    app->advance(5.5);
    tap("Canvas/Install");
    app->settle();
    ASSERT_EQ(scene(), "tools_ready.json");
    EXPECT_TRUE(packs().empty());
    EXPECT_FALSE(visible("Canvas/Done"));
    tap("Canvas/Install");
    EXPECT_FALSE(packs().empty());
    EXPECT_FALSE(visible("Canvas/Notice"));
    // The page itself says that it worked, after the notices have gone.
    app->advance(10.0);
    EXPECT_TRUE(visible("Canvas/Done"));
}

// A tmpfs mounted over a folder for one case: read-only, or with no room
// left. Root writes through a read-only mode bit, not through a read-only
// file system. False where mounting is not allowed.
class Mounted {
public:
    enum Kind { ReadOnly, Full };
    Mounted(const fs::path& folder, Kind kind) : folder_(folder) {
        fs::create_directories(folder);
        const unsigned long flags = kind == ReadOnly ? MS_RDONLY : 0;
        if (::mount("tmpfs", folder.c_str(), "tmpfs", flags, "size=64k") != 0) return;
        mounted_ = true;
        if (kind == Full) {
            std::ofstream filler(folder / "filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {}
        }
    }
    ~Mounted() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;
    explicit operator bool() const { return mounted_; }

private:
    fs::path folder_;
    bool mounted_ = false;
};

// Each way an install or a save can end short, from a real fault: what the
// user reads, on which screen, and that nothing claims more than is there.
// A Minecraft that has the add-on already is an install that worked: the
// installed page, with a word that nothing new was imported.
TEST_F(Road, EachCauseOfAFailedInstallOrSaveSaysWhatFailedAndWhatToDo) {
    enum Fault { FileInTheWay, ReadOnly, Full, AlreadyThere };
    struct Case {
        const char* folder;  // data, minecraft or gallery
        Fault fault;
        const char* says;
        const char* screen;  // shown afterwards
    };
    const std::vector<Case> cases{
        {"data", FileInTheWay, "Not installed: the copy could not be written. Try again.", "s9"},
        {"data", ReadOnly, "Not installed: allow writing to the app's data folder.", "s9"},
        {"data", Full, "Not installed. Free some space and try again.", "s9"},
        {"minecraft", FileInTheWay, "Not installed: Minecraft did not take it. Try again.", "s9"},
        {"minecraft", ReadOnly, "Not installed: allow writing to Minecraft's folder.", "s9"},
        {"minecraft", Full, "Not installed: no space for Minecraft. Free some space.", "s9"},
        {"minecraft", AlreadyThere, "Already installed: Minecraft has it.", "s10"},
        {"gallery", FileInTheWay, "Not saved: the picture could not be written. Try again.", "s13"},
        {"gallery", ReadOnly, "Not saved: allow writing to the picture album.", "s13"},
        {"gallery", Full, "Not saved. Free some space and try again.", "s13"},
    };
    int mounted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + ", fault " + std::to_string(c.fault));
        const fs::path folder = dir / c.folder;
        fs::create_directories(dir.path());
        fs::remove_all(folder);
        const bool install = std::string_view(c.folder) != "gallery";
        if (c.fault == FileInTheWay) {
            std::ofstream(folder) << "in the way";
            ASSERT_TRUE(fs::is_regular_file(folder));
        }
        std::optional<Mounted> mount;
        if (c.fault == ReadOnly || c.fault == Full) {
            mount.emplace(folder, c.fault == ReadOnly ? Mounted::ReadOnly : Mounted::Full);
            if (!*mount) continue;  // no mounting here: the other cases still hold
            ++mounted;
        }
        if (c.fault == AlreadyThere) {
            hosts::local::PackImporter importer(folder);
            ASSERT_TRUE(importer.import(assets() / std::string(C::FileName1)).ok);
        }
        const auto packs_before = packs();
        const auto album_before = album();
        const std::uint64_t logged_before = app->platform().log().written();
        if (install) {
            tap("Canvas/s2/Addon1/Open");
            tap("Canvas/s4/Download");
            tap("Canvas/s18/Watch");
            watch_rewarded();
            app->advance(5.5);
            tap("Canvas/s9/Install");
        } else {
            tap("Canvas/s2/Skins");
            tap("Canvas/s8/Skin3");
            tap("Canvas/s13/Save");
            watch_rewarded();
        }
        app->settle();
        EXPECT_TRUE(visible(std::string("Canvas/") + c.screen));
        if (std::string_view(c.screen) != "s10") {
            EXPECT_FALSE(visible("Canvas/s10"));
        }
        ASSERT_TRUE(visible("Canvas/Toast"));
        EXPECT_EQ(app->engine().scene()->find("Canvas/Toast")->text->text(), c.says);
        // Nothing new landed; a pack already there stays as it was.
        if (c.fault != FileInTheWay) {
            if (install) {
                EXPECT_EQ(packs(), packs_before);
            } else {
                EXPECT_EQ(album(), album_before);
            }
        }
        // The log names the file, and the reason beside it.
        const auto& log = app->platform().log();
        const auto lines = log.recent(static_cast<std::size_t>(log.written() - logged_before));
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
            return line.text.find(install ? C::FileName1 : C::Skin3) != std::string::npos &&
                   line.text.find(": ") != std::string::npos;
        }));

        // Back to the main menu for the next case, past the adverts' interval.
        app->advance(4.5);
        if (visible("Canvas/RatePanel")) tap("Canvas/RatePanel/Card/NotNow");
        tap(std::string("Canvas/") + c.screen + "/Back");
        if (!install) tap("Canvas/s8/Back");
        ASSERT_TRUE(visible("Canvas/s2"));
        mount.reset();
        fs::remove_all(folder);
        app->advance(30.0);
    }
    if (mounted == 0) GTEST_SKIP() << "tmpfs cannot be mounted here: the read-only and full cases did not run";
}

// Leaving the download screen, then paying for a skin: the skin is saved, and
// nothing on the way claims an install.
TEST_F(Road, TheSkinsRoadNeverReachesAnInstall) {
    tap("Canvas/s2/Addon2/Open");
    tap("Canvas/s4/Download");
    back_key();
    ASSERT_TRUE(visible("Canvas/s2"));
    tap("Canvas/s2/Skins");
    tap("Canvas/s8/Skin3");
    tap("Canvas/s13/Save");
    watch_rewarded();
    EXPECT_TRUE(visible("Canvas/s13"));
    EXPECT_FALSE(visible("Canvas/s9"));
    app->advance(1.0);
    EXPECT_TRUE(visible("Canvas/Toast"));
    EXPECT_TRUE(packs().empty());
    EXPECT_EQ(album(), std::vector<std::string>{std::string(C::Skin3)});
}

// A finished bar left behind never sends a later Download straight to
// "Installed".
TEST_F(Road, LeavingTheInstallScreenForgetsTheFinishedBar) {
    tap("Canvas/s2/Addon1/Open");
    tap("Canvas/s4/Download");
    tap("Canvas/s18/Watch");
    watch_rewarded();
    app->advance(5.5);
    ASSERT_TRUE(visible("Canvas/s9/Install"));
    tap("Canvas/s9/Back");
    tap("Canvas/s2/Addon1/Open");
    tap("Canvas/s4/Download");
    EXPECT_TRUE(visible("Canvas/s18"));
    EXPECT_FALSE(visible("Canvas/s10"));
    EXPECT_TRUE(packs().empty());
}

// Each way out of a skin screen that was only looked at, then a save of
// another skin: the album holds that skin alone, byte for byte.
TEST_F(Road, OnlyTheSkinWhoseSaveWasPressedIsSaved) {
    struct Exit {
        const char* name;
        std::vector<std::string> taps;  // from s12; "back" is the back key
    };
    const std::vector<Exit> exits{
        {"Back", {"Canvas/s12/Back"}},
        {"back key", {"back"}},
        {"How to use, then Back", {"Canvas/s12/HowTo", "Canvas/s5/Back", "Canvas/s12/Back"}},
        {"How to use, then the back key twice", {"Canvas/s12/HowTo", "back", "back"}},
    };
    for (const auto& e : exits) {
        SCOPED_TRACE(e.name);
        tap("Canvas/s2/Skins");
        tap("Canvas/s8/Skin2");
        for (const auto& t : e.taps) {
            if (t == "back")
                back_key();
            else
                tap(t);
        }
        ASSERT_TRUE(visible("Canvas/s8"));
        tap("Canvas/s8/Skin5");
        tap("Canvas/s15/Save");
        watch_rewarded();
        app->advance(1.0);
        EXPECT_TRUE(visible("Canvas/Toast"));
        EXPECT_EQ(app->engine().scene()->find("Canvas/Toast")->text->text(), "Saved to Gallery");
        // Saved again in later rounds, the same picture stays one file.
        EXPECT_EQ(album(), std::vector<std::string>{std::string(C::Skin5)});
        EXPECT_EQ(gallery_file(C::Skin5), read_bytes(assets() / std::string(C::Skin5)));
        tap("Canvas/s15/Back");
        tap("Canvas/s8/Back");
        app->advance(30.0);  // past the interstitial interval, so each round looks alike
    }
}

}  // namespace
