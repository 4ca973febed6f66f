// The installed page says where the add-on went, from how the hand-off ended.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hosts/headless/headless_host.hpp"
#include "platform/content_opener.hpp"
#include "runtime/scene.hpp"
#include "runtime/services_scope.hpp"

namespace {

// Feeds finished hand-offs to the installed page and checks which of its three parts is visible
// and what the title says. The fixture puts its own HandOffs into the services in place of the
// host's, so a test can report any ending directly, without an install. Each report gives the
// file, whether it succeeded, a detail text and a failure kind, and the page picks its part from
// these.
constexpr const char* kScene = R"({"roots": [{"name": "Canvas", "children": [
    {"name": "App", "components": [{"type": "InstalledPage", "fields": {
        "title": "Canvas/Page/Title", "inMinecraft": ["Canvas/Page/Text"], "handedOn": "Canvas/Page/Handed",
        "program": "Canvas/Page/Handed/Program", "missing": "Canvas/Page/Missing", "file": "Canvas/Page/Missing/File"}}]},
    {"name": "Page", "children": [
        {"name": "Title", "text": {"key": "installed"}},
        {"name": "Text", "text": {"key": "installed_text"}},
        {"name": "Handed", "active": false, "children": [{"name": "Program", "text": {"value": ""}}]},
        {"name": "Missing", "active": false, "children": [
            {"name": "File", "text": {"value": ""}},
            {"name": "Choose", "button": [{"target": "Canvas/App", "component": "InstalledPage", "operation": "ChooseFolder"}]}]}]}
]}]})";

class InstalledPageTest : public testing::Test {
protected:
    void SetUp() override {
        handoffs.choose_application = [this] { ++asked; };
        // The headless host's services, with hand-offs that the test reports.
        platform::Services services = host.services();
        services.handoffs = &handoffs;
        // In force before the scene is loaded, so the page comes up with the test's hand-offs and
        // not the host's.
        scope = std::make_unique<runtime::ServicesScope>(services);
        host.load_scene_json(kScene);
    }
    void TearDown() override {
        // The scene goes first, while the scope and the hand-offs it uses still exist. Left to the
        // destructors, host would be destroyed last, after both of them, as members go in reverse
        // order of declaration.
        host.engine().shutdown();
        scope.reset();
    }
    // Compares the key and not the wording, so the check does not depend on the language.
    std::string title() { return host.node("Canvas/Page/Title").text->key(); }
    std::string shown(const char* path) { return host.node(path).text->text(); }
    // Which of the three the page shows: "text", "handed", "missing".
    std::vector<std::string> parts() {
        std::vector<std::string> out;
        if (host.visible("Canvas/Page/Text")) out.push_back("text");
        if (host.visible("Canvas/Page/Handed")) out.push_back("handed");
        if (host.visible("Canvas/Page/Missing")) out.push_back("missing");
        return out;
    }

    hosts::HeadlessHost host;
    platform::HandOffs handoffs;
    int asked = 0;
    std::unique_ptr<runtime::ServicesScope> scope;
};

TEST_F(InstalledPageTest, SaysWhereEachHandOffWent) {
    EXPECT_EQ(title(), "installed");
    EXPECT_EQ(parts(), std::vector<std::string>{"text"});

    handoffs.finished.run("/data/1.mcpack", false, "Minecraft was not found", platform::FailureKind::NotFound);
    EXPECT_EQ(title(), "minecraft_not_found_title");
    EXPECT_EQ(parts(), std::vector<std::string>{"missing"});
    EXPECT_EQ(shown("Canvas/Page/Missing/File"), "/data/1.mcpack");
    host.press("Canvas/Page/Missing/Choose");
    EXPECT_EQ(asked, 1);

    // A failure of another kind is not this page's: it stays as it was.
    handoffs.finished.run("/data/1.mcpack", false, "no space", platform::FailureKind::NoSpace);
    EXPECT_EQ(parts(), std::vector<std::string>{"missing"});

    // On success the detail is the name of the program that took the file, and a non-empty one
    // selects the "handed" part.
    handoffs.finished.run("/data/1.mcpack", true, "io.mrarm.mcpelauncher.desktop", platform::FailureKind::Other);
    EXPECT_EQ(title(), "handed_on_title");
    EXPECT_EQ(parts(), std::vector<std::string>{"handed"});
    EXPECT_EQ(shown("Canvas/Page/Handed/Program"), "io.mrarm.mcpelauncher.desktop");

    // A duplicate is reported as not successful, yet the page treats it as installed.
    handoffs.finished.run("/data/1.mcpack", false, "Duplicate pack", platform::FailureKind::Duplicate);
    EXPECT_EQ(title(), "installed");
    EXPECT_EQ(parts(), std::vector<std::string>{"text"});

    // Moves the page away from "installed" first; otherwise the checks below would pass even if
    // the next report did nothing. That report is a success without a program name, which counts
    // as installed.
    handoffs.finished.run("/data/1.mcpack", false, "", platform::FailureKind::NotFound);
    handoffs.finished.run("/data/1.mcpack", true, "", platform::FailureKind::Other);
    EXPECT_EQ(title(), "installed");
    EXPECT_EQ(parts(), std::vector<std::string>{"text"});
}

TEST_F(InstalledPageTest, WithNothingToAskTheButtonOnlyLogs) {
    handoffs.choose_application = nullptr;
    // The button lies under the "missing" part, so this report has to bring it into view before it
    // can be pressed.
    handoffs.finished.run("/data/1.mcpack", false, "", platform::FailureKind::NotFound);
    host.press("Canvas/Page/Missing/Choose");
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(host.log.contains("Cannot ask where Minecraft is on this device"));
}

}  // namespace
