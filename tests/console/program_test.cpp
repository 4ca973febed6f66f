// The built program itself, driven by a console script on the build's own
// scenes: an add-on install through a rewarded advert ends in Minecraft's
// folders, and a skin saved through another ends in the gallery album.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/console_output.hpp"
#include "support/process.hpp"
#include "support/test_folder.hpp"
#include "support/walks.hpp"

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

using support::read_all;

class Program : public ::testing::Test {
protected:
    // Runs the program with `arguments` (already quoted); what it printed on
    // both streams, or on the standard output alone, where the lines written
    // to the error stream at the same time could cut into its lines. A run
    // that hangs fails the test, named, instead of holding up the rest.
    std::string run_program(const std::string& arguments, bool with_errors = true) {
        // `exec`: the shell only reads the quoting, and the process waited
        // for (and killed, should it hang) is the program itself.
        const std::string command = std::string("exec '") + EMBERLEAF_BINARY_DIR + "/src/emberleaf' " + arguments +
                                    (with_errors ? "" : " 2>/dev/null");
        const fs::path output = dir / "output.txt";
        support::Child program({"/bin/sh", "-c", command}, support::environment(), output);
        status = program.finish(std::chrono::seconds(60));
        return read_all(output);
    }

    // Runs the program on `script`, on the test's folders.
    std::string run(const std::string& script, const std::string& more_options = "", bool with_errors = true) {
        std::ofstream(dir / "script.txt") << script;
        return run_program("--console --script '" + (dir / "script.txt").string() + "' --no-programs" +
                               (more_options.find("--lang") == std::string::npos ? " --lang en" : "") + " --data '" +
                               (dir / "data").string() + "' --gallery '" + (dir / "gallery").string() +
                               "' --minecraft '" + (dir / "minecraft").string() + "' --gallery-permission granted " +
                               more_options,
                           with_errors);
    }

    support::TestFolder dir{"program"};
    int status = -1;
};

TEST_F(Program, InstallsTheFirstAddOnThroughARewardedAdvert) {
    const std::string out = run(support::install_walk() + "log\n");
    EXPECT_EQ(status, 0) << out;
    EXPECT_THAT(out, HasSubstr("I/Rewarded is closed"));
    EXPECT_THAT(out, HasSubstr("Successfully imported “Hearth Recipes”"));
    EXPECT_THAT(out, ::testing::Not(HasSubstr("error:")));
    const fs::path copy = dir / "data" / "1EmberleafHearthRecipes.mcpack";
    ASSERT_TRUE(fs::exists(copy)) << out;
    EXPECT_EQ(read_all(copy), read_all(fs::path(EMBERLEAF_ASSETS_DIR) / "1EmberleafHearthRecipes.mcpack"));
    EXPECT_TRUE(fs::is_directory(dir / "minecraft" / "games" / "com.mojang" / "behavior_packs")) << out;
}

TEST_F(Program, SavesAChosenSkinToTheGalleryAlbum) {
    const std::string out = run(R"(wait 25
tap Canvas/s2/Skins
advert close
wait 0.5
tap Canvas/s8/Skin4
tap Canvas/s14/Save
wait 0.5
advert watch
wait 3
log
)");
    EXPECT_EQ(status, 0) << out;
    EXPECT_THAT(out, ::testing::Not(HasSubstr("error:")));
    const fs::path saved = dir / "gallery" / "Skins Minecraft" / "emberleaf_skin4.png";
    ASSERT_TRUE(fs::exists(saved)) << out;
    EXPECT_EQ(read_all(saved), read_all(fs::path(EMBERLEAF_ASSETS_DIR) / "emberleaf_skin4.png"));
}

// With no answer given beforehand, the question is a command of its own: the
// lines after it run as commands, and only `allow` or `deny` answers it.
TEST_F(Program, TheGalleryQuestionStaysOpenUntilAllowOrDeny) {
    const std::string walk = "wait 25\ntap Canvas/s2/Skins\nadvert close\nwait 0.5\ntap Canvas/s8/Skin4\n"
                             "tap Canvas/s14/Save\nwait 0.5\nadvert watch\n";
    const auto run_asking = [&](const std::string& script) {
        std::ofstream(dir / "script.txt", std::ios::trunc) << script;
        return run_program("--console --script '" + (dir / "script.txt").string() +
                           "' --no-programs --lang en --data '" + (dir / "data").string() + "' --gallery '" +
                           (dir / "gallery").string() + "' --minecraft '" + (dir / "minecraft").string() + "'");
    };
    const fs::path saved = dir / "gallery" / "Skins Minecraft" / "emberleaf_skin4.png";
    const std::string question = "[gallery] Allow Emberleaf to access photos and media on your device? "
                                 "(answer with allow or deny)";

    std::string out = run_asking(walk + "screen\nhelp\nallow\nwait 3\nscreen\n");
    EXPECT_EQ(status, 0) << out;
    // Asked once, then shown by the `screen` that came while it was open and
    // by no `screen` after the answer.
    const auto first = out.find(question);
    ASSERT_NE(first, std::string::npos) << out;
    const auto second = out.find(question, first + 1);
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_EQ(out.find(question, second + 1), std::string::npos) << out;
    EXPECT_THAT(out, HasSubstr("  allow "));
    EXPECT_TRUE(fs::exists(saved)) << out;

    fs::remove_all(dir / "gallery");
    out = run_asking(walk + "screen\ndeny\nwait 3\n");
    EXPECT_EQ(status, 0) << out;
    EXPECT_FALSE(fs::exists(saved)) << out;

    // A command that would move the app on waits for the answer; so does a
    // script that ends first, which is a denial.
    out = run_asking(walk + "tap 1\n");
    EXPECT_EQ(status, 1) << out;
    EXPECT_THAT(out, HasSubstr("script.txt:9: the gallery question is open: answer it with allow or deny first"));
    EXPECT_FALSE(fs::exists(saved)) << out;
    out = run_asking("allow\n");
    EXPECT_EQ(status, 1) << out;
    EXPECT_THAT(out, HasSubstr("script.txt:1: no question is open"));
}

// Piped or from a file, a failing line is reported once, on the error
// stream, naming the line; the standard output holds no copy of it.
TEST_F(Program, AFailingScriptLineIsReportedOnce) {
    for (const std::string& line : {std::string("tap 99"), std::string("frobnicate")}) {
        const std::string both = run("screen\n" + line + "\nscreen\n");
        EXPECT_EQ(status, 1) << both;
        const auto at = both.find("script.txt:2: ");
        ASSERT_NE(at, std::string::npos) << both;
        const std::string message = both.substr(at + 14, both.find('\n', at) - at - 14);
        ASSERT_FALSE(message.empty()) << both;
        EXPECT_EQ(both.find(message), both.rfind(message)) << both;
        EXPECT_THAT(run("screen\n" + line + "\n", "", false), ::testing::Not(HasSubstr(message)));
    }
}

TEST_F(Program, AMainSceneThatCannotBeLoadedEndsTheProgramWithTheReason) {
    // The build's assets, with the main scene cut off half-way.
    const fs::path assets = dir / "assets";
    fs::copy(EMBERLEAF_ASSETS_DIR, assets, fs::copy_options::recursive);
    const std::string main_scene = read_all(assets / "scenes" / "main.json");
    std::ofstream(assets / "scenes" / "main.json", std::ios::trunc) << main_scene.substr(0, main_scene.size() / 2);

    const std::string out = run("wait 25\nscreen\n", "--assets '" + assets.string() + "'");
    EXPECT_EQ(status, 1) << out;
    EXPECT_THAT(out, HasSubstr("emberleaf: " + (assets / "scenes" / "main.json").string() + ": not valid JSON"));
}

// The catalogue table is checked before the first scene: a broken or
// missing one stops the start with its file and its fault.
TEST_F(Program, ABrokenOrMissingCatalogueStopsTheStartNamingItsFileAndFault) {
    const fs::path assets = dir / "assets";
    fs::copy(EMBERLEAF_ASSETS_DIR, assets, fs::copy_options::recursive);
    const fs::path catalogue = assets / "catalogue.json";
    std::string table = read_all(catalogue);
    const std::string file = "\"2EmberleafEmberforgeTools.mcaddon\"";
    ASSERT_NE(table.find(file), std::string::npos);
    table.replace(table.find(file), file.size(), "\"../2EmberleafEmberforgeTools.mcaddon\"");
    std::ofstream(catalogue, std::ios::trunc) << table;

    std::string out = run("screen\n", "--assets '" + assets.string() + "'");
    EXPECT_EQ(status, 1) << out;
    EXPECT_THAT(out, HasSubstr("emberleaf: " + catalogue.string() +
                               ": add-on 2: \"file\" must be a bare file name ending in .mcpack or .mcaddon"));

    fs::remove(catalogue);
    out = run("screen\n", "--assets '" + assets.string() + "'");
    EXPECT_EQ(status, 1) << out;
    EXPECT_THAT(out, HasSubstr("emberleaf: " + catalogue.string() + ": no catalogue table in the packed assets"));
}

// The help comes from the same description that checks the arguments, so
// every option the program takes is in it.
TEST_F(Program, HelpListsEveryOptionAndWrongUsageExitsWithTwo) {
    const std::string help = run_program("--help");
    EXPECT_EQ(status, 0) << help;
    for (const char* option : {"--console", "--script", "--screenshot", "--size", "--time-scale", "--frame-log", "--data",
                               "--gallery", "--gallery-permission", "--minecraft", "--lang", "--assets", "--no-programs",
                               "--verbose", "SCENE.json"})
        EXPECT_THAT(help, HasSubstr(option));
    struct Wrong {
        const char* arguments;
        const char* names;
    };
    for (const Wrong w : {Wrong{"--frobnicate", "--frobnicate"}, Wrong{"--gallery-permission maybe", "maybe"},
                          Wrong{"--console a.json b.json", "b.json"}, Wrong{"--data", "--data"}}) {
        SCOPED_TRACE(w.arguments);
        const std::string out = run_program(w.arguments);
        EXPECT_EQ(status, 2) << out;
        EXPECT_THAT(out, HasSubstr(w.names));
    }
    // The window's own options are known, only not to the console.
    for (const Wrong w : {Wrong{"--size 100x100", "--size applies only to the window and the screenshot"},
                          Wrong{"--size=100x100", "--size applies only to the window and the screenshot"},
                          Wrong{"--time-scale 2", "--time-scale applies only to the window"},
                          Wrong{"--frame-log frames.txt", "--frame-log applies only to the window"}}) {
        SCOPED_TRACE(w.arguments);
        const std::string out = run_program(std::string("--console --script /dev/null ") + w.arguments);
        EXPECT_EQ(status, 2) << out;
        EXPECT_THAT(out, HasSubstr(w.names));
        EXPECT_THAT(out, ::testing::Not(HasSubstr("unknown")));
    }
}

TEST_F(Program, AScriptEndsAtItsFirstFailingLineNamingIt) {
    const std::string out = run("wait 1\nhelp\ntap Canvas/NoSuchThing\nwait 1\nlog\n");
    EXPECT_EQ(status, 1) << out;
    EXPECT_THAT(out, HasSubstr("script.txt:3: no object at Canvas/NoSuchThing"));
    EXPECT_THAT(out, HasSubstr("  tap PATH "));  // help: one line per command
    EXPECT_THAT(out, HasSubstr("  advert [watch|close|click] "));
    EXPECT_THAT(out, ::testing::Not(support::HasLogLine('I'))) << "the log after the failing line never ran";
}

// Info lines only with --verbose; an unknown language says which one shows.
TEST_F(Program, QuietByDefaultAndAnUnknownLanguageSaysWhichShows) {
    const std::string script = (dir / "script.txt").string();
    std::ofstream(script) << "wait 13\n";
    const std::string common = "--console --no-programs --script '" + script + "' --data '" + (dir / "data").string() +
                               "' --minecraft '" + (dir / "minecraft").string() + "' ";
    const std::string quiet = run_program(common + "--lang xx_YY");
    EXPECT_EQ(status, 0) << quiet;
    EXPECT_THAT(quiet, ::testing::Not(support::HasLogLine('I')));
    EXPECT_THAT(quiet, HasSubstr("There are no texts in \"xx_YY\"; the app shows \"en\""));
    const std::string verbose = run_program(common + "--lang ru --verbose");
    EXPECT_EQ(status, 0) << verbose;
    EXPECT_THAT(verbose, support::HasLogLine('I'));
    EXPECT_THAT(verbose, HasSubstr("I/Banner is loaded"));
    EXPECT_THAT(verbose, ::testing::Not(HasSubstr("There are no texts")));
}

// Whether a line of the console's output, or a text quoted in it, holds a
// Cyrillic letter.
bool russian(const std::string& text) {
    // Cyrillic letters are U+0400 to U+04FF: lead bytes 0xD0 to 0xD3.
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0xD0 && b <= 0xD3;
    });
}

TEST_F(Program, InRussianItShowsNoEnglishButTitlesAndBrandNames) {
    const std::string out = run(R"(wait 25
screen
tap Canvas/s2/Addon1/Open
advert close
wait 0.5
screen
tap Canvas/s4/Download
screen
tap Canvas/s18/Watch
wait 0.5
screen
advert watch
wait 2
screen
wait 4
screen
tap Canvas/s9/Install
wait 1
screen
advert
help
)",
                                "--lang ru_RU.UTF-8", false);
    EXPECT_EQ(status, 0) << out;
    // Names of objects and pictures are what the user types, not what the
    // app says; log lines are the app's fixed English; titles and brands
    // stay as they are.
    static const std::regex tree_line(R"re(^\s*(\[\d+\] )?[A-Za-z0-9_]+( "[^"]*")?( <[^>]*>)?( fill [0-9.]+)?$)re");
    static const std::regex log_line(R"(^[IWE]/)");
    static const std::regex quoted(R"re("([^"]*)")re");
    const std::set<std::string> kept = {"Hearth Recipes", "Emberforge Tools", "Ore Outlines", "Emberleaf",
                                        "Vorkel Mods Studio"};
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || std::regex_search(line, log_line)) continue;
        if (!std::regex_match(line, tree_line)) {
            EXPECT_TRUE(russian(line)) << "an English line: " << line;
            continue;
        }
        for (auto it = std::sregex_iterator(line.begin(), line.end(), quoted); it != std::sregex_iterator(); ++it) {
            const std::string text = (*it)[1];
            const bool number = !text.empty() && text.find_first_not_of("0123456789%") == std::string::npos;
            EXPECT_TRUE(russian(text) || kept.contains(text) || number) << "an English text: " << line;
        }
    }
    // The screens were there to read, in Russian.
    EXPECT_THAT(out, HasSubstr("Label \"Скачать\"")) << out;
    EXPECT_THAT(out, HasSubstr("Label \"Установить\"")) << out;
    // The pack by the name its own Russian texts give it, as Minecraft shows it.
    EXPECT_THAT(out, HasSubstr("Импортировано: «Рецепты очага»")) << out;
}

// The console in a terminal, on the wall clock: waits for states, with
// generous deadlines, and never for a time of its own.
class Terminal {
public:
    explicit Terminal(const std::vector<std::string>& args) {
        pid_ = ::forkpty(&fd_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Terminal() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool started() const { return pid_ > 0 && fd_ >= 0; }
    void type(const std::string& line) {
        const std::string text = line + "\n";
        [[maybe_unused]] const auto n = ::write(fd_, text.data(), text.size());
    }
    // Reads until `what` comes after what was read up to the last call.
    bool wait_for(const std::string& what, std::chrono::seconds deadline = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            if (const auto at = output_.find(what, seen_); at != std::string::npos) {
                seen_ = at + what.size();
                return true;
            }
            if (!read_more(end)) return false;
        }
    }
    // Asks with `line` until the answer holds `what`: the app's start runs
    // on the wall clock here, and only the app can say when it is over.
    bool ask_until(const std::string& line, const std::string& what) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < end) {
            type(line);
            if (wait_for(what, std::chrono::seconds(1))) return true;
        }
        return false;
    }
    // The exit status, once the program has ended by itself; its output is
    // read meanwhile, so that it never waits for room in the terminal.
    int wait_exit() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        int status = -1;
        bool open = true;  // the terminal, until its last reader has closed it
        for (;;) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                break;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || pidfd < 0) {
                status = -1;
                break;
            }
            pollfd p[2] = {{pidfd, POLLIN, 0}, {open ? fd_ : -1, POLLIN, 0}};
            if (::poll(p, 2, static_cast<int>(left.count())) > 0 && p[1].revents != 0) {
                char buffer[4096];
                const auto n = ::read(fd_, buffer, sizeof buffer);
                if (n > 0) {
                    output_.append(buffer, static_cast<std::size_t>(n));
                } else {
                    open = false;
                }
            }
        }
        if (pidfd >= 0) ::close(pidfd);
        return status;
    }
    const std::string& output() const { return output_; }

private:
    // Reads what the terminal has by `end`; false when nothing came by then
    // or the terminal has closed.
    bool read_more(std::chrono::steady_clock::time_point end) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[4096];
        const auto n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) return false;
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    bool exited_ = false;
    std::string output_;
    std::size_t seen_ = 0;
};

// The advert's countdown runs down while the console waits, in a wait as
// between commands: an interstitial shown before `wait 6` can be closed after
// it.
TEST_F(Program, InATerminalTheAppRunsOnTheClock) {
    fs::create_directories(dir / "data");
    Terminal terminal({std::string(EMBERLEAF_BINARY_DIR) + "/src/emberleaf", "--console", "--no-programs", "--lang",
                       "en", "--data", (dir / "data").string(), "--gallery", (dir / "gallery").string(),
                       "--minecraft", (dir / "minecraft").string()});
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.wait_for("> ")) << terminal.output();
    ASSERT_TRUE(terminal.ask_until("screen", "  s2 <")) << terminal.output();
    terminal.type("tap Canvas/s2/Addon1/Open");
    terminal.type("wait 6");
    terminal.type("advert");
    EXPECT_TRUE(terminal.wait_for("Showing: interstitial (closable).")) << terminal.output();
    terminal.type("advert close");
    EXPECT_TRUE(terminal.wait_for("Showing: nothing.")) << terminal.output();
    terminal.type("quit");
    const int ended = terminal.wait_exit();
    EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << terminal.output();
}

}  // namespace
