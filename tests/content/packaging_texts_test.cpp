// The menu entry and the AppStream metainfo speak the app's own words: each
// of their texts, in every language the tables list, is the table's text.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/texts.hpp"
#include "support/process.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

const fs::path binary_dir = EMBERLEAF_BINARY_DIR;
const fs::path translate = binary_dir / "tools/translate/translate";

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool has_line(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(PackagingTexts, TheBuiltMenuEntryAndMetainfoSayWhatEachTableSays) {
    // The tables the build made them from (the tests may be reading a copy
    // of the assets with a language added).
    const auto tables = runtime::TextTables::load(fs::path(EMBERLEAF_SOURCE_DIR) / "content" / "texts");
    const std::string entry = read(binary_dir / "desktop" / (std::string(EMBERLEAF_APP_ID) + ".desktop"));
    const std::string metainfo = read(binary_dir / "desktop" / (std::string(EMBERLEAF_APP_ID) + ".metainfo.xml"));
    ASSERT_FALSE(entry.empty());
    ASSERT_FALSE(metainfo.empty());
    for (const auto& language : tables.languages()) {
        SCOPED_TRACE(language.code);
        const bool english = language.code == "en";
        const auto text = [&](const char* key) { return tables.text(language.code, key); };
        for (const auto& [field, key] : {std::pair{"GenericName", "app_generic_name"}, {"Comment", "app_summary"},
                                         {"Keywords", "app_keywords"}}) {
            const std::string name = english ? field : std::string(field) + "[" + language.code + "]";
            EXPECT_TRUE(has_line(entry, name + "=" + text(key))) << name;
        }
        const std::string lang = english ? "" : " xml:lang=\"" + language.code + "\"";
        EXPECT_TRUE(has_line(metainfo, "  <summary" + lang + ">" + text("app_summary") + "</summary>"));
        for (const char* key : {"app_description_catalogue", "app_description_adverts", "app_description_languages"})
            EXPECT_TRUE(has_line(metainfo, "    <p" + lang + ">" + text(key) + "</p>")) << key;
        EXPECT_TRUE(has_line(metainfo, "    <lang>" + language.code + "</lang>"));
    }
    EXPECT_THAT(entry + metainfo, testing::Not(HasSubstr("{{")));
}

// The filler on a template of one line, over a table of English and one
// other language: what it wrote, or its error.
TEST(PackagingTexts, EachLineIsFilledOncePerLanguageOrTheBuildStopsNamingIt) {
    const support::TestFolder scratch("content");
    const fs::path texts = scratch / "texts";
    fs::create_directories(texts);
    std::ofstream(texts / "languages.json") << R"({"languages": [{"code": "xx"}, {"code": "en"}]})";
    std::ofstream(texts / "en.json") << R"({"k": "Fish & <chips>\\ too", "only_en": "here"})";
    std::ofstream(texts / "xx.json") << R"({"k": "Ryba", "only_en": ""})";
    struct Case {
        const char* line;
        const char* written;  // empty: refused
        const char* error;
    };
    const Case cases[] = {
        {"Comment={{k}}", "Comment=Fish & <chips>\\\\ too\nComment[xx]=Ryba\n", ""},
        {"    <p>{{k}}</p>", "    <p>Fish &amp; &lt;chips&gt;\\ too</p>\n    <p xml:lang=\"xx\">Ryba</p>\n", ""},
        {"  <lang>{{language code}}</lang>", "  <lang>en</lang>\n  <lang>xx</lang>\n", ""},
        {"Categories=Game;", "Categories=Game;\n", ""},
        {"Comment=Say {{k}}", "", "a {{key}} must fill a whole value"},
        {"<p>{{k}}</q>", "", "a {{key}} must fill a whole value"},
        {"Comment={{none}}", "", "texts/en.json has no \"none\""},
        {"Comment={{only_en}}", "", "texts/xx.json has no \"only_en\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const fs::path in = scratch / "app.in";
        const fs::path out = scratch / "app.out";
        const fs::path said = scratch / "said.txt";
        fs::remove(out);
        std::ofstream(in) << "first\n" << c.line << "\n";
        support::Child run({translate.string(), in.string(), texts.string(), out.string()}, support::environment(),
                           said);
        const int status = run.finish(std::chrono::seconds(30));
        if (*c.written) {
            EXPECT_EQ(status, 0) << support::read_all(said);
            EXPECT_EQ(read(out), std::string("first\n") + c.written);
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_THAT(support::read_all(said), HasSubstr(in.string() + ":2: "));
            EXPECT_THAT(support::read_all(said), HasSubstr(c.error));
            EXPECT_FALSE(fs::exists(out)) << "nothing half made is left";
        }
    }
}

}  // namespace
