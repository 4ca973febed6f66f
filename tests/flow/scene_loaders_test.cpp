// Scene loaders: the install progress screens, load_notad and the splash chain.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/vorkelmodsstudioemberleaf.hpp"
#include "flow/BuildIndex.hpp"
#include "flow/LoadFileProgress.hpp"
#include "flow/Splash.hpp"
#include "hosts/headless/headless_host.hpp"
#include "runtime/services_scope.hpp"
#include "support/languages.hpp"

namespace {

// Every scene index the loaders ask for, each a file whose root names it.
class SceneLoaderTest : public testing::Test {
protected:
    // Gives each index a file of its own with a single root named after it: index 7 gets
    // scene7.json with the root "Scene7". A test can then tell which index was loaded from the
    // root alone.
    void SetUp() override {
        folder = host.files.root / "scenes";
        std::filesystem::create_directories(folder);
        runtime::BuildList list;
        for (const BuildScene& scene : build_scene::loaded_by_code(host.catalogue)) {
            const int index = scene.index;
            const std::string file = "scene" + std::to_string(index) + ".json";
            write(file, R"({"roots": [{"name": "Scene)" + std::to_string(index) + R"("}]})");
            list[index] = file;
        }
        host.set_build_list(list, folder.string());
    }

    // The temporary stream closes at the end of the statement, so the file is complete before a
    // scene load reads it.
    void write(const std::string& file, const std::string& json) { std::ofstream(folder / file) << json; }

    // The build index of the scene on screen, or 0 for any other scene.
    int current_index() const {
        // Looks for each known root in turn. Tests read the 0 below as proof that no follow-up has
        // been loaded and their own scene is still up.
        for (const BuildScene& scene : build_scene::loaded_by_code(host.catalogue))
            if (host.find("Scene" + std::to_string(scene.index)) != nullptr) return scene.index;
        return 0;
    }

    hosts::HeadlessHost host;
    std::filesystem::path folder;
};

// ---- install progress screens -----------------------------------------------

struct Screen {
    // The component type put into the scene and also the trace label of a failing case.
    const char* type;
    int addon;  // whose ready page follows: its number, or 0 for the selected add-on's
    bool percent;  // has a percentage label
    bool prompt;   // shows the rating prompt at the end
    // Whether the finished label follows the device's language; otherwise it is the fixed
    // "INSTALL".
    bool localised;
};

// Some tests pick rows by position: 0 for the screen with the prompt and 2 for add-on 2's.
// Reordering the rows changes what those tests cover.
const Screen kScreens[] = {
    {"LoadFile", 0, true, true, true},
    {"LoadFileMC_1", 1, false, false, false},
    {"LoadFileMC_2", 2, true, false, true},
    {"LoadFileMC_3", 3, true, false, true},
};

// The build index the screen loads once its bar has run, as the catalogue
// table names it.
int follow_up(const Screen& s) {
    if (s.addon == 0) return build_scene::kSelectedAddonReady.index;
    // The lookup is dereferenced unchecked, so a row's add-on number must be one the catalogue
    // has.
    return vorkelmodsstudioemberleaf::addon(s.addon)->ready.index;
}

// Builds the scene around one component on Canvas/Progress. The Percent, Rat and Grey nodes are
// there for every screen, but only the fields the screen uses point at them, so a test can see
// that the others stay untouched. The 0.3 fill and "scene percent" are starting values that no
// step of the bar writes, which makes the first write visible.
std::string progress_scene(const Screen& s) {
    std::string fields = R"("loadingImage": "Canvas/Bar", "btnText": "Canvas/Button")";
    if (s.percent) fields += R"(, "loadingText": "Canvas/Percent")";
    if (s.prompt) fields += R"(, "Rat": "Canvas/Rat", "grey": "Canvas/Grey")";
    return std::string(R"({"roots": [{"name": "Canvas", "children": [
        {"name": "Progress", "components": [{"type": ")") +
           s.type + R"(", "fields": {)" + fields + R"(}}]},
        {"name": "Bar", "image": {"fill": 0.3}},
        {"name": "Percent", "text": {"value": "scene percent"}},
        {"name": "Rat", "active": false, "image": {}},
        {"name": "Grey", "active": false, "image": {}},
        {"name": "Button", "text": {"value": "Wait"},
         "button": [{"target": "Canvas/Progress", "component": ")" +
           s.type + R"(", "operation": "LoadingFile"}]}]}]})";
}

class ProgressTest : public SceneLoaderTest {
protected:
    void load(const Screen& s) { host.load_scene_json(progress_scene(s), s.type); }
    std::string text(const char* name) const { return host.node(std::string("Canvas/") + name).find_text()->text(); }
    float fill() const { return host.node("Canvas/Bar").find_image()->fill_amount(); }
};

// The bar takes a step of 0.01 every 0.05 s, so 100 steps fill it in 5.0 s. The advances below
// stop just before and exactly on the first and the last step.
TEST_F(ProgressTest, FirstPressRunsTheBarAndEveryLaterPressLoadsTheFollowUp) {
    for (const Screen& s : kScreens) {
        SCOPED_TRACE(s.type);
        load(s);
        host.press("Canvas/Button");
        EXPECT_EQ(current_index(), 0);

        // Nothing is reset before the first step.
        host.advance(0.04);
        EXPECT_FLOAT_EQ(fill(), 0.3F);
        EXPECT_EQ(text("Percent"), "scene percent");
        host.advance(0.01);
        EXPECT_FLOAT_EQ(fill(), 0.01F);
        EXPECT_EQ(text("Percent"), s.percent ? "1%" : "scene percent");

        // Now 4.99 s after the press, with the hundredth step still to come.
        host.advance(4.94);
        EXPECT_EQ(text("Button"), "Wait");
        EXPECT_FALSE(host.visible("Canvas/Rat"));
        host.advance(0.01);  // 5.0 s after the press
        EXPECT_EQ(text("Button"), s.localised ? "Install" : "INSTALL");
        EXPECT_EQ(text("Percent"), s.percent ? "100%" : "scene percent");
        // Adding 0.01F a hundred times gathers rounding error, so the full bar ends slightly below
        // 1.
        EXPECT_NEAR(fill(), 0.99999934F, 1e-7F);
        EXPECT_EQ(host.visible("Canvas/Rat"), s.prompt);
        EXPECT_EQ(host.visible("Canvas/Grey"), s.prompt);
        EXPECT_EQ(current_index(), 0);

        // From now on, in any instance, the press loads the follow-up at once.
        load(s);
        host.press("Canvas/Button");
        EXPECT_EQ(current_index(), follow_up(s));
    }
}

TEST(Progress, InstallLabelSpeaksTheDevicesLanguageExceptOnTheFirstAddOnsScreen) {
    const auto cases = test_support::by_device_language(&test_support::SpokenLanguage::install);
    for (const Screen& s : kScreens) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(s.type) + " " + c.language);
            // A new host for each pair of screen and language. The press has to start the bar
            // here, so the test relies on no readiness carried over from the pair before.
            hosts::HeadlessHost fresh;
            fresh.system.language = c.language;
            fresh.load_scene_json(progress_scene(s));
            fresh.press("Canvas/Button");
            fresh.advance(5.0);
            EXPECT_EQ(fresh.node("Canvas/Button").find_text()->text(), s.localised ? c.text : "INSTALL");
        }
    }
}

// Tries every ordered pair of screens: one runs its bar to the end, then each of the four is
// pressed once.
TEST_F(ProgressTest, EachClassHasItsOwnReadyFlag) {
    for (const Screen& ready : kScreens) {
        SCOPED_TRACE(std::string("ready: ") + ready.type);
        // Drops the readiness left by the previous pass; otherwise screens finished earlier would
        // load their follow-up where a new bar is expected.
        runtime::reset_process_state();
        load(ready);
        host.press("Canvas/Button");
        host.advance(5.0);

        for (const Screen& other : kScreens) {
            SCOPED_TRACE(other.type);
            load(other);
            host.press("Canvas/Button");
            if (&other == &ready) {
                EXPECT_EQ(current_index(), follow_up(other));
                continue;
            }
            host.advance(0.1);
            EXPECT_EQ(current_index(), 0);
            // Two steps in 0.1 s, 0.01 + 0.01, show that the press started a bar from the
            // beginning.
            EXPECT_FLOAT_EQ(fill(), 0.02F);
        }
    }
}

// The rating prompt comes up by itself once per run; a screen that shows no
// prompt must not use that once up.
TEST_F(ProgressTest, ScreensWithoutThePromptLeaveItToTheOneThatShowsIt) {
    // The first pass finishes every screen without a prompt, and only then does the second run the
    // one with it. The order matters: had an earlier screen used up the single showing, the prompt
    // would stay hidden below.
    for (const Screen& s : kScreens) {
        if (s.prompt) continue;
        load(s);
        host.press("Canvas/Button");
        host.advance(5.0);
    }
    for (const Screen& s : kScreens) {
        if (!s.prompt) continue;
        SCOPED_TRACE(s.type);
        load(s);
        host.press("Canvas/Button");
        host.advance(5.0);
        EXPECT_TRUE(host.visible("Canvas/Rat"));
        EXPECT_TRUE(host.visible("Canvas/Grey"));
    }
}

TEST_F(ProgressTest, PressDuringTheBarStartsASecondIndependentRun) {
    load(kScreens[0]);
    host.press("Canvas/Button");
    host.advance(1.0);
    host.press("Canvas/Button");  // not ready yet: a second bar, not the follow-up scene
    EXPECT_EQ(current_index(), 0);

    host.advance(4.0);  // the first run ends 5.0 s after its press
    EXPECT_EQ(text("Button"), "Install");
    // The second run is 4.0 s old here, so its 80 steps put the bar near 0.8 although the first
    // run has already finished.
    EXPECT_LT(fill(), 0.9F);  // the second run, with its own fill, stepped the bar last

    // The language changes between the two endings, so the new label can only come from the second
    // run, which reads the language when it ends.
    host.system.language = "es";
    host.advance(1.0);  // the second run ends too, and sets the label again
    EXPECT_EQ(text("Button"), "Instalar");
    EXPECT_EQ(text("Percent"), "100%");
    EXPECT_EQ(current_index(), 0);
}

TEST_F(ProgressTest, LeavingTheSceneDuringTheBarLeavesTheInstallUnready) {
    load(kScreens[2]);
    host.press("Canvas/Button");
    host.advance(2.0);
    // Replaces the scene 2.0 s into the run. The 5.0 s that follow exceed the 3.0 s it had left,
    // so a run that survived the change would have altered the label.
    load(kScreens[2]);
    host.advance(5.0);
    EXPECT_EQ(text("Button"), "Wait");

    // With the install unready, this press starts a bar and stays on the scene.
    host.press("Canvas/Button");
    EXPECT_EQ(current_index(), 0);
}

// Repeats the bar's own float additions instead of computing step / 100, so the label is checked
// on values that carry rounding error. The last is just under 1 and must still read "100%", which
// cutting off the fraction would turn into 99%.
TEST(PercentLabel, HundredFloatStepsReadOneToAHundredPercent) {
    float fill = 0.01F;
    int steps = 0;
    while (true) {
        ++steps;
        EXPECT_EQ(percent_label(fill), std::to_string(steps) + "%") << "fill " << fill;
        fill += 0.01F;
        if (fill >= 1.0F) break;
    }
    EXPECT_EQ(steps, 100);
}

TEST(PercentLabel, RoundsHalfAwayFromZero) {
    // 0.125 is exact in binary, so this is a true tie at 12.5; rounding halves to even would give
    // 12.
    EXPECT_EQ(percent_label(0.125F), "13%");
    EXPECT_EQ(percent_label(0.124F), "12%");
    EXPECT_EQ(percent_label(0.0F), "0%");
}

// ---- load_notad -------------------------------------------------------------

TEST_F(SceneLoaderTest, LoadNotadLoadsTheIndexItIsGivenOrQuits) {
    host.load_scene_json(R"({"roots": [{"name": "Canvas", "children": [
        {"name": "Nav", "components": [{"type": "load_notad"}]},
        {"name": "Go", "button": [{"target": "Canvas/Nav", "component": "load_notad", "operation": "LoadScene", "arg": 16}]},
        {"name": "Quit", "button": [{"target": "Canvas/Nav", "component": "load_notad", "operation": "Exit"}]}]}]})");
    // Quitting comes first because the headless host only counts the call, which leaves the scene
    // up for the second press.
    host.press("Canvas/Quit");
    EXPECT_EQ(host.system.quit_calls, 1);
    host.press("Canvas/Go");
    // The button's argument has to be an index the fixture wrote a file for, or current_index()
    // could not report it.
    EXPECT_EQ(current_index(), 16);
}

// ---- splash chain -----------------------------------------------------------

class SplashTest : public SceneLoaderTest {
protected:
    // The base set-up must run first: it creates the folder and a plain scene1.json, which is then
    // overwritten with one that carries Splash1. The root keeps the name "Scene1", so
    // current_index() still recognises it.
    void SetUp() override {
        SceneLoaderTest::SetUp();
        write("splash.json", R"({"roots": [{"name": "SplashScene", "components": [{"type": "Splash"}]}]})");
        write("scene1.json", R"({"roots": [{"name": "Scene1", "components": [{"type": "Splash1"}]}]})");
    }
    void load(const std::string& file) { host.load_scene_file((folder / file).string()); }
};

// Each splash waits 5.0 s from the start of its own scene, and index 1 loads a scene that holds
// the second splash, so the chain takes 10 s in all.
TEST_F(SplashTest, ChainLoadsSceneOneAfterFiveSecondsThenSceneTwo) {
    load("splash.json");
    host.advance(4.99);
    EXPECT_NE(host.find("SplashScene"), nullptr);
    host.advance(0.01);
    EXPECT_EQ(current_index(), 1);
    EXPECT_EQ(Splash::SceneNumber, 1);
    host.advance(5.0);
    EXPECT_EQ(current_index(), 2);
    EXPECT_EQ(Splash1::SceneNumber1, 2);
}

TEST_F(SplashTest, EachSplashRunsOncePerProcess) {
    load("splash.json");
    host.advance(10.0);
    ASSERT_EQ(current_index(), 2);

    load("splash.json");
    // Longer than the 5.0 s wait, so a splash that ran a second time would have left its scene by
    // now. The same holds for the second splash below.
    host.advance(6.0);
    EXPECT_NE(host.find("SplashScene"), nullptr);
    load("scene1.json");
    host.advance(6.0);
    EXPECT_EQ(current_index(), 1);
}

TEST_F(SplashTest, LeavingTheSceneEarlyCancelsTheSplashUntilItsSceneStartsAgain) {
    load("splash.json");
    host.advance(2.0);
    // Leaves at 2.0 s; the next 5.0 s pass the moment the splash was due. SceneNumber still being
    // 0 shows that it never fired, which is why a later visit runs the full wait again.
    load("scene2.json");
    host.advance(5.0);
    EXPECT_EQ(current_index(), 2);
    EXPECT_EQ(Splash::SceneNumber, 0);

    load("splash.json");
    host.advance(5.0);
    EXPECT_EQ(current_index(), 1);
}

}  // namespace

namespace {

// The install screen of any add-on by its number: it loads that add-on's
// ready page as the table names it, and the bar of one add-on having run
// leaves another's to run its own.
TEST_F(ProgressTest, AnyAddOnsInstallScreenFollowsItsReadyPageAndRunsItsOwnBar) {
    // Puts the add-on number in as the first entry of the component's fields. progress_scene()
    // does not read the row's own `addon`, so the number reaches the component through this JSON
    // alone.
    const auto scene = [](int addon) {
        std::string text = progress_scene({"LoadFileMC", 0, true, false, true});
        const std::string fields = R"("fields": {)";
        return text.insert(text.find(fields) + fields.size(), R"("addon": )" + std::to_string(addon) + ", ");
    };
    host.load_scene_json(scene(2), "any-2");
    host.press("Canvas/Button");
    host.advance(5.0);
    EXPECT_EQ(text("Button"), "Install");
    host.load_scene_json(scene(2), "any-2");
    host.press("Canvas/Button");
    EXPECT_EQ(current_index(), vorkelmodsstudioemberleaf::addon(2)->ready.index);

    // The component type is the same as for add-on 2, which is ready by now, so readiness has to
    // be kept per add-on number and not per class.
    host.load_scene_json(scene(3), "any-3");
    host.press("Canvas/Button");
    EXPECT_EQ(current_index(), 0) << "add-on 3's bar has not run";
    host.advance(5.0);
    // Pressed in the instance that ran the bar, with no reload in between: readiness counts there
    // as well.
    host.press("Canvas/Button");
    EXPECT_EQ(current_index(), vorkelmodsstudioemberleaf::addon(3)->ready.index);
}

}  // namespace
