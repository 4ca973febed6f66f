// Theme colours, add-on titles and the image scroller.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "catalogue/SelectMod.hpp"
#include "catalogue/vorkelmodsstudioemberleaf.hpp"
#include "hosts/headless/headless_host.hpp"
#include "platform/services.hpp"
#include "runtime/scene_loader.hpp"
#include "runtime/services_scope.hpp"

namespace {

using C = vorkelmodsstudioemberleaf;
using platform::Color;
using Tallowick::Ads::SelectMod;

// The host's app services, except that the colour texts in `broken` do not
// parse.
class BrokenColours final : public platform::App {
public:
    // The wrapper keeps only a reference to `inner`, so the wrapped App must outlive it. The set
    // of colour texts is taken by value and owned here.
    BrokenColours(platform::App& inner, std::set<std::string> broken) : inner_(inner), broken_(std::move(broken)) {}
    std::string system_language() override { return inner_.system_language(); }
    std::string text(std::string_view language, std::string_view key) override { return inner_.text(language, key); }
    bool has_text_table(std::string_view language) override { return inner_.has_text_table(language); }
    std::vector<std::string> text_table_languages() override { return inner_.text_table_languages(); }
    void set_app_language(std::string_view language) override { inner_.set_app_language(language); }
    std::string app_identifier() override { return inner_.app_identifier(); }
    platform::PlatformKind platform_kind() override { return inner_.platform_kind(); }
    void open_url(std::string_view url) override { inner_.open_url(url); }
    void quit() override { inner_.quit(); }
    void load_scene(int build_index) override { inner_.load_scene(build_index); }
    bool back_key_down() override { return inner_.back_key_down(); }
    bool primary_button_down() override { return inner_.primary_button_down(); }
    // The lookup compares the whole text exactly, so a colour fails only when it is asked for with
    // the same spelling as in `broken_`. Anything else gets the inner App's answer, which may
    // itself be empty.
    std::optional<Color> parse_html_color(std::string_view text) override {
        if (broken_.contains(std::string(text))) return std::nullopt;
        return inner_.parse_html_color(text);
    }

private:
    platform::App& inner_;
    std::set<std::string> broken_;
};

// Builds a scene whose lists hold the awkward entries on purpose: null slots, B2 in both `buttons`
// and `buttonsText1`, T1 with a text and an image, and Bare with neither. Without `with_loading`
// only the field "Loading" is dropped. The object Canvas/Loading stays in the scene, so a test can
// still check that nothing touched it.
std::string colour_scene(bool with_loading) {
    return std::string(R"({"roots": [{"name": "Canvas", "children": [
        {"name": "Theme", "components": [{"type": "SetGameName", "fields": {)") +
           (with_loading ? R"("Loading": "Canvas/Loading",)" : "") + R"(
            "buttons": ["Canvas/B1", null, "Canvas/B2"],
            "buttonsText": ["Canvas/T1", null, "Canvas/T2"],
            "buttonsText1": ["Canvas/O1", "Canvas/B2", null, "Canvas/Bare"]}}]},
        {"name": "Loading", "image": {"color": "#ffffff"}},
        {"name": "B1", "image": {"color": "#ffffff"}},
        {"name": "B2", "image": {"color": "#ffffff"}},
        {"name": "T1", "text": {"value": "Play", "color": "#000000"}, "image": {"color": "#ffffff"}},
        {"name": "T2", "text": {"value": "Back", "color": "#000000"}},
        {"name": "Bare"},
        {"name": "O1", "image": {"color": "#ffffff"}}
    ]}]})";
}

class ThemeTest : public testing::Test {
protected:
    // The result of the lookup is dereferenced unchecked, so this helper is only for objects that
    // have an image, and the next one only for those that have a text.
    Color image(const std::string& name) const { return host.node("Canvas/" + name).find_image()->color(); }
    Color text(const std::string& name) const { return host.node("Canvas/" + name).find_text()->color(); }
    // Asks the host's own engine rather than the wrapper used in `load`, so an expected colour can
    // be worked out even in a test that makes that same text fail. The text has to parse, because
    // the optional is dereferenced directly.
    Color parsed(std::string_view text) { return *host.engine().parse_html_color(text); }

    // Loads the scene while the given colour texts fail to parse.
    void load(std::set<std::string> broken, bool with_loading = true) {
        // Declared before the scope that uses it, so it is destroyed after it; the services hold a
        // bare pointer to this local.
        BrokenColours app(host.engine(), std::move(broken));
        // Starts from a copy of the current services and replaces the App alone, so the scene
        // loads with everything else the host provides.
        platform::Services services = platform::services();
        services.app = &app;
        const runtime::ServicesScope scope(services);
        // The wrapper is gone once `load` returns, so the colours have to be asked for during this
        // call for the failing texts to have an effect.
        host.load_scene_json(colour_scene(with_loading));
    }

    hosts::HeadlessHost host;
    const Color white{1.0F, 1.0F, 1.0F, 1.0F};
    const Color black{0.0F, 0.0F, 0.0F, 1.0F};
};

TEST_F(ThemeTest, CatalogueColoursAreTheThreeThemeColours) {
    // Channels are floats from 0 to 1, so they are scaled by 255 to compare them with the usual
    // byte values: red 209, green 72, blue 38, with full alpha.
    const Color title = parsed(C::ButtonTitleColor);
    EXPECT_FLOAT_EQ(title.r * 255.0F, 209.0F);
    EXPECT_FLOAT_EQ(title.g * 255.0F, 72.0F);
    EXPECT_FLOAT_EQ(title.b * 255.0F, 38.0F);
    EXPECT_FLOAT_EQ(title.a, 1.0F);
    EXPECT_EQ(parsed(C::LoadingBar), parsed("#EB7760"));
    EXPECT_EQ(parsed(C::LoadingBack), parsed("#9e0808ff"));
}

TEST_F(ThemeTest, EveryStepColoursItsElements) {
    // An empty set means that no colour text is made to fail, so this is the plain run in which
    // the bar, back and title colours are all applied.
    load({});
    EXPECT_EQ(text("T1"), parsed(C::ButtonTitleColor));
    EXPECT_EQ(image("T1"), white);  // a title with a text element keeps its image
    EXPECT_EQ(text("T2"), parsed(C::ButtonTitleColor));
    EXPECT_EQ(image("B1"), parsed(C::LoadingBar));
    EXPECT_EQ(image("Loading"), parsed(C::LoadingBack));
    EXPECT_EQ(image("O1"), parsed(C::LoadingBack));
    // Reached by the bar step and by the last step: the last one wins.
    EXPECT_EQ(image("B2"), parsed(C::LoadingBack));
}

TEST_F(ThemeTest, ColourThatDoesNotParseLeavesOutItsOwnStepsOnly) {
    // The back colour serves two steps, the Loading image and the `buttonsText1` list, so both
    // must be skipped while the title and bar steps go on.
    load({std::string(C::LoadingBack)});
    EXPECT_EQ(image("Loading"), white);
    EXPECT_EQ(image("O1"), white);
    // B2 normally ends with the back colour because the last step overwrites it. With that step
    // left out, the bar colour from `buttons` stays visible.
    EXPECT_EQ(image("B2"), parsed(C::LoadingBar));
    EXPECT_EQ(text("T1"), parsed(C::ButtonTitleColor));
}

TEST_F(ThemeTest, TitleColourThatDoesNotParseLeavesTheTitlesAlone) {
    load({std::string(C::ButtonTitleColor)});
    // Black is the colour the scene gives both texts, so seeing it here means that the title step
    // wrote nothing, rather than some fallback colour.
    EXPECT_EQ(text("T1"), black);
    EXPECT_EQ(text("T2"), black);
    EXPECT_EQ(image("B1"), parsed(C::LoadingBar));
    EXPECT_EQ(image("Loading"), parsed(C::LoadingBack));
}

TEST_F(ThemeTest, WithoutLoadingTheLastStepStillRuns) {
    // The object named Loading still exists but no field points to it, so it keeps the scene's
    // white. O1 shows that the missing reference does not stop the later step, which uses the same
    // colour.
    load({}, false);
    EXPECT_EQ(image("Loading"), white);
    EXPECT_EQ(image("O1"), parsed(C::LoadingBack));
}

TEST_F(ThemeTest, ButtonTitlesMustBeTextElements) {
    // A title list entry that names an object without a text is a fault of
    // the scene, not a picture to be tinted with the title colour.
    EXPECT_THROW(host.load_scene_json(R"({"roots": [{"name": "Canvas", "children": [
        {"name": "Theme", "components": [{"type": "SetGameName", "fields": {"buttonsText": ["Canvas/Picture"]}}]},
        {"name": "Picture", "image": {"color": "#ffffff"}}]}]})"),
                 runtime::SceneError);
}

TEST_F(ThemeTest, EmptyListsDoNothing) {
    host.load_scene_json(R"({"roots": [{"name": "Canvas", "children": [
        {"name": "Theme", "components": [{"type": "SetGameName",
            "fields": {"buttons": [], "buttonsText": [], "buttonsText1": []}}]}]}]})");
    // Lets time pass after the load before reading the log, so an error logged in that time counts
    // as well as one logged while loading.
    host.advance(0.1);
    EXPECT_TRUE(host.log.texts(platform::LogLevel::Error).empty());
}

// ---- titles -----------------------------------------------------------------

constexpr const char* kTitleScene = R"({"roots": [{"name": "Canvas", "children": [
    {"name": "Select", "components": [{"type": "SetSelectModName",
        "fields": {"Name1": "Canvas/Select/1", "Name2": "Canvas/Select/2", "Name3": "Canvas/Select/3"}}],
     "children": [{"name": "1", "text": {"value": "?"}}, {"name": "2", "text": {"value": "?"}},
                  {"name": "3", "text": {"value": "?"}}]},
    {"name": "Splash", "active": false, "components": [{"type": "SetSplashName", "fields": {"Name": "Canvas/Splash/Name"}}],
     "children": [{"name": "Name", "text": {"value": "scene name"}}]}
]}]})";

TEST(Titles, SelectionScreenShowsTheEnglishTitlesOnARussianDevice) {
    hosts::HeadlessHost host;
    host.system.language = "ru";
    host.load_scene_json(kTitleScene);
    // The scene starts with "?" in the three texts, so a match proves that the component wrote the
    // title and did not find it there.
    EXPECT_EQ(host.node("Canvas/Select/1").find_text()->text(), C::ModName1EN);
    EXPECT_EQ(host.node("Canvas/Select/2").find_text()->text(), C::ModName2EN);
    EXPECT_EQ(host.node("Canvas/Select/3").find_text()->text(), C::ModName3EN);
}

TEST(Titles, SplashNameFollowsModAtEveryActivation) {
    hosts::HeadlessHost host;
    host.system.language = "ar";
    host.load_scene_json(kTitleScene);
    struct Case {
        std::int32_t mod;
        std::string_view name;
    };
    // A number past the table leaves whatever the previous activation wrote.
    const std::int32_t past = C::addon_count() + 1;
    // The order matters. The past-the-end number comes right after 3, so it must still show the
    // third title, and 2 then shows that a valid number writes again.
    for (const Case c : {Case{1, C::ModName1EN}, Case{3, C::ModName3EN}, Case{past, C::ModName3EN}, Case{2, C::ModName2EN}}) {
        SCOPED_TRACE(c.mod);
        // `MOD` is static and so shared by the tests in this program. It is set before the object
        // is shown, because the name is chosen on activation.
        SelectMod::MOD = c.mod;
        // Hiding first makes the following `show` a real change from inactive to active in every
        // round; without it the second round would find the object already shown.
        host.node("Canvas/Splash").hide();
        host.node("Canvas/Splash").show();
        EXPECT_EQ(host.node("Canvas/Splash/Name").find_text()->text(), c.name);
    }
}

TEST(Titles, SplashNameOutsideTheThreeAddOnsKeepsTheScenesText) {
    hosts::HeadlessHost host;
    host.load_scene_json(kTitleScene);
    // Same number past the table as above, but on a fresh host where no activation has written a
    // title yet, so the text from the scene is what remains.
    SelectMod::MOD = C::addon_count() + 1;
    host.node("Canvas/Splash").show();
    EXPECT_EQ(host.node("Canvas/Splash/Name").find_text()->text(), "scene name");
}

// ---- image scroller ---------------------------------------------------------

class ScrollTest : public testing::Test {
protected:
    void SetUp() override {
        host.load_scene_json(R"({"roots": [{"name": "Canvas", "children": [
            {"name": "Area", "components": [{"type": "ScrollImage", "fields": {"image": "Canvas/Picture", "text": "Canvas/Caption"}}]},
            {"name": "Picture", "rect": {"x": 0, "y": 0, "w": 600, "h": 900}, "image": {}},
            {"name": "Caption", "rect": {"x": 0, "y": 0, "w": 600, "h": 100}, "image": {}}
        ]}]})");
    }

    // The two x values are different and not zero, so a step that reset or changed the horizontal
    // position would show up in a comparison.
    void place(float picture_y, float caption_y) {
        image("Picture")->set_local_position({12.0F, picture_y, 0.0F});
        image("Caption")->set_local_position({-4.0F, caption_y, 0.0F});
    }

    platform::ImageView* image(const std::string& name) { return host.node("Canvas/" + name).find_image(); }
    float y(const std::string& name) { return image(name)->local_position().y; }

    hosts::HeadlessHost host;
};

// The last two arguments of `drag` are the movement of an event and the number of events. Two
// events of 1 and one of 250 make three steps: the picture goes 3 x 7 = 21 up from 0, and the
// caption 3 x 20 = 60 up from 100.
TEST_F(ScrollTest, EachDragEventIsOneStepWhateverItsLength) {
    place(0.0F, 100.0F);
    host.drag("Canvas/Area", 1.0F, 2);
    host.drag("Canvas/Area", 250.0F, 1);
    EXPECT_FLOAT_EQ(y("Picture"), 21.0F);
    EXPECT_FLOAT_EQ(y("Caption"), 160.0F);
    // Only the vertical component moves.
    EXPECT_EQ(image("Picture")->local_position(), (platform::Vector3{12.0F, 21.0F, 0.0F}));
    EXPECT_EQ(image("Caption")->local_position().x, -4.0F);
}

TEST_F(ScrollTest, UpperBoundIsTestedBeforeTheStep) {
    // 299 is still below the bound, so a full step is taken and ends beyond it at 306. After that,
    // three more upward events move neither image: the picture's position holds the caption back
    // too.
    place(299.0F, 0.0F);
    host.drag("Canvas/Area", 5.0F, 1);
    EXPECT_FLOAT_EQ(y("Picture"), 306.0F);
    EXPECT_FLOAT_EQ(y("Caption"), 20.0F);
    host.drag("Canvas/Area", 5.0F, 3);
    EXPECT_FLOAT_EQ(y("Picture"), 306.0F);
    EXPECT_FLOAT_EQ(y("Caption"), 20.0F);

    // Exactly 300 already counts as the bound, so the upward step is refused. A downward one gives
    // 300 - 7 = 293.
    place(300.0F, 0.0F);
    host.drag("Canvas/Area", 5.0F, 1);
    EXPECT_FLOAT_EQ(y("Picture"), 300.0F);
    host.drag("Canvas/Area", -5.0F, 1);  // down is still open
    EXPECT_FLOAT_EQ(y("Picture"), 293.0F);
}

TEST_F(ScrollTest, LowerBoundIsTestedBeforeTheStep) {
    // The mirror case: -249 still allows a step to -256, where further downward steps are refused.
    // The test therefore fixes the lower bound only to somewhere between these two positions.
    place(-249.0F, 0.0F);
    host.drag("Canvas/Area", -5.0F, 1);
    EXPECT_FLOAT_EQ(y("Picture"), -256.0F);
    EXPECT_FLOAT_EQ(y("Caption"), -20.0F);
    host.drag("Canvas/Area", -5.0F, 2);
    EXPECT_FLOAT_EQ(y("Picture"), -256.0F);
    host.drag("Canvas/Area", 5.0F, 1);  // up is still open
    EXPECT_FLOAT_EQ(y("Picture"), -249.0F);
}

TEST_F(ScrollTest, MovementWithNoVerticalPartCountsAsDownward) {
    place(0.0F, 0.0F);
    // One event with a movement of 0 gives a full step down, 7 for the picture and 20 for the
    // caption, so only a movement above zero can count as upward.
    host.drag("Canvas/Area", 0.0F, 1);
    EXPECT_FLOAT_EQ(y("Picture"), -7.0F);
    EXPECT_FLOAT_EQ(y("Caption"), -20.0F);
}

TEST_F(ScrollTest, BeginningADragMovesNothing) {
    place(10.0F, 10.0F);
    // A count of 0 starts a drag without sending any drag event, which separates the effect of the
    // beginning from that of the steps.
    host.drag("Canvas/Area", 5.0F, 0);
    EXPECT_FLOAT_EQ(y("Picture"), 10.0F);
    EXPECT_FLOAT_EQ(y("Caption"), 10.0F);
}

}  // namespace
