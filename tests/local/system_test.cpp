// System services, the log, the content opener and the platform as a whole.
#include <cstdlib>

#include <future>
#include <thread>
#include <atomic>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hosts/local/local_platform.hpp"
#include "hosts/local/paths.hpp"
#include "support.hpp"
#include "support/assets_folder.hpp"
#include "support/environment.hpp"
#include "support/languages.hpp"

namespace {

using hosts::local::LocalLog;
using hosts::local::LocalSystem;
using testing::ElementsAre;
using testing::HasSubstr;
// The assets the tests read, for their text tables.
const std::filesystem::path kAssets = support::assets_folder();

using Environment = support::ScopedEnvironment;

TEST(Language, IsTheLocalesTwoLetterCode) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"pt_BR.UTF-8", "pt"}, {"ru_RU.UTF-8", "ru"}, {"es", "es"},         {"ar_EG", "ar"},
        {"de_DE@euro", "de"},  {"EN_us", "en"},       {"C", ""},            {"C.UTF-8", ""},
        {"POSIX", ""},         {"", ""},              {"klingon", ""},      {"fil_PH", ""},
        {"1x_YY", ""}};
    for (const auto& [locale, code] : cases) EXPECT_EQ(hosts::local::language_of_locale(locale), code) << locale;
}

// LANGUAGE's list, as gettext reads it: its first language the app has,
// over the locale's; not under the C locale, nor over --lang.
TEST(Language, LanguageListsThePreferredOnesOverTheLocale) {
    local_test::RecordingPrograms programs;
    local_test::RecordingUi ui;
    LocalLog log(nullptr);
    runtime::UiQueue queue;
    LocalSystem system("app", platform::PlatformKind::DesktopEditor, std::nullopt, programs, ui, log, queue, kAssets);
    struct Case {
        const char* lang;
        const char* language;
        const char* shows;
    };
    // Two languages without a table, one of them as a locale.
    const auto& unspoken = test_support::unspoken_languages();
    ASSERT_GE(unspoken.size(), 3U) << "two codes and the one the platform cannot name";
    const std::string first_without = unspoken[0].code + ":ru_RU:ar";
    const std::string none_of_them = unspoken[1].locale + ":" + unspoken[0].code;
    for (const Case& c : {Case{"en_US.UTF-8", "ar", "ar"}, Case{"en_US.UTF-8", first_without.c_str(), "ru"},
                          Case{"en_US.UTF-8", none_of_them.c_str(), "en"}, Case{"pt_BR.UTF-8", "", "pt"},
                          Case{"en_US.UTF-8", "::es", "es"}, Case{"C", "ar", ""}}) {
        SCOPED_TRACE(std::string(c.lang) + " LANGUAGE=" + c.language);
        Environment env{{"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANG", c.lang}, {"LANGUAGE", c.language}};
        EXPECT_EQ(system.system_language(), c.shows);
    }
    Environment env{{"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANG", "en_US.UTF-8"}, {"LANGUAGE", "ar"}};
    system.set_language("ru");
    EXPECT_EQ(system.system_language(), "ru");
}

// A language's table that cannot be read shows that language in English:
// a warning naming the file. Tables that leave no texts at all (English's,
// or the list of languages) are an error.
TEST(Language, ABadTableIsAWarningAndNoTablesAtAllAnError) {
    struct Case {
        const char* file;
        platform::LogLevel level;
    };
    for (const Case& c : {Case{"ru.json", platform::LogLevel::Warning}, Case{"en.json", platform::LogLevel::Error},
                          Case{"languages.json", platform::LogLevel::Error}}) {
        SCOPED_TRACE(c.file);
        local_test::ScratchDir dir;
        std::filesystem::copy(kAssets / "texts", dir / "texts");
        local_test::put_file(dir / "texts" / c.file, "{ not json");
        local_test::RecordingPrograms programs;
        local_test::RecordingUi ui;
        LocalLog log(nullptr);
        runtime::UiQueue queue;
        LocalSystem system("app", platform::PlatformKind::DesktopEditor, std::string("ru"), programs, ui, log, queue,
                           dir.path());
        system.text("back");
        std::vector<std::pair<platform::LogLevel, std::string>> said;
        for (const auto& e : log.recent())
            if (e.level >= platform::LogLevel::Warning) said.emplace_back(e.level, e.text);
        ASSERT_EQ(said.size(), 1U);
        EXPECT_EQ(said[0].first, c.level) << said[0].second;
        EXPECT_THAT(said[0].second, HasSubstr((dir / "texts" / c.file).string()));
    }
}

TEST(Language, ComesFromLcAllThenLcMessagesThenLang) {
    local_test::RecordingPrograms programs;
    local_test::RecordingUi ui;
    LocalLog log(nullptr);
    runtime::UiQueue queue;
    LocalSystem system("app", platform::PlatformKind::DesktopEditor, std::nullopt, programs, ui, log, queue);
    {
        Environment env{{"LC_ALL", "ru_RU.UTF-8"}, {"LC_MESSAGES", "es_ES.UTF-8"}, {"LANG", "pt_BR.UTF-8"}};
        EXPECT_EQ(system.system_language(), "ru");
    }
    {
        Environment env{{"LC_ALL", ""}, {"LC_MESSAGES", "es_ES.UTF-8"}, {"LANG", "pt_BR.UTF-8"}};
        EXPECT_EQ(system.system_language(), "es");
    }
    {
        Environment env{{"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANG", "pt_BR.UTF-8"}};
        EXPECT_EQ(system.system_language(), "pt");
        system.set_language("ar");
        EXPECT_EQ(system.system_language(), "ar");
        system.set_language(std::nullopt);
        EXPECT_EQ(system.system_language(), "pt");
    }
    {
        Environment env{{"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANG", nullptr}};
        EXPECT_EQ(system.system_language(), "");
    }
}

// Starts happen on the system's own thread; what came of them is heard on
// the UI thread, once the queue runs.
void finish_starts(LocalSystem& system, runtime::UiQueue& queue) {
    ASSERT_TRUE(system.wait_idle(std::chrono::seconds(30)));
    queue.drain();
}

TEST(OpenUrl, HandsTheAddressToXdgOpenAsOneArgument) {
    local_test::RecordingPrograms programs;
    local_test::RecordingUi ui;
    LocalLog log(nullptr);
    runtime::UiQueue queue;
    LocalSystem system("com.vorkelmods.emberleaf", platform::PlatformKind::DesktopEditor, std::nullopt, programs, ui,
                       log, queue);
    system.open_url("market://details?id=com.vorkelmods.emberleaf");
    system.open_url("https://example.org/policy.html?a=1&b=$(reboot)");
    system.open_url("file:///usr/share/emberleaf/assets/privacy-policy.html");
    finish_starts(system, queue);
    EXPECT_THAT(programs.started,
                ElementsAre(ElementsAre("xdg-open", "https://play.google.com/store/apps/details?id=com.vorkelmods.emberleaf"),
                            ElementsAre("xdg-open", "https://example.org/policy.html?a=1&b=$(reboot)"),
                            ElementsAre("xdg-open", "file:///usr/share/emberleaf/assets/privacy-policy.html")));
    EXPECT_EQ(ui.urls.size(), 3U);
    EXPECT_EQ(ui.urls[0], "https://play.google.com/store/apps/details?id=com.vorkelmods.emberleaf");
    EXPECT_EQ(log.recent().back().text, "Opened file:///usr/share/emberleaf/assets/privacy-policy.html");
}

TEST(OpenUrl, RefusesWhatIsNotAnAddressToOpen) {
    local_test::RecordingPrograms programs;
    local_test::RecordingUi ui;
    LocalLog log(nullptr);
    runtime::UiQueue queue;
    LocalSystem system("app", platform::PlatformKind::DesktopEditor, std::nullopt, programs, ui, log, queue);
    for (const char* url : {"--help", "javascript:alert(1)", "market://details?id=a;rm -rf", "market://details?id=",
                            "https://example.org/a b", "https://example.org/\n", "/etc/passwd", ""}) {
        system.open_url(url);
        ASSERT_FALSE(log.recent().empty());
        EXPECT_EQ(log.recent().back().level, platform::LogLevel::Error) << url;
        EXPECT_THAT(log.recent().back().text, HasSubstr("Cannot open")) << url;
    }
    finish_starts(system, queue);
    EXPECT_TRUE(programs.started.empty());
    EXPECT_TRUE(ui.urls.empty());
}

TEST(OpenUrl, AProgramThatCannotStartIsLogged) {
    local_test::RecordingPrograms programs;
    programs.fail_start = true;
    local_test::RecordingUi ui;
    LocalLog log(nullptr);
    runtime::UiQueue queue;
    LocalSystem system("app", platform::PlatformKind::DesktopEditor, std::nullopt, programs, ui, log, queue);
    system.open_url("https://example.org/");
    finish_starts(system, queue);
    EXPECT_EQ(log.recent().back().level, platform::LogLevel::Error);
    EXPECT_THAT(log.recent().back().text, HasSubstr("Cannot open https://example.org/"));
    EXPECT_TRUE(ui.urls.empty());
}

// With --no-programs the log says what happened, that nothing was opened,
// and never that the address was; the address is still shown to the user.
TEST(OpenUrl, ARunThatStartsNoProgramsSaysItOpenedNothing) {
    hosts::local::NoPrograms programs;
    local_test::RecordingUi ui;
    LocalLog log(nullptr);
    runtime::UiQueue queue;
    LocalSystem system("app", platform::PlatformKind::DesktopEditor, std::nullopt, programs, ui, log, queue);
    system.open_url("https://example.org/policy.html");
    finish_starts(system, queue);
    std::vector<std::string> lines;
    for (const auto& entry : log.recent()) lines.push_back(entry.text);
    EXPECT_THAT(lines, ElementsAre("Did not open https://example.org/policy.html: this run starts no other programs "
                                   "(--no-programs)"));
    EXPECT_THAT(ui.urls, ElementsAre("https://example.org/policy.html"));
}

// A start that hangs holds its own thread, not the caller's: open_url has
// returned, and nothing is told, until the start is over.
TEST(OpenUrl, AStartThatHangsDoesNotHoldTheCaller) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<std::thread::id> starter;
    local_test::RecordingPrograms programs;
    programs.before_start = [&] {
        starter.set_value(std::this_thread::get_id());
        released.wait();
    };
    local_test::RecordingUi ui;
    LocalLog log(nullptr);
    runtime::UiQueue queue;
    LocalSystem system("app", platform::PlatformKind::DesktopEditor, std::nullopt, programs, ui, log, queue);
    system.open_url("https://example.org/");
    EXPECT_NE(starter.get_future().get(), std::this_thread::get_id());
    queue.drain();
    EXPECT_TRUE(ui.urls.empty()) << "told before the program started";
    EXPECT_FALSE(system.wait_idle(std::chrono::milliseconds(0)));
    release.set_value();
    finish_starts(system, queue);
    EXPECT_THAT(ui.urls, ElementsAre("https://example.org/"));
}

TEST(Log, WritesOneLinePerEntryAndKeepsTheLatest) {
    EXPECT_EQ(LocalLog::format(platform::LogLevel::Info, "Rewarded is closed"), "I/Rewarded is closed");
    EXPECT_EQ(LocalLog::format(platform::LogLevel::Warning, "two\nlines"), "W/two\\nlines");
    EXPECT_EQ(LocalLog::format(platform::LogLevel::Error, "x"), "E/x");
    // A file or entry name cannot steer the terminal the log is read on.
    EXPECT_EQ(LocalLog::format(platform::LogLevel::Error, "a\x1b[2J\rb\tc\x7f\xc2\x9b" "1m \xD0\x96"),
              "E/a\\x1b[2J\\x0db\\tc\\x7f\\xc2\\x9b" "1m \xD0\x96");

    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* sink = ::open_memstream(&buffer, &size);
    {
        LocalLog log(sink, 3);
        for (int i = 1; i <= 5; ++i) log.info("entry " + std::to_string(i));
        log.error("last");
        const auto recent = log.recent();
        ASSERT_EQ(recent.size(), 3U);
        EXPECT_EQ(recent[0].text, "entry 4");
        EXPECT_EQ(recent[2].text, "last");
        EXPECT_EQ(recent[2].level, platform::LogLevel::Error);
        EXPECT_EQ(log.recent(1).size(), 1U);
        EXPECT_EQ(log.written(), 6U);
    }
    std::fclose(sink);
    const std::string written(buffer, size);
    std::free(buffer);
    EXPECT_EQ(written, "I/entry 1\nI/entry 2\nI/entry 3\nI/entry 4\nI/entry 5\nE/last\n");
}

TEST(Paths, PicturesFolderFromTheUserDirsFile) {
    const std::filesystem::path home = "/home/ana";
    EXPECT_EQ(hosts::local::pictures_folder_from_user_dirs("# x\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n", home),
              "/home/ana/Bilder");
    EXPECT_EQ(hosts::local::pictures_folder_from_user_dirs("XDG_PICTURES_DIR=\"/srv/photos\"", home), "/srv/photos");
    EXPECT_EQ(hosts::local::pictures_folder_from_user_dirs("XDG_PICTURES_DIR=\"$HOME/\"", home), "");
    EXPECT_EQ(hosts::local::pictures_folder_from_user_dirs("XDG_PICTURES_DIR=relative", home), "");
    EXPECT_EQ(hosts::local::pictures_folder_from_user_dirs("XDG_MUSIC_DIR=\"$HOME/Music\"", home), "");
}

// --- the content opener ---------------------------------------------------

class OpenerTest : public testing::Test {
protected:
    OpenerTest() {
        package_ = dir_ / "data" / "1Pack.mcpack";
        std::filesystem::create_directories(package_.parent_path());
        local_test::ZipWriter zip(package_);
        zip.file("manifest.json",
                 R"({"format_version": 2, "header": {"name": "Hearth Recipes", "uuid": "0f4f5d2a-6c1e-4b7a-9d3e-1a2b3c4d5e6f",
                     "version": [1, 0, 0], "min_engine_version": [1, 20, 0]},
                     "modules": [{"type": "data", "uuid": "7a8b9c0d-1e2f-4a3b-8c4d-5e6f7a8b9c0d", "version": [1, 0, 0]}]})");
        zip.close();
    }
    hosts::local::LocalContentOpener make() {
        return hosts::local::LocalContentOpener(hosts::local::PackImporter(dir_ / "mc"), programs_, queue_, ui_, log_,
                                                system_);
    }

    local_test::ScratchDir dir_;
    std::filesystem::path package_;
    local_test::RecordingPrograms programs_;
    local_test::RecordingUi ui_;
    runtime::UiQueue queue_;
    LocalLog log_{nullptr};
    LocalSystem system_{"app", platform::PlatformKind::DesktopEditor, "en", programs_, ui_, log_, queue_, kAssets};
};

// The reports of one opener, as the install control hears them.
struct Reports {
    explicit Reports(hosts::local::LocalContentOpener& opener)
        : listening(opener.reports().finished.connect(
              [this](const std::string& path, bool ok, const std::string& reason, platform::FailureKind kind) {
                  got.push_back({path, ok, reason, kind});
              })) {}
    struct Report {
        std::string path;
        bool ok;
        std::string reason;
        platform::FailureKind kind;
    };
    std::vector<Report> got;
    platform::Connection listening;
};

TEST_F(OpenerTest, AnApplicationRegisteredForTheTypeOpensTheFile) {
    programs_.answers = {{"xdg-mime query filetype", "application/x-mcpack\n"},
                         {"xdg-mime query default application/x-mcpack", "bedrock-launcher.desktop\n"}};
    auto opener = make();
    Reports reports(opener);
    opener.open(package_.string());
    ASSERT_TRUE(opener.wait_idle(std::chrono::seconds(30)));
    EXPECT_TRUE(reports.got.empty()) << "reports come on the UI thread";
    queue_.drain();
    EXPECT_THAT(programs_.started, ElementsAre(ElementsAre("xdg-open", package_.string())));
    // The program is named, and nothing says that Minecraft has the add-on.
    EXPECT_THAT(ui_.notices, ElementsAre("The file was handed to bedrock-launcher.desktop."));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "mc"));
    ASSERT_EQ(reports.got.size(), 1U);
    EXPECT_EQ(reports.got[0].path, package_.string());
    EXPECT_TRUE(reports.got[0].ok);
    EXPECT_EQ(reports.got[0].reason, "bedrock-launcher.desktop");

    // Named as its menu entry names it, when it has one.
    local_test::put_file(dir_ / "share" / "applications" / "bedrock-launcher.desktop",
                         "[Desktop Entry]\nType=Application\nName=Bedrock Launcher\nName[de]=Bedrock-Starter\n"
                         "[Desktop Action New]\nName=Other\n");
    {
        Environment env{{"XDG_DATA_HOME", (dir_ / "share").c_str()}};
        opener.open(package_.string());
        ASSERT_TRUE(opener.wait_idle(std::chrono::seconds(30)));
    }
    queue_.drain();
    ASSERT_EQ(reports.got.size(), 2U);
    EXPECT_EQ(reports.got[1].reason, "Bedrock Launcher");
    EXPECT_EQ(ui_.notices.back(), "The file was handed to Bedrock Launcher.");
    reports.got.pop_back();

    programs_.fail_start = true;
    opener.open(package_.string());
    ASSERT_TRUE(opener.wait_idle(std::chrono::seconds(30)));
    queue_.drain();
    ASSERT_EQ(reports.got.size(), 2U);
    EXPECT_FALSE(reports.got[1].ok);
    EXPECT_THAT(reports.got[1].reason, HasSubstr("Cannot start xdg-open"));
}

// Asking xdg-mime can take seconds: the caller (the UI thread) is back before
// the first answer.
TEST_F(OpenerTest, OpeningReturnsBeforeTheTypeIsAskedFor) {
    std::promise<void> go;
    std::shared_future<void> gate = go.get_future().share();
    std::atomic<bool> answered{false};
    programs_.before_answer = [gate, &answered] {
        gate.wait_for(std::chrono::seconds(30));
        answered = true;
    };
    auto opener = make();
    opener.open(package_.string());
    EXPECT_FALSE(answered) << "open() waited for xdg-mime";
    go.set_value();
    ASSERT_TRUE(opener.wait_idle(std::chrono::seconds(60)));
    EXPECT_TRUE(answered);
}

TEST_F(OpenerTest, WithoutOneTheBuiltInImporterReportsAsMinecraftDoes) {
    // A zip's generic handler (an archive manager) is no Minecraft.
    programs_.answers = {{"xdg-mime query filetype", "application/zip\n"},
                         {"xdg-mime query default application/zip", "file-roller.desktop\n"}};
    auto opener = make();
    Reports reports(opener);
    opener.open(package_.string());
    ASSERT_TRUE(opener.wait_idle(std::chrono::seconds(30)));
    queue_.drain();
    // One notice of the outcome; "Import started" only of an import still
    // going half a second on.
    auto told = ui_.notices;
    std::erase(told, "Import started");
    EXPECT_THAT(told, ElementsAre("Successfully imported \xE2\x80\x9CHearth Recipes\xE2\x80\x9D"));
    EXPECT_TRUE(programs_.started.empty());
    EXPECT_TRUE(std::filesystem::exists(dir_ / "mc/games/com.mojang/behavior_packs/Hearth Recipes/manifest.json"));
    // The log names the folder the packs went into.
    const std::string games = (dir_ / "mc" / "games" / "com.mojang").string();
    const auto lines = log_.recent();
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0].text, "Import started, into " + games);
    EXPECT_EQ(lines[1].level, platform::LogLevel::Info);
    EXPECT_EQ(lines[1].text, "Successfully imported \xE2\x80\x9CHearth Recipes\xE2\x80\x9D into " + games);
    ASSERT_EQ(reports.got.size(), 1U);
    EXPECT_TRUE(reports.got[0].ok);
    EXPECT_EQ(reports.got[0].reason, "") << "Minecraft itself has it";

    const auto before = told.size();
    opener.open(package_.string());  // the same pack once more
    ASSERT_TRUE(opener.wait_idle(std::chrono::seconds(30)));
    queue_.drain();
    // The app's page says that Minecraft had it, in the user's words; the
    // importer adds no second notice of the same outcome.
    told = ui_.notices;
    std::erase(told, "Import started");
    EXPECT_EQ(told.size(), before);
    ASSERT_EQ(reports.got.size(), 2U);
    EXPECT_FALSE(reports.got[1].ok);
    EXPECT_EQ(reports.got[1].kind, platform::FailureKind::Duplicate);
    EXPECT_THAT(reports.got[1].reason, testing::StartsWith("Duplicate pack: "));
}

// A pack's name shows as Minecraft will show it to this user: from the
// pack's own texts in the app's language (the first of that language its
// list names), else its en_US name; folders and the log keep that one.
TEST_F(OpenerTest, PackNamesAreInTheUsersLanguageFromThePacksOwnTexts) {
    const auto localised_pack = dir_ / "data" / "Named.mcpack";
    {
        local_test::ZipWriter zip(localised_pack);
        zip.file("manifest.json",
                 R"({"format_version": 2, "header": {"name": "pack.name", "uuid": "1f4f5d2a-6c1e-4b7a-9d3e-1a2b3c4d5e6f",
                     "version": [1, 0, 0], "min_engine_version": [1, 20, 0]},
                     "modules": [{"type": "data", "uuid": "8a8b9c0d-1e2f-4a3b-8c4d-5e6f7a8b9c0d", "version": [1, 0, 0]}]})");
        zip.file("texts/languages.json", R"(["en_US", "ru_RU", "pt_PT", "pt_BR"])");
        zip.file("texts/en_US.lang", "pack.name=Hearth Recipes\npack.description=Twelve recipes\n");
        zip.file("texts/ru_RU.lang", "## names\r\npack.name=\xD0\xA0\xD0\xB5\xD1\x86\xD0\xB5\xD0\xBF\xD1\x82\xD1\x8B ##\r\n");
        zip.file("texts/pt_BR.lang", "pack.name=Receitas do Lar\n");
        zip.file("texts/pt_PT.lang", "pack.name=Receitas da Lareira\n");
        zip.file("texts/es_ES.lang", "pack.description=Doce recetas\n");  // no name: en_US's
        zip.close();
    }
    const struct {
        const char* language;
        const char* shown;
    } cases[] = {
        {"en", "Hearth Recipes"},
        {"pt", "Receitas da Lareira"},  // the list's order, not the files' names
        {"pt_BR", "Receitas do Lar"},   // a region asked for by name
        {"es", "Hearth Recipes"},
        {"ar", "Hearth Recipes"},       // no texts in it at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const hosts::local::PackImporter importer(dir_ / (std::string("mc-") + c.language));
        const auto result = importer.import(localised_pack, nullptr, {}, c.language);
        ASSERT_TRUE(result.ok) << result.reason;
        EXPECT_THAT(result.shown_names, ElementsAre(c.shown));
        EXPECT_THAT(result.pack_names, ElementsAre("Hearth Recipes"));
    }

    // Through the opener, in Russian: the notice in Russian with the pack's
    // Russian name; the folder and the log keep its en_US name.
    system_.set_language("ru");
    auto opener = make();
    opener.open(localised_pack.string());
    ASSERT_TRUE(opener.wait_idle(std::chrono::seconds(30)));
    queue_.drain();
    auto told = ui_.notices;
    std::erase(told, system_.text("import_started"));
    EXPECT_THAT(told, ElementsAre("\xD0\x98\xD0\xBC\xD0\xBF\xD0\xBE\xD1\x80\xD1\x82\xD0\xB8\xD1\x80\xD0\xBE"
                                  "\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE: \xC2\xAB\xD0\xA0\xD0\xB5\xD1\x86\xD0\xB5\xD0\xBF"
                                  "\xD1\x82\xD1\x8B\xC2\xBB"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "mc/games/com.mojang/behavior_packs/Hearth Recipes/manifest.json"));
    EXPECT_THAT(log_.recent().back().text, HasSubstr("\xE2\x80\x9CHearth Recipes\xE2\x80\x9D"));
}

TEST_F(OpenerTest, AMissingFileIsAnErrorAndNothingHappens) {
    auto opener = make();
    EXPECT_THAT([&] { opener.open((dir_ / "data" / "none.mcpack").string()); },
                testing::ThrowsMessage<platform::Error>(HasSubstr("none.mcpack: No such file or directory")));
    EXPECT_THROW(opener.open(""), platform::Error);
    EXPECT_THROW(opener.open((dir_ / "data").string()), platform::Error);
    EXPECT_TRUE(programs_.started.empty());
    EXPECT_TRUE(ui_.notices.empty());
}

TEST_F(OpenerTest, AnOutcomeArrivingAfterTheOpenerIsGoneIsDropped) {
    {
        auto opener = make();
        opener.open(package_.string());
        ASSERT_TRUE(opener.wait_idle(std::chrono::seconds(30)));
    }
    queue_.drain();
    EXPECT_TRUE(ui_.notices.empty());
}

// With no Minecraft found nothing is unpacked anywhere: the file waits, the
// report and the notice say so, and once a folder is given the file that
// waited goes there, reported as any import.
TEST_F(OpenerTest, WithoutMinecraftTheFileWaitsUntilAFolderIsGiven) {
    hosts::local::LocalContentOpener opener(std::nullopt, programs_, queue_, ui_, log_, system_);
    Reports reports(opener);
    opener.open(package_.string());
    ASSERT_TRUE(opener.wait_idle(std::chrono::seconds(30)));
    queue_.drain();
    ASSERT_EQ(reports.got.size(), 1U);
    EXPECT_FALSE(reports.got[0].ok);
    EXPECT_EQ(reports.got[0].kind, platform::FailureKind::NotFound);
    EXPECT_THAT(reports.got[0].reason, HasSubstr("Minecraft was not found on this computer"));
    EXPECT_THAT(ui_.notices, ElementsAre("Minecraft was not found on this computer. The file is kept at " +
                                         package_.string() +
                                         ". Install the Bedrock launcher, or choose Minecraft's folder."));
    EXPECT_FALSE(opener.minecraft_folder());
    EXPECT_EQ(opener.waiting(), std::vector<std::string>{package_.string()});
    // Nothing but the package itself anywhere below the test's folder.
    EXPECT_EQ(local_test::tree(dir_.path()), (std::vector<std::string>{"data", "data/1Pack.mcpack"}));

    std::filesystem::create_directories(dir_ / "mc" / "games" / "com.mojang");
    opener.use_minecraft_folder(dir_ / "mc");
    ASSERT_TRUE(opener.wait_idle(std::chrono::seconds(30)));
    queue_.drain();
    ASSERT_EQ(reports.got.size(), 2U);
    EXPECT_EQ(reports.got[1].path, package_.string());
    EXPECT_TRUE(reports.got[1].ok);
    EXPECT_EQ(reports.got[1].reason, "");
    EXPECT_TRUE(std::filesystem::exists(dir_ / "mc/games/com.mojang/behavior_packs/Hearth Recipes/manifest.json"));
    EXPECT_EQ(opener.minecraft_folder(), dir_ / "mc");
    EXPECT_TRUE(opener.waiting().empty());
}

// --- the platform as a whole ------------------------------------------------

TEST(LocalPlatform, InstallsAShippedPackageThroughTheBridge) {
    local_test::ScratchDir dir;
    // A home of its own, whose launcher has run once.
    Environment env{{"XDG_DATA_HOME", (dir / "share").c_str()},
                    {"HOME", (dir / "home").c_str()},
                    {"XDG_CONFIG_HOME", (dir / "config").c_str()}};
    std::filesystem::create_directories(dir / "share" / "mcpelauncher" / "games" / "com.mojang");
    hosts::local::Options options;
    options.assets_dir = EMBERLEAF_ASSETS_DIR;
    options.gallery_dir = dir / "Pictures";
    options.log_to_stderr = false;
    runtime::UiQueue queue;
    local_test::RecordingUi ui;
    hosts::local::LocalPlatform platform(options, queue, ui, std::make_unique<local_test::RecordingPrograms>());

    EXPECT_EQ(platform.options().data_dir, dir / "share" / "com.vorkelmods.emberleaf");
    EXPECT_EQ(platform.options().minecraft_dir, dir / "share" / "mcpelauncher");
    EXPECT_EQ(platform.system().platform_kind(), platform::PlatformKind::DesktopEditor);
    EXPECT_EQ(platform.system().app_identifier(), "com.vorkelmods.emberleaf");
    EXPECT_TRUE(platform.ads().configured()) << platform.ads().configuration_error();

    // What the install control does: read, write the copy, hand it on.
    auto& files = platform.files();
    auto read = files.read(files.join(files.packed_assets_path(), "2EmberleafEmberforgeTools.mcaddon"));
    for (int i = 0; i < 100 && !read.done(); ++i) {
        platform.wait_idle(std::chrono::seconds(30));
        queue.drain();
    }
    ASSERT_TRUE(read.done());
    ASSERT_EQ(read.outcome(), platform::ReadOutcome::Success) << read.error();
    const std::string copy = files.join(files.private_data_path(), "2EmberleafEmberforgeTools.mcaddon");
    files.write_received_bytes(copy, read);
    read.release();
    auto& java = platform.java();
    platform::JavaHandle opener(java, java.find_class(EMBERLEAF_CONTENT_OPENER_CLASS));
    platform::JavaHandle player(java, java.find_class(platform::kPlayerClassName));
    platform::JavaHandle activity(java, java.get_static_field(player.get(), platform::kCurrentActivityField));
    java.call_static(opener.get(), "OpenContent", {activity.get(), copy});
    ASSERT_TRUE(platform.wait_idle(std::chrono::seconds(30)));
    queue.drain();

    // Its two packs, in one notice of the outcome.
    auto told = ui.notices;
    std::erase(told, "Import started");
    ASSERT_EQ(told.size(), 1U);
    EXPECT_THAT(told[0], testing::StartsWith("Successfully imported \xE2\x80\x9C"));
    EXPECT_THAT(told[0], testing::HasSubstr(", "));
    EXPECT_FALSE(local_test::tree(platform.options().minecraft_dir / "games" / "com.mojang").empty());
}

}  // namespace
