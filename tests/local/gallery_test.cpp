// The gallery on this machine: albums below the gallery root, no overwrite,
// the permission asked until granted, names that would leave the album refused.
#include <algorithm>
#include <cerrno>
#include <functional>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hosts/local/local_gallery.hpp"
#include "hosts/local/local_log.hpp"
#include "support.hpp"

namespace {

using hosts::local::LocalGallery;
using platform::GalleryPermission;
using testing::ElementsAre;
using testing::HasSubstr;

class GalleryTest : public testing::Test {
protected:
    LocalGallery make(std::optional<GalleryPermission> preset = std::nullopt) {
        return LocalGallery(dir_ / "Pictures", preset, ui_, log_, hosts::local::FileOps::system(), index());
    }
    std::filesystem::path album() const { return dir_ / "Pictures" / "Skins Minecraft"; }
    std::filesystem::path index() const { return dir_ / "data" / "gallery-index"; }

    local_test::ScratchDir dir_;
    local_test::RecordingUi ui_;
    hosts::local::LocalLog log_{nullptr};
    const std::vector<std::uint8_t> png_ = local_test::bytes_of("\x89PNG\r\n\x1a\n skin one");
};

// A different picture under a taken name gets the next number; the same
// picture again is already saved and writes nothing more.
TEST_F(GalleryTest, SavesIntoTheAlbumWithoutOverwritingOrPilingUpCopies) {
    auto gallery = make();
    std::vector<std::string> paths;
    auto done = [&](bool saved, const std::string& path) {
        EXPECT_TRUE(saved);
        paths.push_back(path);
    };
    const auto other = local_test::bytes_of("another picture");
    for (const auto* bytes : {&png_, &other, &png_, &other, &other}) {
        EXPECT_EQ(gallery.save_image(*bytes, "Skins Minecraft", "emberleaf_skin1.png", done), GalleryPermission::Granted);
    }
    EXPECT_EQ(gallery.save_image(local_test::bytes_of("two"), "Skins Minecraft", "emberleaf_skin2.png"),
              GalleryPermission::Granted);
    EXPECT_THAT(local_test::tree(album()),
                ElementsAre("emberleaf_skin1 (1).png", "emberleaf_skin1.png", "emberleaf_skin2.png"));
    const auto first = (album() / "emberleaf_skin1.png").string();
    const auto second = (album() / "emberleaf_skin1 (1).png").string();
    EXPECT_THAT(paths, ElementsAre(first, second, first, second, second));
    EXPECT_EQ(local_test::file_text(first), std::string(png_.begin(), png_.end()));
    EXPECT_EQ(local_test::file_text(second), std::string(other.begin(), other.end()));
    EXPECT_EQ(ui_.permission_asks, 1);
}

// Another picture holds the skin's name: each run (a new gallery) finds its
// own earlier copy by its bytes, under whatever number, and saves no other.
TEST_F(GalleryTest, EachRunFindsItsEarlierCopyByItsBytesUnderAnyNumber) {
    local_test::put_file(album() / "emberleaf_skin1.png", "the user's own picture");
    local_test::put_file(album() / "emberleaf_skin1 (1).png", "another of theirs");
    std::vector<std::string> paths;
    for (int run = 0; run < 3; ++run) {
        auto gallery = make(GalleryPermission::Granted);
        gallery.save_image(png_, "Skins Minecraft", "emberleaf_skin1.png",
                           [&](bool saved, const std::string& path) {
                               EXPECT_TRUE(saved);
                               paths.push_back(path);
                           });
    }
    EXPECT_THAT(local_test::tree(album()),
                ElementsAre("emberleaf_skin1 (1).png", "emberleaf_skin1 (2).png", "emberleaf_skin1.png"));
    const auto saved = (album() / "emberleaf_skin1 (2).png").string();
    EXPECT_THAT(paths, ElementsAre(saved, saved, saved));
}

// What a run knows of the album from earlier runs is only a hint: whatever
// happened to the album or to that knowledge between two runs, the second
// run finds the picture where it is now and never takes another file for it.
TEST_F(GalleryTest, WhatEarlierRunsKnewOfTheAlbumNeverHidesOrFakesThePicture) {
    const std::string picture(png_.begin(), png_.end());
    struct Between {
        const char* name;
        std::function<void(const std::filesystem::path& album, const std::filesystem::path& index)> change;
        std::vector<std::string> after;  // the album after the second run
        const char* saved;               // where the second run says the picture is
    };
    const auto same_size_other = std::string(picture.size(), 'x');
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::vector<Between> cases = {
        {"nothing", [](const auto&, const auto&) {}, {"emberleaf_skin1 (1).png", "emberleaf_skin1.png"},
         "emberleaf_skin1 (1).png"},
        {"the copy made a link to its picture elsewhere, and another picture saved since",
         [&](const auto& album, const auto&) {
             local_test::put_file(dir_ / "elsewhere.png", picture);
             std::filesystem::remove(album / "emberleaf_skin1 (1).png");
             std::filesystem::create_symlink(dir_ / "elsewhere.png", album / "emberleaf_skin1 (1).png");
             make(GalleryPermission::Granted).save_image(local_test::bytes_of("another"), "Skins Minecraft",
                                                         "emberleaf_skin1.png");
         },
         {"emberleaf_skin1 (1).png", "emberleaf_skin1 (2).png", "emberleaf_skin1 (3).png", "emberleaf_skin1.png"},
         "emberleaf_skin1 (3).png"},
        {"a killed program's unfinished write left there",
         [&](const auto& album, const auto&) {
             local_test::put_file(album / (".emberleaf_skin1 (2).png.emberleaf-" + std::to_string(dead) + "-0.tmp"),
                                  picture);
         },
         {"emberleaf_skin1 (1).png", "emberleaf_skin1.png"}, "emberleaf_skin1 (1).png"},
        {"the copy moved to another number",
         [&](const auto& album, const auto&) {
             std::filesystem::rename(album / "emberleaf_skin1 (1).png", album / "emberleaf_skin1 (4).png");
         },
         {"emberleaf_skin1 (4).png", "emberleaf_skin1.png"}, "emberleaf_skin1 (4).png"},
        {"another picture of its size took the copy's name",
         [&](const auto& album, const auto&) {
             std::filesystem::remove(album / "emberleaf_skin1 (1).png");
             local_test::put_file(album / "emberleaf_skin1 (1).png", same_size_other);
         },
         {"emberleaf_skin1 (1).png", "emberleaf_skin1 (2).png", "emberleaf_skin1.png"}, "emberleaf_skin1 (2).png"},
        {"the picture put under a name the index knows as another",
         [&](const auto& album, const auto&) {
             std::filesystem::remove(album / "emberleaf_skin1 (1).png");
             std::filesystem::remove(album / "emberleaf_skin1.png");
             local_test::put_file(album / "emberleaf_skin1.png", picture);
         },
         {"emberleaf_skin1.png"}, "emberleaf_skin1.png"},
        {"the index lost",
         [&](const auto&, const auto& index) { std::filesystem::remove_all(index); },
         {"emberleaf_skin1 (1).png", "emberleaf_skin1.png"}, "emberleaf_skin1 (1).png"},
        {"the index garbled",
         [&](const auto&, const auto& index) {
             for (const auto& e : std::filesystem::directory_iterator(index))
                 local_test::put_file(e.path(), "1 2 zz\n\n99999999999999999999999 4 - emberleaf_skin1 (1).png\n12 34");
         },
         {"emberleaf_skin1 (1).png", "emberleaf_skin1.png"}, "emberleaf_skin1 (1).png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(album());
        std::filesystem::remove_all(index());
        local_test::put_file(album() / "emberleaf_skin1.png", "the user's own picture");
        make(GalleryPermission::Granted).save_image(png_, "Skins Minecraft", "emberleaf_skin1.png");
        ASSERT_EQ(local_test::file_text(album() / "emberleaf_skin1 (1).png"), picture);
        c.change(album(), index());
        std::string said;
        make(GalleryPermission::Granted).save_image(png_, "Skins Minecraft", "emberleaf_skin1.png",
                                                    [&](bool, const std::string& path) { said = path; });
        std::vector<std::string> names;  // a link by its own name
        for (const auto& e : std::filesystem::directory_iterator(album())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.after);
        EXPECT_EQ(said, (album() / c.saved).string());
        EXPECT_EQ(local_test::file_text(said), picture);
    }
}

// The index gains lines as the app is used, and sheds the old ones: saved
// and then removed by the user a hundred times, one picture leaves it small.
// An index write a killed program left unfinished goes when it is written anew.
TEST_F(GalleryTest, TheIndexShedsItsOldWords) {
    make(GalleryPermission::Granted).save_image(png_, "Skins Minecraft", "emberleaf_skin1.png");
    std::filesystem::remove(album() / "emberleaf_skin1.png");
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const auto left = index() / (".0000000000000000.emberleaf-" + std::to_string(dead) + "-0.tmp");
    local_test::put_file(left, "album cut short");
    for (int run = 0; run < 100; ++run) {
        std::string said;
        make(GalleryPermission::Granted)
            .save_image(local_test::bytes_of("shot " + std::to_string(run)), "Skins Minecraft", "emberleaf_skin1.png",
                        [&](bool, const std::string& path) { said = path; });
        ASSERT_EQ(said, (album() / "emberleaf_skin1.png").string());
        std::filesystem::remove(said);
    }
    std::size_t lines = 0;
    for (const auto& e : std::filesystem::directory_iterator(index())) {
        const std::string text = local_test::file_text(e.path());
        lines += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    EXPECT_LT(lines, 100u);
    EXPECT_FALSE(std::filesystem::exists(left));
}

// Two programs saving one skin into an empty album at once: one file.
TEST_F(GalleryTest, TwoSavesOfOnePictureAtOnceLeaveOneFile) {
    for (int round = 0; round < 20; ++round) {
        std::filesystem::remove_all(album());
        auto first = make(GalleryPermission::Granted);
        auto second = make(GalleryPermission::Granted);
        std::thread other([&] { second.save_image(png_, "Skins Minecraft", "emberleaf_skin1.png"); });
        first.save_image(png_, "Skins Minecraft", "emberleaf_skin1.png");
        other.join();
        ASSERT_THAT(local_test::tree(album()), ElementsAre("emberleaf_skin1.png")) << "round " << round;
    }
}

TEST_F(GalleryTest, ANameWithoutExtensionIsNumberedAtItsEnd) {
    auto gallery = make(GalleryPermission::Granted);
    gallery.save_image(png_, "A", "skin");
    gallery.save_image(local_test::bytes_of("another picture"), "A", "skin");
    EXPECT_THAT(local_test::tree(dir_ / "Pictures" / "A"), ElementsAre("skin", "skin (1)"));
}

TEST_F(GalleryTest, TakesTheNextFreeNameAndNeverOverwritesOnesMadeByOthers) {
    auto gallery = make(GalleryPermission::Granted);
    const auto folder = dir_ / "Pictures" / "A";
    std::filesystem::create_directories(folder / "skin (4).png");  // a folder holds a name too
    for (const char* name : {"skin.png", "skin (1).png", "skin (3).png", "skin (02).png", "skin (x).png",
                             "skin (2).txt", "skin (2)).png"}) {
        local_test::put_file(folder / name, name);
    }
    std::vector<std::string> saved;
    int shot = 0;
    const auto save = [&] {
        // A new picture each time: the same one again would be already saved.
        gallery.save_image(local_test::bytes_of("shot " + std::to_string(++shot)), "A", "skin.png",
                           [&](bool, const std::string& path) {
            saved.push_back(std::filesystem::path(path).filename().string());
        });
    };
    save();  // the gap
    save();  // past (3) and (4)
    local_test::put_file(folder / "skin (6).png", "another program's");
    save();  // (6) was taken after the last save
    save();
    EXPECT_THAT(saved, ElementsAre("skin (2).png", "skin (5).png", "skin (7).png", "skin (8).png"));
    for (const char* name : {"skin.png", "skin (1).png", "skin (3).png", "skin (02).png", "skin (2).txt"}) {
        EXPECT_EQ(local_test::file_text(folder / name), name);
    }
    EXPECT_EQ(local_test::file_text(folder / "skin (6).png"), "another program's");
}

// Refused, the question comes again at the next save; granted, it stays.
TEST_F(GalleryTest, DeniedSavesNothingAndIsAskedAgainUntilGranted) {
    ui_.answer = GalleryPermission::Denied;
    auto gallery = make();
    int calls = 0;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(gallery.save_image(png_, "Skins Minecraft", "emberleaf_skin1.png",
                                     [&](bool saved, const std::string& path) {
                                         ++calls;
                                         EXPECT_FALSE(saved);
                                         EXPECT_EQ(path, "");
                                     }),
                  GalleryPermission::Denied);
    }
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(ui_.permission_asks, 2);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "Pictures"));
    EXPECT_THAT(log_.recent().back().text, HasSubstr("permission denied"));
    ui_.answer = GalleryPermission::Granted;
    EXPECT_EQ(gallery.save_image(png_, "Skins Minecraft", "emberleaf_skin1.png"), GalleryPermission::Granted);
    EXPECT_EQ(gallery.save_image(png_, "Skins Minecraft", "emberleaf_skin2.png"), GalleryPermission::Granted);
    EXPECT_EQ(ui_.permission_asks, 3);
}

TEST_F(GalleryTest, APresetAnswerIsNeverAsked) {
    auto denied = make(GalleryPermission::Denied);
    EXPECT_EQ(denied.save_image(png_, "Skins Minecraft", "a.png"), GalleryPermission::Denied);
    auto granted = make(GalleryPermission::Granted);
    EXPECT_EQ(granted.save_image(png_, "Skins Minecraft", "a.png"), GalleryPermission::Granted);
    EXPECT_EQ(ui_.permission_asks, 0);
    EXPECT_THAT(local_test::tree(album()), ElementsAre("a.png"));
}

struct BadSave {
    const char* name;
    std::string bytes;
    std::string album;
    std::string file;
    const char* message;
};

class GalleryRefusalTest : public GalleryTest, public testing::WithParamInterface<BadSave> {};

TEST_P(GalleryRefusalTest, RaisesAnErrorBeforeAskingOrWriting) {
    auto gallery = make();
    const auto& c = GetParam();
    try {
        gallery.save_image(local_test::bytes_of(c.bytes), c.album, c.file);
        FAIL() << "accepted";
    } catch (const platform::Error& e) {
        EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
    EXPECT_EQ(ui_.permission_asks, 0);
    EXPECT_THAT(local_test::tree(dir_.path()), testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GalleryRefusalTest,
    testing::Values(BadSave{"EmptyBytes", "", "Skins Minecraft", "a.png", "the picture has no bytes"},
                    BadSave{"EmptyAlbum", "png", "", "a.png", "the album name is empty"},
                    BadSave{"EmptyName", "png", "Skins Minecraft", "", "the file name is empty"},
                    BadSave{"AlbumUpwards", "png", "..", "a.png", "would leave its folder"},
                    BadSave{"AlbumItself", "png", ".", "a.png", "would leave its folder"},
                    BadSave{"AlbumWithSeparator", "png", "../../etc", "a.png", "would leave its folder"},
                    BadSave{"NameWithSeparator", "png", "Skins Minecraft", "../a.png", "would leave its folder"},
                    BadSave{"NameUpwards", "png", "Skins Minecraft", "..", "would leave its folder"},
                    BadSave{"NameWithNul", "png", "Skins Minecraft", std::string("a\0.png", 6), "a\\0.png"}),
    local_test::CaseName{});

TEST_F(GalleryTest, AFailedWriteNamesThePictureAndLeavesNoPart) {
    hosts::local::FileOps ops = hosts::local::FileOps::system();
    ops.write = [](int, const void*, std::size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    LocalGallery gallery(dir_ / "Pictures", GalleryPermission::Granted, ui_, log_, ops);
    try {
        gallery.save_image(png_, "Skins Minecraft", "emberleaf_skin1.png");
        FAIL();
    } catch (const platform::Error& e) {
        EXPECT_THAT(e.what(), HasSubstr((album() / "emberleaf_skin1.png").string()));
        EXPECT_THAT(e.what(), HasSubstr("No space left on device"));
    }
    EXPECT_THAT(local_test::tree(album()), testing::IsEmpty());
}

TEST_F(GalleryTest, AnAlbumThatCannotBeMadeNamesTheFolder) {
    local_test::put_file(dir_ / "Pictures", "a file, not a folder");
    auto gallery = make(GalleryPermission::Granted);
    EXPECT_THAT([&] { gallery.save_image(png_, "Skins Minecraft", "a.png"); },
                testing::ThrowsMessage<platform::Error>(HasSubstr(album().string())));
}

// Writes an earlier run left unfinished are tidied in the album saved to, at
// its first save; the gallery's start lists no folder of the Pictures folder,
// and its other folders are never looked into.
TEST_F(GalleryTest, UnfinishedWritesAreTidiedOnlyInTheAlbumSavedTo) {
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string cut_short = ".emberleaf_skin1.png.emberleaf-" + std::to_string(dead) + "-0.tmp";
    const auto camera = dir_ / "Pictures" / "Camera";
    local_test::put_file(album() / cut_short, "x");
    local_test::put_file(camera / cut_short, "x");
    auto gallery = make(GalleryPermission::Granted);
    EXPECT_THAT(local_test::tree(album()), ElementsAre(cut_short));
    ASSERT_EQ(gallery.save_image(png_, "Skins Minecraft", "emberleaf_skin1.png"), GalleryPermission::Granted);
    ASSERT_EQ(gallery.save_image(png_, "Skins Minecraft", "emberleaf_skin2.png"), GalleryPermission::Granted);
    EXPECT_THAT(local_test::tree(album()), ElementsAre("emberleaf_skin1.png", "emberleaf_skin2.png"));
    EXPECT_THAT(local_test::tree(camera), ElementsAre(cut_short));
}

// An unfinished write whose program still runs is left alone, and the album
// is not taken as tidy for it: once that program has gone, the next run
// tidies it.
TEST_F(GalleryTest, AnUnfinishedWriteOfARunningProgramIsTidiedOnceItHasGone) {
    int hold[2];
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        char c;
        ::close(hold[1]);
        [[maybe_unused]] const auto n = ::read(hold[0], &c, 1);
        ::_exit(0);
    }
    ::close(hold[0]);
    const std::string unfinished = ".emberleaf_skin1.png.emberleaf-" + std::to_string(writer) + "-0.tmp";
    local_test::put_file(album() / unfinished, "x");
    make(GalleryPermission::Granted).save_image(png_, "Skins Minecraft", "emberleaf_skin1.png");
    EXPECT_THAT(local_test::tree(album()), ElementsAre(unfinished, "emberleaf_skin1.png"));
    ::close(hold[1]);
    ::waitpid(writer, nullptr, 0);
    make(GalleryPermission::Granted).save_image(local_test::bytes_of("another"), "Skins Minecraft", "emberleaf_skin1.png");
    EXPECT_THAT(local_test::tree(album()), ElementsAre("emberleaf_skin1 (1).png", "emberleaf_skin1.png"));
}

}  // namespace
