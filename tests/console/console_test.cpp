// The console's commands over a small scene, on virtual time.

#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include <filesystem>
#include <fstream>
#include <sstream>

#include "hosts/console/console_session.hpp"
#include "platform/log.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"
#include "support/test_folder.hpp"

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class Greeter : public platform::Component {
public:
    platform::TextLabel* label = nullptr;
    void Greet(std::string who) {
        platform::log().info("hello " + who + " in " + platform::app().system_language());
        run(later());
    }
    platform::TimedSequence later() {
        co_await platform::wait_seconds(1.5);
        label->set_text("greeted");
    }
};
const platform::Registration<Greeter> greeter_registration{"Greeter", [](auto& t) {
    t.field("label", &Greeter::label);
    t.operation("Greet", &Greeter::Greet);
}};

class Console : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(dir / "scene.json") << R"({"roots": [{"name": "Canvas", "children": [
            {"name": "Title", "text": {"value": "Emberleaf"}, "components": [{"type": "Greeter", "fields": {"label": "Canvas/Title"}}]},
            {"name": "Hidden", "active": false, "text": {"value": "not shown"}},
            {"name": "Go", "image": {"picture": "images/button.png"}, "text": {"value": "Go"},
             "button": [{"target": "Canvas/Title", "component": "Greeter", "operation": "Greet", "arg": "Ada"}]}]}]})";
        start((dir / "scene.json").string());
    }
    // The app on its own folders below `dir`; an empty scene: the build's.
    void start(const std::string& scene) {
        app = std::make_unique<hosts::AppHost>(support::scratch_options(dir.path()), ui, scene);
        session = std::make_unique<hosts::ConsoleSession>(*app, out);
        app->settle();
    }
    void TearDown() override {
        session.reset();
        app.reset();
    }
    std::string run(const std::string& line) {
        out.str("");
        last_result = session->execute(line);
        return out.str();
    }

    support::TestFolder dir{"console"};
    support::QuietUi ui;
    std::ostringstream out;
    std::unique_ptr<hosts::AppHost> app;
    std::unique_ptr<hosts::ConsoleSession> session;
    bool last_result = true;
};

TEST_F(Console, ScreenShowsVisibleObjectsWithTextsPicturesAndNumberedButtons) {
    const std::string screen = run("screen");
    EXPECT_THAT(screen, HasSubstr("Canvas\n  Title \"Emberleaf\"\n"));
    EXPECT_THAT(screen, HasSubstr("  [1] Go \"Go\" <images/button.png>\n"));
    EXPECT_THAT(screen, Not(HasSubstr("Hidden")));
}

TEST_F(Console, TapRunsTheBindingAndWaitMovesVirtualTimeExactly) {
    run("tap 1");
    EXPECT_THAT(run("log"), HasSubstr("I/hello Ada in en"));
    run("wait 1.4");
    EXPECT_THAT(run("screen"), HasSubstr("Title \"Emberleaf\""));
    run("wait 0.1");
    EXPECT_THAT(run("screen"), HasSubstr("Title \"greeted\""));
    EXPECT_EQ(run("log"), "");  // only lines since the last `log`
}

TEST_F(Console, TapByPathAndLanguageChange) {
    run("lang ru_RU");
    run("tap Canvas/Go");
    EXPECT_THAT(run("log"), HasSubstr("hello Ada in ru"));
}

TEST_F(Console, MalformedCommandsGetOneLineErrorsAndTheSessionGoesOn) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"fly", "unknown command"},
        {"tap", "tap needs"},
        {"tap 7", "there is no button 7"},
        {"tap Canvas/Nowhere", "no object at Canvas/Nowhere"},
        {"tap Canvas/Hidden", "Canvas/Hidden is not on screen"},
        {"tap Canvas/Title", "Canvas/Title is not a button"},
        {"wait soon", "wait needs"},
        {"wait -1", "wait needs"},
        {"drag Canvas/Go", "drag needs"},
        {"advert fly", "advert takes"},
        {"wait 1e308", "wait needs a number of seconds from 0 to 86400"},
        {"wait 86400.5", "wait needs"},
        {"wait nan", "wait needs"},
        {"drag Canvas/Go 1e39", "drag needs"},
        {"drag Canvas/Go 5 2147483647", "drag needs"},
        {"drag Canvas/Go 5 99999999999", "drag needs"},
        {"tap 99999999999", "there is no button 99999999999"},
        // Control bytes from the line are shown, not sent to the terminal.
        {"tap Canvas/\x1b[2J\x1b]0;owned\x07", "no object at Canvas/\\x1b[2J\\x1b]0;owned\\x07"},
        {"fly\xc2\x9b" "31m", "unknown command \"fly\\xc2\\x9b31m\""},
    };
    for (const auto& [command, message] : cases) {
        const std::string reply = run(command);
        EXPECT_THAT(reply, HasSubstr("error: " + message)) << command;
        EXPECT_EQ(std::count(reply.begin(), reply.end(), '\n'), 1) << command;
        EXPECT_FALSE(std::any_of(reply.begin(), reply.end() - 1, [](char c) { return c >= 0 && c < 0x20; })) << command;
        EXPECT_TRUE(last_result) << command;
    }
    // A line of 10 MiB is cut in its error, between letters.
    const std::string reply = run(std::string(10 << 20, '\xd0') + "");
    EXPECT_LT(reply.size(), 2000U);
    const std::string long_name = "tap " + std::string(1 << 20, 'x');
    EXPECT_THAT(run(long_name), AllOf(HasSubstr("error: no object at xxx"), HasSubstr("\xE2\x80\xA6 (1048589 bytes)")));
    std::string letters;
    for (int i = 0; i < 200'000; ++i) letters += "\xD0\xB6";  // ж
    const std::string cut = run(letters);
    EXPECT_LT(cut.size(), 1000U);
    EXPECT_THAT(cut, HasSubstr("\xD0\xB6\xE2\x80\xA6")) << "cut between letters";
    run("quit");
    EXPECT_FALSE(last_result);
}

// `help` is written from the table of commands: each word it lists, in any
// language, is one the console runs; `exit` ends the session as `quit` does
// without being listed.
TEST_F(Console, EveryCommandHelpListsRunsAndTheListIsTheSameInEveryLanguage) {
    const auto words_of = [](const std::string& help) {
        std::vector<std::string> words;
        std::istringstream lines(help);
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("  ")) words.push_back(line.substr(2, line.find(' ', 2) - 2));
        return words;
    };
    const auto english = words_of(run("help"));
    EXPECT_THAT(english, ::testing::ElementsAre("screen", "tap", "tap", "back", "drag", "turn", "wait", "lang", "minecraft",
                                                "log", "advert", "allow", "deny", "help", "quit"));
    for (const auto& word : english) {
        if (word == "quit") continue;
        run(word);
        EXPECT_THAT(session->error(), Not(HasSubstr("unknown command"))) << word;
    }
    run("lang ar");
    EXPECT_EQ(words_of(run("help")), english);
    run("exit");
    EXPECT_FALSE(last_result);
}

// `failed()` speaks of the last line only, whatever kind of line it is.
TEST_F(Console, AFailureLastsUntilTheNextLine) {
    for (const std::string next : {"screen", "", "   ", "# a note"}) {
        run("fly");
        ASSERT_TRUE(session->failed());
        EXPECT_THAT(session->error(), HasSubstr("unknown command"));
        run(next);
        EXPECT_FALSE(session->failed()) << '"' << next << '"';
        EXPECT_EQ(session->error(), "") << '"' << next << '"';
    }
}

// On the shipped build: a full-screen advert covers the app, in the console as
// in the window. Taps cannot reach what lies under it, and the back key goes to
// the advert, closing it only once it may be closed.
class ConsoleOnTheBuild : public Console {
protected:
    void SetUp() override { start({}); }
    bool shows(const std::string& path) const {
        auto* node = app->engine().scene()->find(path);
        return node != nullptr && node->active_in_hierarchy();
    }
};

TEST_F(ConsoleOnTheBuild, AFullScreenAdvertTakesTapsAndTheBackKey) {
    run("wait 22");
    ASSERT_TRUE(shows("Canvas/s2"));
    run("tap Canvas/s2/Skins");
    ASSERT_TRUE(app->platform().advert_view().showing) << run("advert");
    ASSERT_TRUE(shows("Canvas/s8"));

    for (const char* covered : {"tap Canvas/s8/Skin3", "tap 1", "drag Canvas/s8 10", "back"}) {
        EXPECT_THAT(run(covered), HasSubstr("advert covers the app")) << covered;
        EXPECT_TRUE(shows("Canvas/s8")) << covered << " reached the screen under the advert";
        EXPECT_TRUE(app->platform().advert_view().showing) << covered;
    }
    run("wait 5");
    EXPECT_EQ(run("back"), "");
    EXPECT_FALSE(app->platform().advert_view().showing) << "the back key closes a closable advert";
    EXPECT_TRUE(shows("Canvas/s8")) << "and does nothing else";
    run("back");
    EXPECT_TRUE(shows("Canvas/s2")) << "with the advert gone, the back key is the screen's Back again";
}

}  // namespace
