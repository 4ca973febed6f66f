// The build's text tables as shipped: every language has every key, no key
// is left that nothing shows, every key the code or a scene asks for exists,
// and each translation keeps the placeholders its English text fills in.

#include <sys/stat.h>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "assets.hpp"
#include "platform/errors.hpp"
#include "runtime/scene_loader.hpp"
#include "runtime/scene_templates.hpp"
#include "runtime/texts.hpp"
#include "support/catalogue.hpp"
#include "support/languages.hpp"
#include "support/test_folder.hpp"

namespace {

using nlohmann::json;
using namespace content_test;

const auto texts_dir = assets() / "texts";
const std::filesystem::path source_dir = EMBERLEAF_SOURCE_DIR;

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string
// instead of an error; in scene_keys() json::parse then throws on it.
std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every "key" of a text element in the shipped scenes, as the loader builds
// them (a template's keys as its uses make them).
std::set<std::string> scene_keys() {
    std::set<std::string> keys;
    std::function<void(const json&)> visit = [&](const json& node) {
        if (auto t = node.find("text"); t != node.end() && t->contains("key")) keys.insert(t->at("key"));
        if (auto c = node.find("children"); c != node.end())
            for (const auto& child : *c) visit(child);
    };
    const auto scenes = assets() / "scenes";
    for (const auto& [index, file] : runtime::read_build_list((scenes / "build.json").string()).scenes) {
        const json doc = runtime::read_scene_document((scenes / file).string());
        for (const auto& root : doc.at("roots")) visit(root);
    }
    return keys;
}

// The keys the code names: the text of a label (`set_text_key("…")`), a
// text looked up by the app (`Text("…")`) or by a host (`text("…")`,
// `text(cond ? "…" : "…")`, and the console's `say` and `tag`), a notice's
// (`show_notice(label, "…"`), the console's help lines (`Usage{"tap N",
// "…"}`); and the keys the catalogue table gives for the add-ons'
// descriptions and the skins' names.
std::map<std::string, std::string> code_keys() {
    static const std::regex call(R"re(\b(?:set_text_key|Text|text|say|tag)\(\s*(?:[^()"]*\?\s*)?"([a-z0-9_]+)"(?:\s*:\s*"([a-z0-9_]+)")?)re");
    static const std::regex notice(R"re(\bshow_notice\(\s*\w+\s*,\s*"([a-z0-9_]+)")re");
    static const std::regex usage(R"re(\bUsage\{\s*"[^"]*"\s*,\s*"([a-z0-9_]+)"\s*\})re");
    std::map<std::string, std::string> keys;  // key -> a file that names it
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source_dir / "src")) {
        if (entry.path().extension() != ".cpp" && entry.path().extension() != ".hpp") continue;
        const std::string code = read(entry.path());
        const auto where = entry.path().lexically_relative(source_dir).string();
        for (auto it = std::sregex_iterator(code.begin(), code.end(), call); it != std::sregex_iterator(); ++it) {
            for (int group : {1, 2})
                if ((*it)[group].matched) keys.emplace((*it)[group].str(), where);
        }
        for (const auto* named : {&notice, &usage})
            for (auto it = std::sregex_iterator(code.begin(), code.end(), *named); it != std::sregex_iterator(); ++it)
                keys.emplace((*it)[1].str(), where);
    }
    for (const auto& addon : test_support::catalogue().addons)
        for (const auto& key : addon.paragraphs) keys.emplace(key, "catalogue.json");
    for (const auto& skin : test_support::catalogue().skins) keys.emplace(skin.title, "catalogue.json");
    return keys;
}

// The keys the menu entry and the metainfo take their words from ({{key}}).
std::set<std::string> packaging_keys() {
    static const std::regex key(R"(\{\{([a-z0-9_]+)\}\})");
    std::set<std::string> keys;
    for (const auto& entry : std::filesystem::directory_iterator(source_dir / "content" / "desktop")) {
        const std::string text = read(entry.path());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), key); it != std::sregex_iterator(); ++it)
            keys.insert((*it)[1].str());
    }
    return keys;
}

// Placeholders such as {seconds} in a text.
std::set<std::string> placeholders(const std::string& text) {
    // Lowercase letters and underscores only, so {0} or {Seconds} would not count. As the result
    // is a set, a translation may move or repeat a placeholder but not drop, add or rename one.
    static const std::regex placeholder(R"(\{[a-z_]+\})");
    std::set<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder); it != std::sregex_iterator(); ++it)
        out.insert(it->str());
    return out;
}

TEST(TextTables, EveryListedLanguageHasEveryKeyAndNothingElse) {
    const auto tables = runtime::TextTables::load(texts_dir);
    ASSERT_GE(tables.languages().size(), 5U);
    const auto& english = tables.table("en");
    // With an empty English table the key loop would check nothing and still pass.
    ASSERT_FALSE(english.empty());
    for (const auto& language : tables.languages()) {
        SCOPED_TRACE(language.code);
        const auto& table = tables.table(language.code);
        for (const auto& [key, text] : english) {
            auto it = table.find(key);
            // Reports the gap and goes on, so that one run lists every missing key, and the end
            // iterator is not dereferenced below.
            if (it == table.end()) {
                ADD_FAILURE() << "texts/" << language.code << ".json has no \"" << key << "\"";
                continue;
            }
            EXPECT_FALSE(it->second.empty()) << key;
            EXPECT_EQ(placeholders(it->second), placeholders(text)) << key << ": " << it->second;
        }
        // The other direction: a key left behind in a translation after English dropped it.
        for (const auto& [key, text] : table)
            EXPECT_TRUE(english.contains(key)) << "texts/" << language.code << ".json: \"" << key
                                               << "\" is not in the English table";
    }
}

TEST(TextTables, EveryTableFileIsListedOnce) {
    const auto tables = runtime::TextTables::load(texts_dir);
    std::set<std::string> listed;
    // The set would swallow a code listed twice; that load() refuses such a list is checked in
    // ABrokenTableIsRefusedNamingItsFile.
    for (const auto& l : tables.languages()) listed.insert(l.code + ".json");
    for (const auto& entry : std::filesystem::directory_iterator(texts_dir)) {
        const auto name = entry.path().filename().string();
        if (name == "languages.json") continue;
        EXPECT_TRUE(listed.contains(name)) << "texts/" << name << " is not in languages.json";
    }
    EXPECT_TRUE(tables.resolve("ar").right_to_left);
    EXPECT_FALSE(tables.resolve("ru").right_to_left);
}

// The names the skin pack takes from the tables (content/skin_pack).
std::set<std::string> skin_pack_keys() {
    const json doc = json::parse(read(source_dir / "content/skin_pack/skin_pack.json"));
    std::set<std::string> keys{doc.at("name").get<std::string>(), doc.at("description").get<std::string>()};
    for (const auto& skin : doc.at("skins")) keys.insert(skin.at("name").get<std::string>());
    return keys;
}

TEST(TextTables, EveryKeyIsUsedAndEveryUsedKeyExists) {
    const auto tables = runtime::TextTables::load(texts_dir);
    const auto& english = tables.table("en");
    auto in_scenes = scene_keys();
    in_scenes.merge(skin_pack_keys());
    const auto in_code = code_keys();
    const auto in_packaging = packaging_keys();
    for (const auto& key : in_scenes) EXPECT_TRUE(english.contains(key)) << "a scene shows \"" << key << "\"";
    for (const auto& [key, file] : in_code) EXPECT_TRUE(english.contains(key)) << file << " asks for \"" << key << "\"";
    for (const auto& key : in_packaging) EXPECT_TRUE(english.contains(key)) << "content/desktop asks for \"" << key << "\"";
    for (const auto& [key, text] : english)
        EXPECT_TRUE(in_scenes.contains(key) || in_code.contains(key) || in_packaging.contains(key))
            << "\"" << key << "\" (" << text << ") is shown nowhere";
}

TEST(TextTables, ABrokenTableIsRefusedNamingItsFile) {
    // A folder of its own: another run of this test may be going at once.
    const support::TestFolder scratch("content");
    const auto dir = scratch.path() / "broken-texts";
    struct Case {
        const char* languages;
        const char* table;
        const char* says;
    };
    for (const Case& c : {
             Case{R"({"languages": [{"code": "en"}]})", R"({"back": 3})", "en.json"},
             Case{R"({"languages": [{"code": "en"}]})", R"({"back": "Back",})", "en.json"},
             Case{R"({"languages": [{"code": "english"}]})", "{}", "languages.json"},
             Case{R"({"languages": [{"code": "ru"}]})", "{}", "English"},
             Case{R"({"languages": [{"code": "en"}, {"code": "en"}]})", "{}", "twice"},
             Case{R"({"languages": [{"code": "en", "direction": "up"}]})", "{}", "direction"},
         }) {
        SCOPED_TRACE(c.languages);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "languages.json") << c.languages;
        std::ofstream(dir / "en.json") << c.table;
        std::ofstream(dir / "ru.json") << "{}";
        try {
            (void)runtime::TextTables::load(dir);
            ADD_FAILURE() << "loaded";
        } catch (const platform::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(TextTables, AnUnknownLanguageFallsBackToEnglishAndAnUnknownKeyReadsAsItself) {
    const auto tables = runtime::TextTables::load(texts_dir);
    const auto& unspoken = test_support::a_language_without_a_table();
    EXPECT_EQ(tables.resolve(unspoken).code, "en");
    EXPECT_EQ(tables.resolve("").code, "en");
    EXPECT_EQ(tables.text(unspoken, "back"), "Back");
    EXPECT_EQ(tables.text("ru", "back"), "Назад");
    EXPECT_EQ(tables.text("ru", "no_such_key"), "no_such_key");
    EXPECT_EQ(runtime::fill("Reward in {seconds} s {other}", {{"seconds", "3"}}), "Reward in 3 s {other}");
}

// Only English is read at the load; another table when a text of it is first
// asked for. One broken then reads as English, its fault reported naming it.
TEST(TextTables, AnotherLanguageIsReadWhenFirstShownAndABrokenOneReadsAsEnglish) {
    // A folder of its own: another run of this test may be going at once.
    const support::TestFolder scratch("content");
    const auto dir = scratch.path() / "lazy-texts";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "languages.json") << R"({"languages": [{"code": "en"}, {"code": "ru"}, {"code": "de"}]})";
    std::ofstream(dir / "en.json") << R"({"back": "Back", "next": "Next"})";
    std::ofstream(dir / "ru.json") << R"({"back": "Назад"})";
    std::ofstream(dir / "de.json") << R"({"back": 3})";
    std::vector<std::string> reported;
    const auto tables = runtime::TextTables::load(dir, [&](const std::string& p) { reported.push_back(p); });
    // Changed after the load, and still read as it is now: read when asked.
    std::ofstream(dir / "ru.json") << R"({"back": "Назад!"})";
    EXPECT_EQ(tables.text("ru", "back"), "Назад!");
    EXPECT_EQ(tables.text("ru", "next"), "Next");
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(tables.text("de", "back"), "Back");
    EXPECT_TRUE(tables.table("de").empty());
    ASSERT_EQ(reported.size(), 1U);
    EXPECT_NE(reported[0].find("de.json"), std::string::npos) << reported[0];
    EXPECT_TRUE(tables.has("de"));
    std::filesystem::remove_all(dir);
}

// A table that cannot be one (a link to /dev/zero in a copied assets folder,
// a folder, a FIFO, a huge file, a dangling link) is never read whole or
// waited on: that language reads as English, the others as they are, and
// the report names the file and the cause.
TEST(TextTables, ATableThatIsNoFileOrTooLargeReadsAsEnglishNamingItsCause) {
    const support::TestFolder scratch("content");
    const auto dir = scratch.path() / "bad-texts";
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* cause;
    };
    const std::vector<Case> cases = {
        {"a device", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); }, "not a regular file"},
        {"a folder", [](const auto& p) { std::filesystem::create_directory(p); }, "it is a folder"},
        {"a FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "not a regular file"},
        {"too large",
         [](const auto& p) {
             std::ofstream out(p);
             out << "{\"back\": \"" << std::string(std::size_t{1} << 20, 'x') << "\"}";
         },
         "larger than 1 MiB"},
        {"a dangling link", [](const auto& p) { std::filesystem::create_symlink("nowhere.json", p); },
         "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "languages.json") << R"({"languages": [{"code": "en"}, {"code": "ru"}, {"code": "es"}]})";
        std::ofstream(dir / "en.json") << R"({"back": "Back"})";
        std::ofstream(dir / "es.json") << R"({"back": "Atrás"})";
        c.make(dir / "ru.json");
        std::vector<std::string> reported;
        const auto tables = runtime::TextTables::load(dir, [&](const std::string& p) { reported.push_back(p); });
        EXPECT_EQ(tables.text("ru", "back"), "Back");
        EXPECT_EQ(tables.text("es", "back"), "Atrás") << "only the bad table's language falls back";
        ASSERT_EQ(reported.size(), 1U);
        EXPECT_THAT(reported[0], ::testing::AllOf(::testing::HasSubstr((dir / "ru.json").string()),
                                                  ::testing::HasSubstr(c.cause),
                                                  ::testing::HasSubstr("shown in English")));
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
