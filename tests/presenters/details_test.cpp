// Presenters of the add-on and skin detail screens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/SelectMod.hpp"
#include "catalogue/vorkelmodsstudioemberleaf.hpp"
#include "hosts/headless/headless_host.hpp"
#include "platform/errors.hpp"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using C = vorkelmodsstudioemberleaf;
using Tallowick::Ads::SelectMod;

// The scene for the DetailsTest cases. Components name the objects they drive by full path, so a
// renamed child must be renamed in `fields` as well. About, Shots and Skin start inactive and are
// shown by activate(); Plain is active from the start. Shots has a fourth large image, `d`, which
// kDetails below leaves out.
constexpr const char* kScene = R"({"roots": [{"name": "Canvas", "children": [
    {"name": "About", "active": false,
     "components": [{"type": "SetAbout1", "fields": {"AboutMode1": "Canvas/About/First", "AboutMode2": "Canvas/About/Second"}}],
     "children": [{"name": "First", "text": {"value": "scene first"}}, {"name": "Second", "text": {"value": "scene second"}}]},
    {"name": "Shots", "active": false,
     "components": [
        {"type": "SetScreen", "fields": {"one": "Canvas/Shots/one", "two": "Canvas/Shots/two", "one1": "Canvas/Shots/one1",
                                         "two1": "Canvas/Shots/two1", "one2": "Canvas/Shots/one2", "two2": "Canvas/Shots/two2"}},
        {"type": "Select1024", "fields": {"a1024": "Canvas/Shots/a", "b1024": "Canvas/Shots/b", "c1024": "Canvas/Shots/c",
                                          "d1024": "Canvas/Shots/d"}}],
     "children": [{"name": "one", "image": {}}, {"name": "two", "image": {}}, {"name": "one1", "image": {}},
                  {"name": "two1", "image": {}}, {"name": "one2", "image": {}}, {"name": "two2", "image": {}},
                  {"name": "a", "image": {}}, {"name": "b", "image": {}}, {"name": "c", "image": {}}, {"name": "d", "image": {}}]},
    {"name": "Skin", "active": false,
     "components": [{"type": "SetSkinImage", "fields": {"one": "Canvas/Skin/1", "one1": "Canvas/Skin/2", "one2": "Canvas/Skin/3",
                                                         "one3": "Canvas/Skin/4", "one4": "Canvas/Skin/5", "one5": "Canvas/Skin/6"}}],
     "children": [{"name": "1", "image": {}}, {"name": "2", "image": {}}, {"name": "3", "image": {}},
                  {"name": "4", "image": {}}, {"name": "5", "image": {}}, {"name": "6", "image": {}}]},
    {"name": "Plain", "components": [{"type": "SetAbout2", "fields": {"AboutMode": "Canvas/Plain"}},
                                     {"type": "SetAbout3", "fields": {"AboutMode": "Canvas/Plain"}}],
     "text": {"value": "as the scene says"}}
]}]})";

// Gives each test a new host with kScene loaded. The selection isn't part of the host object:
// tests write it to SelectMod's static members, then call activate() to have the screen take it
// up.
class DetailsTest : public testing::Test {
protected:
    void SetUp() override { host.load_scene_json(kScene); }

    // Hides first, so that show() is a real change even when the last case left the screen open;
    // without it, a loop over cases would activate the screen only once. The frame afterwards lets
    // the components do their work before anything is checked.
    void activate(const std::string& screen) {
        host.node(screen).hide();
        host.node(screen).show();
        host.frame();
    }

    // The object at `path` must have a text: the result of find_text() is used without a check.
    std::string text(const std::string& path) const { return host.node(path).find_text()->text(); }

    // The children of `screen`, in order, that are visible.
    std::vector<std::string> visible_children(const std::string& screen, const std::vector<std::string>& names) const {
        std::vector<std::string> out;
        for (const auto& name : names)
            if (host.visible(screen + "/" + name)) out.push_back(name);
        return out;
    }

    hosts::HeadlessHost host;
};

// The paragraph under `key` as the build's table for `language` holds it.
std::string paragraph(const hosts::HeadlessHost& host, const char* language, std::string_view key) {
    return host.system.tables.text(language, key);
}

TEST_F(DetailsTest, DescriptionFollowsModAndTheDevicesLanguage) {
    struct Case {
        std::int32_t mod;
        const char* language;  // the device's
        const char* shown;     // the table it reads from
        std::string_view first, second;
        const char* begins;  // how the first paragraph starts there
    };
    // Where `language` and `shown` differ, the case is about the fallback: a device set to "uk",
    // or to no language at all, is expected to read the English table.
    const Case cases[] = {
        {1, "en", "en", C::AboutMode1, C::AboutMode1_2, "Hearth Recipes brings"},
        {1, "ru", "ru", C::AboutMode1, C::AboutMode1_2, "Дополнение добавляет двенадцать"},
        {1, "es", "es", C::AboutMode1, C::AboutMode1_2, "Este complemento añade doce"},
        {1, "pt", "pt", C::AboutMode1, C::AboutMode1_2, "Este complemento adiciona doze"},
        {1, "ar", "ar", C::AboutMode1, C::AboutMode1_2, "تضيف هذه الإضافة اثنتي عشرة"},
        {1, "uk", "en", C::AboutMode1, C::AboutMode1_2, "Hearth Recipes brings"},
        {2, "en", "en", C::AboutMode2, C::AboutMode2_2, "Emberforge Tools adds"},
        {2, "ru", "ru", C::AboutMode2, C::AboutMode2_2, "Это дополнение добавляет тлеющий"},
        {2, "ar", "ar", C::AboutMode2, C::AboutMode2_2, "تضيف هذه الإضافة سبيكة"},
        {3, "es", "es", C::AboutMode3, C::AboutMode3_2, "Este paquete de texturas"},
        {3, "pt", "pt", C::AboutMode3, C::AboutMode3_2, "Este pacote de texturas"},
        {3, "", "en", C::AboutMode3, C::AboutMode3_2, "Ore Outlines is"},
    };
    for (const auto& c : cases) {
        // Names the add-on and language in a failure, since all the cases run through the same
        // checks.
        SCOPED_TRACE(std::to_string(c.mod) + " " + c.language);
        // Add-on and language are both set before the screen is shown, so this covers what
        // activation picks up; a change made while the screen is open has its own test below.
        SelectMod::MOD = c.mod;
        host.system.language = c.language;
        activate("Canvas/About");
        EXPECT_EQ(text("Canvas/About/First"), paragraph(host, c.shown, c.first));
        // Ties the label to known words. The line above would also hold if the label and the
        // lookup both came from the same wrong table or key.
        EXPECT_TRUE(text("Canvas/About/First").starts_with(c.begins)) << text("Canvas/About/First");
        EXPECT_EQ(text("Canvas/About/Second"), paragraph(host, c.shown, c.second));
    }
}

TEST_F(DetailsTest, DescriptionFollowsALanguageChangeOnTheNextFrame) {
    SelectMod::MOD = 2;
    activate("Canvas/About");
    // No language is set before this, so the test relies on a new host starting in English.
    EXPECT_EQ(text("Canvas/About/First"), paragraph(host, "en", C::AboutMode2));
    host.system.language = "pt";
    // Only a frame passes here, with no hide and show, so the open screen has to notice the change
    // of language by itself.
    host.frame();
    EXPECT_EQ(text("Canvas/About/First"), paragraph(host, "pt", C::AboutMode2));
    EXPECT_EQ(text("Canvas/About/Second"), paragraph(host, "pt", C::AboutMode2_2));
}

TEST_F(DetailsTest, DescriptionOutsideTheThreeAddOnsKeepsTheLabels) {
    // One past the last add-on. No paragraph belongs to it, and both labels must keep the scene's
    // text, not turn empty or show another add-on's words.
    SelectMod::MOD = C::addon_count() + 1;
    activate("Canvas/About");
    EXPECT_EQ(text("Canvas/About/First"), "scene first");
    EXPECT_EQ(text("Canvas/About/Second"), "scene second");
}

TEST_F(DetailsTest, ScreenshotsAndLargeImageFollowMod) {
    struct Case {
        std::int32_t mod;
        std::vector<std::string> shown;
    };
    // Each image the two components on Shots can show, in the order in which visible_children()
    // reports them, so the lists in the cases follow this order too.
    const std::vector<std::string> all{"one", "two", "one1", "two1", "one2", "two2", "a", "b", "c", "d"};
    // A pair of screenshots comes from SetScreen and the single large image from Select1024, and
    // both follow the same MOD. kSkinsPreview shows the large image alone, and a number outside
    // the table, 0 or one past its end, shows nothing.
    const Case cases[] = {
        // The fourth (the skin pack) has no pair of its own, and shows its
        // screenshots in the first.
        {1, {"one", "two", "a"}}, {2, {"one1", "two1", "b"}}, {3, {"one2", "two2", "c"}}, {4, {"one", "two", "d"}},
        {SelectMod::kSkinsPreview, {"d"}}, {0, {}}, {C::addon_count() + 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mod);
        SelectMod::MOD = c.mod;
        activate("Canvas/Shots");
        // Compares the full list, so an image left visible by the case before fails as surely as
        // one that is missing.
        EXPECT_THAT(visible_children("Canvas/Shots", all), ElementsAreArray(c.shown));
    }
}

// The details screen as the main scene has it: the large image of each add-on
// a frame whose picture is a child (the scrolled one), and no fourth.
constexpr const char* kDetails = R"({"roots": [{"name": "Canvas", "children": [
    {"name": "s4", "active": false,
     "components": [
        {"type": "SetScreen", "fields": {"one": "Canvas/s4/one", "two": "Canvas/s4/two", "one1": "Canvas/s4/one1",
                                         "two1": "Canvas/s4/two1", "one2": "Canvas/s4/one2", "two2": "Canvas/s4/two2"}},
        {"type": "Select1024", "fields": {"a1024": "Canvas/s4/a", "b1024": "Canvas/s4/b", "c1024": "Canvas/s4/c",
                                          "d1024": null}}],
     "children": [
        {"name": "one", "image": {"picture": "images/addons/1_screen1.png"}},
        {"name": "two", "image": {"picture": "images/addons/1_screen2.png"}},
        {"name": "one1", "image": {"picture": "images/addons/2_screen1.png"}},
        {"name": "two1", "image": {"picture": "images/addons/2_screen2.png"}},
        {"name": "one2", "image": {"picture": "images/addons/3_screen1.png"}},
        {"name": "two2", "image": {"picture": "images/addons/3_screen2.png"}},
        {"name": "a", "image": {"color": "#00000000"}, "children": [
            {"name": "Track", "children": [{"name": "Picture", "image": {"picture": "images/addons/1_scroll.png"}}]},
            {"name": "Caption", "image": {"color": "#000000"}},
            {"name": "Logo", "image": {"picture": "images/ui/logo.png"}},
            {"name": "Words", "text": {"key": "installed_text_1"}}]},
        {"name": "b", "image": {"color": "#00000000"}, "children": [
            {"name": "Picture", "image": {"picture": "images/addons/2_scroll.png"}}]},
        {"name": "c", "image": {"picture": "images/addons/3_preview.png"}}]}
]}]})";

// Every add-on of the table, the fourth and later ones too, shows its own
// screenshots and large image, by the table's paths, and its own installed
// words; showing another one afterwards shows that one's, not what was left.
TEST(Details, EveryAddOnOfTheTableShowsItsOwnPictures) {
    hosts::HeadlessHost host;
    // A copy of the third add-on with its own title and pictures. What isn't replaced stays the
    // third's, which is why the words expected for it are "installed_text_3".
    auto extra = host.catalogue.addons.at(2);
    extra.title = "Lanterns";
    extra.preview = "images/addons/lanterns_preview.png";
    extra.screenshots = {"images/addons/lanterns_screen1.png", "images/addons/lanterns_screen2.png"};
    extra.scroll = "images/addons/lanterns_scroll.png";
    host.catalogue.addons.push_back(extra);
    // MOD counts from 1, so the size after the push is the new add-on's number.
    const int extra_number = static_cast<int>(host.catalogue.addons.size());
    // A table whose third add-on changed its screenshot since the scene was drawn.
    host.catalogue.addons.at(2).screenshots.at(1) = "images/addons/3_screen2_new.png";
    // Loaded after the table was changed. The scene still names 3_screen2.png for the third
    // add-on, so the new path can reach the screen only from the table.
    host.load_scene_json(kDetails);
    const std::vector<std::string> all{"one", "two", "one1", "two1", "one2", "two2", "a", "b", "c"};
    // What an object shows: an image's picture path or, for an object without an image, its text's
    // key. The object must have one of the two.
    const auto picture = [&](const std::string& path) {
        const auto& node = host.node("Canvas/s4/" + path);
        return node.image ? node.image->picture : node.text->key();
    };
    struct Case {
        int mod;
        std::vector<std::string> shown;
        std::vector<std::pair<std::string, std::string>> pictures;  // object, what it shows
    };
    // The order matters, since one host runs through them all. The extra add-on borrows the first
    // one's objects, so the first is shown before it and again after it, to prove that its
    // pictures and words come back. In between, add-on 2 uses its own frame, and the hidden first
    // frame is expected to keep the lantern picture still.
    const Case cases[] = {
        {1, {"one", "two", "a"}, {{"one", "images/addons/1_screen1.png"}, {"a/Track/Picture", "images/addons/1_scroll.png"}}},
        {extra_number,
         {"one", "two", "a"},
         {{"one", "images/addons/lanterns_screen1.png"},
          {"two", "images/addons/lanterns_screen2.png"},
          {"a/Track/Picture", "images/addons/lanterns_scroll.png"},
          {"a/Logo", "images/ui/logo.png"},
          {"a/Words", "installed_text_3"}}},
        {2, {"one1", "two1", "b"}, {{"b/Picture", "images/addons/2_scroll.png"}, {"a/Track/Picture", "images/addons/lanterns_scroll.png"}}},
        {1, {"one", "two", "a"},
         {{"one", "images/addons/1_screen1.png"}, {"two", "images/addons/1_screen2.png"},
          {"a/Track/Picture", "images/addons/1_scroll.png"}, {"a/Words", "installed_text_1"}}},
        {3, {"one2", "two2", "c"}, {{"two2", "images/addons/3_screen2_new.png"}, {"c", "images/addons/3_preview.png"}}},
        // The skin pack: its screenshots in the first pair, its scrolled
        // picture in the first add-on's frame, which s4 has no fourth for.
        {4, {"one", "two", "a"}, {{"a/Track/Picture", host.catalogue.addons.at(3).scroll}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mod);
        SelectMod::MOD = c.mod;
        // The same steps as DetailsTest::activate(), which a plain TEST doesn't have.
        host.node("Canvas/s4").hide();
        host.node("Canvas/s4").show();
        host.frame();
        std::vector<std::string> shown;
        for (const auto& name : all)
            if (host.visible("Canvas/s4/" + name)) shown.push_back(name);
        EXPECT_THAT(shown, ElementsAreArray(c.shown));
        // The paths may lie in a frame that is hidden at the moment, as a/Track/Picture is for
        // add-on 2, so this checks what an object holds, not whether it is seen.
        for (const auto& [path, expected] : c.pictures) EXPECT_EQ(picture(path), expected) << path;
    }
}

// The first add-on's frame, lent to another add-on, shows that one's picture
// at its start, not where a drag left the first's; shown for the same add-on
// again, it stays where it was dragged.
TEST(Details, AnAddOnShownInAnothersFrameStartsWhereTheSceneHasIt) {
    hosts::HeadlessHost host;
    // A further add-on, past those the scene has frames for, so it is shown in the first one's
    // frame. Its pictures are the third's; only the position matters here.
    host.catalogue.addons.push_back(host.catalogue.addons.at(2));
    host.catalogue.addons.back().title = "Lanterns";
    host.load_scene_json(kDetails);
    // Kept for the whole test. The scene is loaded once, and open() only hides and shows, so this
    // stays the same image for both add-ons.
    auto& picture = *host.node("Canvas/s4/a/Track/Picture").find_image();
    const auto open = [&](int mod) {
        SelectMod::MOD = mod;
        host.node("Canvas/s4").hide();
        host.node("Canvas/s4").show();
        host.frame();
    };
    const int extra = static_cast<int>(host.catalogue.addons.size());
    // In each pass the picture starts at 0, is moved to 140 as a drag would move it, and must
    // still be at 140 when the same add-on is opened again. The second pass begins with the first
    // add-on's 140 in place, so its check for 0 proves that a change of add-on resets the
    // position.
    for (const int mod : {1, extra}) {
        SCOPED_TRACE(mod);
        open(mod);
        EXPECT_EQ(picture.local_position().y, 0.0F);
        picture.set_local_position({0.0F, 140.0F, 0.0F});
        open(mod);
        EXPECT_EQ(picture.local_position().y, 140.0F);
    }
    // Going back counts as a change too: the first add-on starts at 0 again, not at the 140 it was
    // left at before.
    open(1);
    EXPECT_EQ(picture.local_position().y, 0.0F);
}

TEST(Details, APictureOutsideThePackedAssetsIsRefusedNamingItAndTheObject) {
    hosts::HeadlessHost host;
    host.load_scene_json(kDetails);
    auto* image = host.node("Canvas/s4/one").find_image();
    // An empty path, one that climbs out at once, an absolute one, and one that climbs out midway:
    // in "images/../../x.png" the first ".." only returns to the root and the second leaves it, so
    // looking at the start of the path isn't enough.
    for (const char* path : {"", "../x.png", "/etc/x.png", "images/../../x.png"}) {
        SCOPED_TRACE(path);
        try {
            image->set_picture(path);
            ADD_FAILURE() << "accepted";
        } catch (const platform::Error& e) {
            // The message is compared whole. It begins with the object's full path in the scene,
            // so whoever reads it can find which image was given the bad picture.
            EXPECT_EQ(std::string(e.what()),
                      "Canvas/s4/one: the picture \"" + std::string(path) + "\" must be a relative path inside the packed assets");
        }
        // A refused path must change nothing: the image still shows the picture the scene gave it.
        // As the loop uses one image, this also holds after several refusals in a row.
        EXPECT_EQ(image->shown_picture(), "images/addons/1_screen1.png");
    }
}

TEST_F(DetailsTest, SkinPictureFollowsSkinDownNotTheBackTarget) {
    const std::vector<std::string> all{"1", "2", "3", "4", "5", "6"};
    // Held at 3 while skinDown runs from 0 to 7. A presenter that followed SKIN would show image 3
    // every time and fail on the other values.
    SelectMod::SKIN = 3;
    for (std::int32_t skin = 0; skin <= 7; ++skin) {
        SCOPED_TRACE(skin);
        SelectMod::skinDown = skin;
        activate("Canvas/Skin");
        // Skins 1 to 6 each show the image of the same number and no other. 0 and 7 lie on either
        // side of that range and show none; a seventh skin is shown only when the table has one,
        // as in the next test.
        const std::vector<std::string> expected =
            skin >= 1 && skin <= 6 ? std::vector<std::string>{std::to_string(skin)} : std::vector<std::string>{};
        EXPECT_THAT(visible_children("Canvas/Skin", all), ElementsAreArray(expected));
    }
}

// A skin the table adds beyond the scene's six images is shown in the first
// one, by its own picture; the first skin shown afterwards shows its own again.
TEST(Details, EverySkinOfTheTableShowsItsOwnPicture) {
    hosts::HeadlessHost host;
    // A copy of the sixth skin with a title, file and pictures of its own, so that nothing it
    // shows can be mistaken for the sixth's.
    auto extra = host.catalogue.skins.at(5);
    extra.title = "skin_lantern_keeper";
    extra.file = "emberleaf_skin7.png";
    // Front, then back. The skin screen is expected to show the first of the two, as it does for
    // the other skins below.
    extra.pictures = {"images/skins/emberleaf_skin7_front.png", "images/skins/emberleaf_skin7_back.png"};
    host.catalogue.skins.push_back(extra);
    // skinDown counts from 1 like MOD, so the last entry's number is the table's size.
    const int extra_number = static_cast<int>(host.catalogue.skins.size());
    host.load_scene_json(kScene);
    const std::vector<std::string> all{"1", "2", "3", "4", "5", "6"};
    struct Case {
        int skin;
        std::string shown;
        std::string picture;
    };
    // Skin 1 comes both first and last, because the extra skin is shown in its image: the last
    // case fails if the lantern picture stays there. Skin 4, in between, has an image of its own
    // and must not be affected by the borrowing.
    const Case cases[] = {
        {1, "1", host.catalogue.skins.at(0).pictures.at(0)},
        {extra_number, "1", "images/skins/emberleaf_skin7_front.png"},
        {4, "4", host.catalogue.skins.at(3).pictures.at(0)},
        {1, "1", host.catalogue.skins.at(0).pictures.at(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skin);
        SelectMod::skinDown = c.skin;
        host.node("Canvas/Skin").hide();
        host.node("Canvas/Skin").show();
        host.frame();
        std::vector<std::string> shown;
        for (const auto& name : all)
            if (host.visible("Canvas/Skin/" + name)) shown.push_back(name);
        // Exactly one image may be visible, so an image still open from the case before fails
        // here.
        EXPECT_THAT(shown, ElementsAre(c.shown));
        EXPECT_EQ(host.node("Canvas/Skin/" + c.shown).image->picture, c.picture);
    }
}

TEST_F(DetailsTest, SelectionChangedWhileShownAppearsAtTheNextActivation) {
    activate("Canvas/Skin");
    // Set while the screen is open. The image shown must stay the first until activate() hides and
    // shows the screen, which is when the new number is taken up and the old image goes away.
    SelectMod::skinDown = 5;
    EXPECT_TRUE(host.visible("Canvas/Skin/1"));
    activate("Canvas/Skin");
    EXPECT_TRUE(host.visible("Canvas/Skin/5"));
    EXPECT_FALSE(host.visible("Canvas/Skin/1"));
}

TEST_F(DetailsTest, SetAbout2AndSetAbout3LeaveTheirLabelAlone) {
    // Plain is active from the start, so its two components run without activate(). Both have the
    // label's own object as their `AboutMode`, and letting time pass gives them the chance to
    // write to it; the scene's text must still be there.
    host.advance(1.0);
    EXPECT_EQ(text("Canvas/Plain"), "as the scene says");
}

}  // namespace
