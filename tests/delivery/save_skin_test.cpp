// The skin saver: save buttons, gallery save routines, its toast and the
// furn.mcpack copy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/vorkelmodsstudioemberleaf.hpp"
#include "delivery/SaveSkin.hpp"
#include "flow/Controller.hpp"
#include "hosts/headless/headless_host.hpp"
#include "support/languages.hpp"

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using C = vorkelmodsstudioemberleaf;
using Tallowick::Ads::SaveSkin;

constexpr const char* kScene = R"({"roots": [{"name": "Canvas", "children": [
    {"name": "Ads", "components": [{"type": "AdsController"}]},
    {"name": "Toast", "active": false, "text": {"value": ""}},
    {"name": "Saver", "components": [{"type": "SaveSkin",
        "fields": {"toast": "Canvas/Toast", "_AdsController": "Canvas/Ads"}}]},
    {"name": "Save1", "button": [{"target": "Canvas/Saver", "component": "SaveSkin", "operation": "SaveSkinToGallery1"}]},
    {"name": "Save3", "button": [{"target": "Canvas/Saver", "component": "SaveSkin", "operation": "SaveSkinToGallery3"}]},
    {"name": "Save6", "button": [{"target": "Canvas/Saver", "component": "SaveSkin", "operation": "SaveSkinToGallery6"}]},
    {"name": "ToastButton", "button": [{"target": "Canvas/Saver", "component": "SaveSkin", "operation": "Toast"}]},
    {"name": "Copy", "button": [{"target": "Canvas/Saver", "component": "SaveSkin", "operation": "Save"}]}
]}]})";

std::vector<std::uint8_t> png_bytes(int skin) {
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (int i = 0; i < 64; ++i) out.push_back(static_cast<std::uint8_t>(i * skin));
    return out;
}

// Read when a test runs, from the catalogue table it runs with.
const CatalogueField kSkins[] = {C::Skin1, C::Skin2, C::Skin3, C::Skin4, C::Skin5, C::Skin6};

class SaveSkinTest : public testing::Test {
protected:
    void SetUp() override {
        for (int skin = 1; skin <= 6; ++skin) host.files.put_packed(std::string(kSkins[skin - 1]), png_bytes(skin));
        host.load_scene_json(kScene);
        saver = host.component<SaveSkin>("Canvas/Saver");
        ASSERT_NE(saver, nullptr);
        host.log.clear();
        host.ads.calls.clear();
    }

    platform::TimedSequence routine(int skin) {
        switch (skin) {
            case 1: return saver->save1();
            case 2: return saver->save2();
            case 3: return saver->save3();
            case 4: return saver->save4();
            case 5: return saver->save5();
            default: return saver->save6();
        }
    }

    void save(int skin) {
        saver->run(routine(skin));
        host.advance(0.1);
    }

    std::string toast_text() const { return host.node("Canvas/Toast").find_text()->text(); }

    hosts::HeadlessHost host;
    SaveSkin* saver = nullptr;
};

// Nothing is saved yet, so nothing may say so: the toast waits for the save.
TEST_F(SaveSkinTest, SaveButtonMarksTheSkinAndAsksForARewardedAdvertWithoutClaimingASave) {
    host.press("Canvas/Save3");

    EXPECT_TRUE(SaveSkin::isSkin3);
    EXPECT_FALSE(SaveSkin::isSkin1 || SaveSkin::isSkin2 || SaveSkin::isSkin4 || SaveSkin::isSkin5 || SaveSkin::isSkin6);
    EXPECT_THAT(host.ads.calls, ElementsAre("show Rewarded"));
    EXPECT_FALSE(host.visible("Canvas/Toast"));
    host.advance(3.0);
    EXPECT_FALSE(host.visible("Canvas/Toast"));
    EXPECT_THAT(host.gallery.saved, IsEmpty());
    EXPECT_TRUE(SaveSkin::isSkin3);
}

TEST_F(SaveSkinTest, EachSaveButtonMarksItsOwnSkin) {
    host.press("Canvas/Save1");
    host.press("Canvas/Save6");
    EXPECT_TRUE(SaveSkin::isSkin1);
    EXPECT_TRUE(SaveSkin::isSkin6);
    EXPECT_FALSE(SaveSkin::isSkin2 || SaveSkin::isSkin3 || SaveSkin::isSkin4 || SaveSkin::isSkin5);
}

TEST_F(SaveSkinTest, EverySaveHandlerMarksOnlyItsOwnSkin) {
    const std::function<void()> handlers[] = {
        [this] { saver->SaveSkinToGallery1(); }, [this] { saver->SaveSkinToGallery2(); },
        [this] { saver->SaveSkinToGallery3(); }, [this] { saver->SaveSkinToGallery4(); },
        [this] { saver->SaveSkinToGallery5(); }, [this] { saver->SaveSkinToGallery6(); }};
    platform::ProcessStatic<bool>* const flags[] = {&SaveSkin::isSkin1, &SaveSkin::isSkin2, &SaveSkin::isSkin3,
                           &SaveSkin::isSkin4, &SaveSkin::isSkin5, &SaveSkin::isSkin6};
    for (int skin = 1; skin <= 6; ++skin) {
        SCOPED_TRACE(skin);
        for (platform::ProcessStatic<bool>* flag : flags) *flag = false;
        host.ads.calls.clear();

        handlers[skin - 1]();

        for (int other = 1; other <= 6; ++other) EXPECT_EQ(*flags[other - 1], other == skin) << "isSkin" << other;
        EXPECT_THAT(host.ads.calls, ElementsAre("show Rewarded"));
    }
}

TEST_F(SaveSkinTest, ToastSpeaksTheDevicesLanguage) {
    for (const auto& c : test_support::by_device_language(&test_support::SpokenLanguage::saved_to_gallery)) {
        SCOPED_TRACE(c.language);
        host.system.language = c.language;
        host.press("Canvas/ToastButton");
        EXPECT_EQ(toast_text(), c.text);
        host.advance(2.0);
    }
}

TEST_F(SaveSkinTest, EarlierToastHidesTheToastWhileALaterOneRuns) {
    host.press("Canvas/ToastButton");
    host.advance(1.0);
    host.press("Canvas/ToastButton");
    host.advance(1.0);  // two seconds after the first
    EXPECT_FALSE(host.visible("Canvas/Toast"));
}

TEST_F(SaveSkinTest, RoutinesHandTheSkinToTheGalleryAsItIs) {
    for (int skin = 1; skin <= 6; ++skin) {
        SCOPED_TRACE(skin);
        host.gallery.saved.clear();
        save(skin);
        ASSERT_EQ(host.gallery.saved.size(), 1U);
        EXPECT_EQ(host.gallery.saved[0].bytes, png_bytes(skin));
        EXPECT_EQ(host.gallery.saved[0].album, "Skins Minecraft");
        EXPECT_EQ(host.gallery.saved[0].file_name, kSkins[skin - 1]);
    }
    EXPECT_EQ(host.files.live_reads(), 0);
}

TEST_F(SaveSkinTest, OnlyTheSecondRoutineLogsItsOutcome) {
    for (int skin = 1; skin <= 6; ++skin) {
        SCOPED_TRACE(skin);
        host.log.clear();
        save(skin);
        if (skin == 2)
            EXPECT_THAT(host.log.texts(platform::LogLevel::Info), ElementsAre("SKIN DOWNLOAD"));
        else
            EXPECT_THAT(host.log.lines, IsEmpty());
    }
}

TEST_F(SaveSkinTest, FailedReadSavesNothingAndLogsTheError) {
    const std::string path = (host.files.packed / std::string(C::Skin2)).string();
    for (const auto outcome : {platform::ReadOutcome::ConnectionError, platform::ReadOutcome::ProtocolError,
                               platform::ReadOutcome::DataProcessingError}) {
        SCOPED_TRACE(static_cast<int>(outcome));
        host.log.clear();
        host.files.fail_read(path, outcome, "cannot read " + path);
        save(2);
        EXPECT_THAT(host.log.texts(platform::LogLevel::Info), ElementsAre("cannot read " + path, "SKIN NOT DOWNLOAD"));
        EXPECT_EQ(host.gallery.requests, 0);
    }
}

TEST_F(SaveSkinTest, MissingSkinLogsOnlyTheReadsError) {
    std::filesystem::remove(host.files.packed / std::string(C::Skin4));
    save(4);
    EXPECT_THAT(host.log.texts(platform::LogLevel::Info), ElementsAre(HasSubstr(std::string(C::Skin4))));
    EXPECT_THAT(host.gallery.saved, IsEmpty());
}

TEST_F(SaveSkinTest, DeniedPermissionSavesNothingYetTheSecondRoutineStillReportsADownload) {
    host.gallery.permission = platform::GalleryPermission::Denied;
    save(2);
    EXPECT_EQ(host.gallery.requests, 1);
    EXPECT_THAT(host.gallery.saved, IsEmpty());
    EXPECT_THAT(host.log.texts(platform::LogLevel::Info), ElementsAre("SKIN DOWNLOAD"));
}

TEST_F(SaveSkinTest, GalleryErrorEndsTheRoutineBeforeItsLastLogLine) {
    host.files.put_packed(std::string(C::Skin2), std::vector<std::uint8_t>{});  // the gallery refuses empty bytes
    save(2);
    EXPECT_THAT(host.log.texts(platform::LogLevel::Info), IsEmpty());
    EXPECT_EQ(host.log.texts(platform::LogLevel::Error).size(), 1U);
    EXPECT_EQ(host.files.live_reads(), 0);
}

TEST_F(SaveSkinTest, RoutineDiscardedWhileWaitingReleasesItsRead) {
    saver->run(saver->save1());
    ASSERT_EQ(host.files.live_reads(), 1);
    host.node("Canvas/Saver").hide();
    host.advance(0.1);
    EXPECT_EQ(host.files.live_reads(), 0);
    EXPECT_THAT(host.gallery.saved, IsEmpty());
}

TEST_F(SaveSkinTest, SaveCopiesFurnIntoThePrivateDataFolder) {
    host.files.put_packed("furn.mcpack", "furniture pack");
    host.press("Canvas/Copy");
    host.advance(0.1);
    EXPECT_EQ(host.files.data_file("furn.mcpack"), (std::vector<std::uint8_t>{
                                                       'f', 'u', 'r', 'n', 'i', 't', 'u', 'r', 'e', ' ', 'p', 'a', 'c', 'k'}));
    EXPECT_THAT(host.java.opened, IsEmpty());
    EXPECT_THAT(host.log.lines, IsEmpty());
    EXPECT_FALSE(host.visible("Canvas/Toast"));
}

TEST_F(SaveSkinTest, SaveWithoutFurnOnlyLogsTheReadsError) {
    host.press("Canvas/Copy");
    host.advance(0.1);
    EXPECT_THAT(host.log.texts(platform::LogLevel::Info), ElementsAre(HasSubstr("furn.mcpack")));
    EXPECT_FALSE(host.files.data_file("furn.mcpack").has_value());
}

TEST_F(SaveSkinTest, SaveOfACorruptReadOrAFailedWriteLeavesTheOldCopy) {
    host.files.put_packed("furn.mcpack", "first");
    host.press("Canvas/Copy");
    host.advance(0.1);
    const auto first = host.files.data_file("furn.mcpack");
    ASSERT_TRUE(first.has_value());

    host.files.put_packed("furn.mcpack", "second");
    host.files.fail_writes = "Permission denied";
    host.press("Canvas/Copy");
    host.advance(0.1);
    EXPECT_EQ(host.files.data_file("furn.mcpack"), first);
    EXPECT_THAT(host.log.texts(platform::LogLevel::Error), Contains(HasSubstr("Permission denied")));

    host.files.fail_writes.reset();
    host.files.fail_read((host.files.packed / "furn.mcpack").string(), platform::ReadOutcome::DataProcessingError,
                         "furn.mcpack: the received data is cut short");
    host.press("Canvas/Copy");
    host.advance(0.1);
    EXPECT_EQ(host.files.data_file("furn.mcpack"), first);
    EXPECT_EQ(host.files.live_reads(), 0);
}

}  // namespace

namespace {

// The saver's reference to the main controller, whose class lives above the
// saver's folder and is checked by its registered name: set to the
// controller a scene names, refused on an object that carries none.
TEST(SaveSkinFields, TheControllerFieldTakesAControllerAndRefusesAnythingElse) {
    hosts::HeadlessHost host;
    host.load_scene_json(R"({"roots": [{"name": "Canvas", "children": [
        {"name": "App", "components": [{"type": "Controller"}]},
        {"name": "Saver", "components": [{"type": "SaveSkin", "fields": {"_Controller": "Canvas/App"}}]}]}]})");
    EXPECT_EQ(static_cast<void*>(host.component<SaveSkin>("Canvas/Saver")->_Controller),
              static_cast<void*>(host.component<Tallowick::Ads::Controller>("Canvas/App")));
    try {
        host.load_scene_json(R"({"roots": [{"name": "Canvas", "children": [
            {"name": "Ads", "components": [{"type": "AdsController"}]},
            {"name": "Saver", "components": [{"type": "SaveSkin", "fields": {"_Controller": "Canvas/Ads"}}]}]}]})");
        ADD_FAILURE() << "a saver whose controller is an advert controller was built";
    } catch (const std::exception& e) {
        EXPECT_THAT(e.what(), HasSubstr("\"Canvas/Ads\" carries no Controller"));
    }
}

}  // namespace
