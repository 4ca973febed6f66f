// The rating prompt, the share action and the privacy-policy link.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/vorkelmodsstudioemberleaf.hpp"
#include "engagement/RatingPrompt.hpp"
#include "hosts/headless/headless_host.hpp"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// The five stars in order, then the two buttons. lit() reports in this order, so the expected
// lists must follow it, and prompt_scene relies on "market" being last.
const std::vector<std::string> kRow{"button11", "button22", "button33", "button44", "button55", "close", "market"};

// A star row of the given type, with every lit star and both buttons visible
// as the scene leaves them, and one button per handler.
std::string prompt_scene(const std::string& row_type, const std::vector<std::string>& handlers) {
    // Panel starts inactive, so a test that sees it visible knows something showed it. Both
    // closing components sit on the one Closer node, and only CloseRat is given the grey backdrop.
    std::string s = R"({"roots": [{"name": "Canvas", "children": [
        {"name": "Prompt", "components": [{"type": "Rat", "fields": {"rat": "Canvas/Panel"}}]},
        {"name": "Grey", "image": {}},
        {"name": "Panel", "active": false, "image": {}},
        {"name": "Closer", "components": [{"type": "CloseRat", "fields": {"rat": "Canvas/Panel", "grey": "Canvas/Grey"}},
                                          {"type": "CloseRatImage", "fields": {"rat": "Canvas/Panel"}}]},
        {"name": "Row", "components": [{"type": ")" + row_type + R"(", "fields": {)";
    // The fields button1 to button5 point at the separate nodes press1 to press5, while button11
    // to button55 point at nodes of their own name. lit() looks at the second group alone.
    for (int k = 1; k <= 5; ++k) s += "\"button" + std::to_string(k) + "\": \"Canvas/Row/press" + std::to_string(k) + "\", ";
    // JSON allows no comma after the last field, so "market" goes without one. Reordering kRow
    // would break the scene text.
    for (const auto& name : kRow) s += "\"" + name + "\": \"Canvas/Row/" + name + "\"" + (name == "market" ? "" : ", ");
    s += "}}], \"children\": [";
    for (int k = 1; k <= 5; ++k) s += R"({"name": "press)" + std::to_string(k) + R"("}, )";
    for (const auto& name : kRow) s += R"({"name": ")" + name + R"("}, )";
    // Each handler becomes a node of the same name whose button calls that operation on the row
    // component, so pressing "Canvas/Row/Close2" runs Close2. With an empty list the row has no
    // such buttons.
    for (const auto& handler : handlers)
        s += R"({"name": ")" + handler + R"(", "button": [{"target": "Canvas/Row", "component": ")" + row_type +
             R"(", "operation": ")" + handler + R"("}]}, )";
    // Every child written above ends in a comma, and this last node closes the list without one.
    s += R"({"name": "end"}]}]}]})";
    return s;
}

class PromptTest : public testing::Test {
protected:
    // May be called again within a test: the scene is loaded into the same host, so whatever the
    // host keeps between scenes carries over.
    void load(const std::string& row_type, const std::vector<std::string>& handlers) {
        host.load_scene_json(prompt_scene(row_type, handlers));
    }
    std::vector<std::string> lit() const {
        std::vector<std::string> out;
        for (const auto& name : kRow)
            if (host.visible("Canvas/Row/" + name)) out.push_back(name);
        return out;
    }
    hosts::HeadlessHost host;
};

TEST_F(PromptTest, PanelAppearsHalfASecondAfterTheStart) {
    load("starsactive", {});
    // The two steps bracket the delay: still hidden at 0.49 s, shown once the total reaches 0.5 s.
    host.advance(0.49);
    EXPECT_FALSE(host.visible("Canvas/Panel"));
    host.advance(0.01);
    EXPECT_TRUE(host.visible("Canvas/Panel"));
}

TEST_F(PromptTest, StarsStartsWithNothingLitAndNeverPutsAStarOut) {
    load("Stars", {"Close1", "Close2", "Close3", "Market1", "Market2"});
    EXPECT_THAT(lit(), IsEmpty());

    // Close2 lights two stars and Market1 four, and whichever of "close" and "market" belongs to
    // the handler replaces the other.
    host.press("Canvas/Row/Close2");
    EXPECT_THAT(lit(), ElementsAre("button11", "button22", "close"));
    host.press("Canvas/Row/Market1");
    EXPECT_THAT(lit(), ElementsAre("button11", "button22", "button33", "button44", "market"));
    host.press("Canvas/Row/Market2");
    // Five stars are lit by now, so Close1, which stands for one star, changes the button but
    // leaves all five on. Close3 then has nothing left to change.
    host.press("Canvas/Row/Close1");
    EXPECT_THAT(lit(), ElementsAre("button11", "button22", "button33", "button44", "button55", "close"));
    host.press("Canvas/Row/Close3");
    EXPECT_THAT(lit(), ElementsAre("button11", "button22", "button33", "button44", "button55", "close"));
}

TEST_F(PromptTest, StarsactiveLightsExactlyTheChosenStars) {
    load("starsactive", {"Close11", "Close22", "Close33", "Market11", "Market22"});
    // No start step: the row is as the scene left it.
    EXPECT_THAT(lit(), ElementsAreArray(kRow));

    struct Case {
        const char* handler;
        std::vector<std::string> lit;
    };
    // The presses share one scene, so each case starts from the row the last one left. The star
    // counts run 5, 1, 4, 3, 2, which makes handlers put stars out as well as light them; in
    // rising order a handler that just adds stars would go unnoticed after the first press.
    const Case cases[] = {
        {"Market22", {"button11", "button22", "button33", "button44", "button55", "market"}},
        {"Close11", {"button11", "close"}},
        {"Market11", {"button11", "button22", "button33", "button44", "market"}},
        {"Close33", {"button11", "button22", "button33", "close"}},
        {"Close22", {"button11", "button22", "close"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handler);
        host.press(std::string("Canvas/Row/") + c.handler);
        EXPECT_THAT(lit(), ElementsAreArray(c.lit));
    }
}

TEST_F(PromptTest, StorePageOpensAndThePromptStays) {
    load("starsactive", {});
    // Brings the panel up first; otherwise the final check could not show that opening the store
    // page leaves it in place.
    host.advance(0.5);
    host.component<CloseRat>("Canvas/Closer")->Open();
    host.component<CloseRatImage>("Canvas/Closer")->Open();
    EXPECT_THAT(host.system.opened_urls, ElementsAre("market://details?id=com.vorkelmods.emberleaf",
                                                     "market://details?id=com.vorkelmods.emberleaf"));
    EXPECT_TRUE(host.visible("Canvas/Panel"));
}

TEST_F(PromptTest, StoreLinkIsThePrefixAndTheAppIdentifierAlone) {
    // Set before the scene loads, so the identifier is in place whether it is read at loading or
    // at opening.
    host.system.app_id = "org.example.other";
    load("starsactive", {});
    host.component<CloseRat>("Canvas/Closer")->Open();
    EXPECT_THAT(host.system.opened_urls, ElementsAre("market://details?id=org.example.other"));
}

TEST_F(PromptTest, ClosingHidesThePanelAndForCloseRatTheBackdrop) {
    load("starsactive", {});
    host.advance(0.5);
    // CloseRatImage goes first, while the backdrop is still visible, to prove that it leaves Grey
    // alone.
    host.component<CloseRatImage>("Canvas/Closer")->CloseRate();
    EXPECT_FALSE(host.visible("Canvas/Panel"));
    EXPECT_TRUE(host.visible("Canvas/Grey"));

    // The panel is already hidden by the previous close, so it is shown again to give CloseRat
    // something to hide.
    host.node("Canvas/Panel").show();
    host.component<CloseRat>("Canvas/Closer")->CloseRate();
    EXPECT_FALSE(host.visible("Canvas/Panel"));
    EXPECT_FALSE(host.visible("Canvas/Grey"));
}

// Once a run it comes up by itself; after that only when the user asks.
TEST_F(PromptTest, PromptComesUpByItselfOncePerRunAndAgainWhenAskedFor) {
    load("starsactive", {});
    host.advance(0.5);
    // Without this first appearance the later check for a hidden panel would prove nothing.
    ASSERT_TRUE(host.visible("Canvas/Panel"));
    host.component<CloseRat>("Canvas/Closer")->CloseRate();
    load("starsactive", {});
    // Four times the usual delay, so a panel that came up merely late would be caught too.
    // startRate is then checked without advancing the clock, so it has to show the panel at once.
    host.advance(2.0);
    EXPECT_FALSE(host.visible("Canvas/Panel"));
    host.component<Rat>("Canvas/Prompt")->startRate();
    EXPECT_TRUE(host.visible("Canvas/Panel"));
}

// ---- share and policy -------------------------------------------------------

constexpr const char* kLinksScene = R"({"roots": [{"name": "Canvas", "children": [
    {"name": "Links", "components": [{"type": "Share"}, {"type": "OpenPolicy"}]},
    {"name": "ShareButton", "button": [{"target": "Canvas/Links", "component": "Share", "operation": "OnShareClicked"}]},
    {"name": "PolicyButton", "button": [{"target": "Canvas/Links", "component": "OpenPolicy", "operation": "Click"}]}
]}]})";

TEST(Share, SendsTheStoreLinkAsPlainTextThroughTheChooser) {
    // The text and the chooser's title are expected to be the same in all three languages. Each
    // pass builds its own host, which keeps the count of started intents at one.
    for (const char* language : {"en", "ru", "ar"}) {
        SCOPED_TRACE(language);
        hosts::HeadlessHost host;
        host.system.language = language;
        host.load_scene_json(kLinksScene);
        host.press("Canvas/ShareButton");

        // Stops the test here if nothing was started, because the next line indexes the first
        // entry.
        ASSERT_EQ(host.java.started.size(), 1U);
        const auto& sent = host.java.started[0];
        EXPECT_EQ(sent.action, "android.intent.action.SEND");
        EXPECT_EQ(sent.text, "market://details?id=com.vorkelmods.emberleaf");
        EXPECT_EQ(sent.type, "text/plain");
        EXPECT_EQ(sent.title, "Share");
        EXPECT_EQ(host.java.live_refs(), 0);
    }
}

TEST(Share, BuildsTheIntentStepByStepBeforeReadingTheActivity) {
    hosts::HeadlessHost host;
    host.load_scene_json(kLinksScene);
    host.press("Canvas/ShareButton");

    std::vector<std::string> steps;
    for (const auto& call : host.java.calls) {
        // Releases are left out so the expected list fixes the order of building, not the moment
        // each reference is dropped.
        if (call.method == "release") continue;
        std::string step = call.method;
        // Lookups share a method name, so the class or field is added to tell them apart:
        // "get_static_field ACTION_SEND" against "get_static_field EXTRA_TEXT".
        if (call.method == "find_class" || call.method == "get_static_field")
            step += " " + (call.method == "find_class" ? call.target : call.args.at(0));
        steps.push_back(step);
    }
    // Both classes are looked up before the intent exists, and the activity is read after setType,
    // just before the chooser that is started from it.
    EXPECT_THAT(steps, ElementsAre("find_class android.content.Intent", "find_class " +
                                                                            std::string(platform::kPlayerClassName),
                                   "new", "get_static_field ACTION_SEND", "setAction", "get_static_field EXTRA_TEXT",
                                   "putExtra", "setType",
                                   "get_static_field " + std::string(platform::kCurrentActivityField),
                                   "createChooser", "startActivity"));
}

TEST(Share, FailingStepSkipsTheRestAndLeavesNoReferenceBehind) {
    // The failures range from creating the intent to starting the chooser, so cleanup is checked
    // with few and with many references held.
    for (const char* step : {"new", "putExtra", "setType", "createChooser", "startActivity", "currentActivity"}) {
        SCOPED_TRACE(step);
        hosts::HeadlessHost host;
        host.load_scene_json(kLinksScene);
        host.java.fail.insert(step);
        host.press("Canvas/ShareButton");

        EXPECT_THAT(host.java.started, IsEmpty());
        EXPECT_EQ(host.java.live_refs(), 0);
        // One failed press must log a single error, so the steps skipped after it may not report
        // errors of their own.
        EXPECT_EQ(host.log.texts(platform::LogLevel::Error).size(), 1U);

        // Nothing here takes the step out of fail, so this press counts on the host using up an
        // injected failure the first time.
        host.press("Canvas/ShareButton");  // the app goes on
        EXPECT_EQ(host.java.started.size(), 1U);
    }
}

TEST(OpenPolicy, OpensTheCataloguesAddressUnchanged) {
    hosts::HeadlessHost host;
    host.load_scene_json(kLinksScene);
    host.press("Canvas/PolicyButton");
    // Compared with the catalogue's constant, so a new address there needs no change here, while
    // any alteration on the way to the system would show.
    EXPECT_THAT(host.system.opened_urls, ElementsAre(std::string(vorkelmodsstudioemberleaf::privacyPolicyURL)));
}

}  // namespace
