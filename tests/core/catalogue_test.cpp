// The build's catalogue: design values, the sizes and scripts of the texts,
// the file-name forms, the shipped policy and agreement with docs/content.md.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/vorkelmodsstudioemberleaf.hpp"
#include "runtime/texts.hpp"
#include "support/languages.hpp"

namespace core_test {
namespace {

using C = vorkelmodsstudioemberleaf;
using testing::HasSubstr;

// Code points of a UTF-8 text; fails the test on malformed UTF-8.
std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size() + (extra == 0 ? 1 : 0)) {
            ADD_FAILURE() << "malformed UTF-8 at byte " << i << " of \"" << text << "\"";
            return out;
        }
        char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                ADD_FAILURE() << "malformed UTF-8 at byte " << i + static_cast<std::size_t>(k);
                return out;
            }
            cp = (cp << 6) | (next & 0x3F);
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

bool is_latin_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }
bool is_cyrillic(char32_t c) { return c >= 0x0400 && c <= 0x04FF; }
bool is_arabic_letter(char32_t c) { return c >= 0x0621 && c <= 0x064A; }

// Other: a script none of the others is, whose paragraphs may hold no letter
// of those.
enum class Script { Latin, Cyrillic, Arabic, Other };

// The script a language writes its own name in ("Русский").
Script script_of(std::string_view name) {
    int latin = 0, cyrillic = 0, arabic = 0;
    for (const char32_t c : code_points(name)) {
        latin += is_latin_letter(c) ? 1 : 0;
        cyrillic += is_cyrillic(c) ? 1 : 0;
        arabic += is_arabic_letter(c) ? 1 : 0;
    }
    if (latin == 0 && cyrillic == 0 && arabic == 0) return Script::Other;
    if (latin >= cyrillic && latin >= arabic) return Script::Latin;
    return cyrillic >= arabic ? Script::Cyrillic : Script::Arabic;
}

struct Paragraph {
    std::string language;
    std::string field;
    std::string_view text;
    Script script;
};

// Every description paragraph in every listed language, from the tables of
// the assets the tests read, each to be in the script of its language's name.
std::vector<Paragraph> paragraphs() {
    const auto& tables = test_support::text_tables();
    std::vector<Paragraph> out;
    for (const auto key : {C::AboutMode1, C::AboutMode1_2, C::AboutMode2, C::AboutMode2_2, C::AboutMode3, C::AboutMode3_2}) {
        for (const auto& language : tables.languages()) {
            const auto& code = language.code;
            const auto& table = tables.table(code);
            const auto it = table.find(key);
            const auto name = table.find("language_name");
            if (it == table.end() || name == table.end()) {
                ADD_FAILURE() << code << " has no " << (it == table.end() ? std::string(key) : "language_name");
                continue;
            }
            out.push_back({code, code + " " + std::string(key), it->second, script_of(name->second)});
        }
    }
    return out;
}

int sentences(const std::vector<char32_t>& text) {
    int n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        const bool terminal = c == U'.' || c == U'!' || c == U'?' || c == U'\u061F';
        if (terminal && (i + 1 == text.size() || text[i + 1] == U' ')) ++n;
    }
    return n;
}

TEST(Catalogue, DesignValuesAreAsChosen) {
    EXPECT_EQ(C::ButtonTitleColor, "#d14826");
    EXPECT_EQ(C::LoadingBar, "#eb7760");
    EXPECT_EQ(C::LoadingBack, "#9e0808");
    EXPECT_EQ(C::ModName1, "1");
    EXPECT_EQ(C::ModName2, "1");
    EXPECT_EQ(C::ModName3, "1");
}

TEST(Catalogue, TitlesAreElevenToNineteenCharacters) {
    for (const auto title : {C::ModName1EN, C::ModName2EN, C::ModName3EN}) {
        SCOPED_TRACE(title);
        const auto length = code_points(title).size();
        EXPECT_GE(length, 11U);
        EXPECT_LE(length, 19U);
    }
}

TEST(Catalogue, ParagraphsAreOneToThreeSentencesOf95To193CharactersInTheirOwnScript) {
    std::set<std::pair<std::string, std::string_view>> seen;  // language, text
    for (const auto& p : paragraphs()) {
        SCOPED_TRACE(p.field);
        const auto text = code_points(p.text);
        EXPECT_GE(text.size(), 95U);
        EXPECT_LE(text.size(), 193U);
        const int n = sentences(text);
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 3);
        ASSERT_FALSE(text.empty());
        EXPECT_THAT(std::u32string_view(U".!?\u061F"), testing::Contains(text.back())) << "ends a sentence";
        EXPECT_TRUE(seen.insert({p.language, p.text}).second) << "the same text stands in two fields";

        int latin = 0, cyrillic = 0, arabic = 0;
        for (const char32_t c : text) {
            latin += is_latin_letter(c) ? 1 : 0;
            cyrillic += is_cyrillic(c) ? 1 : 0;
            arabic += is_arabic_letter(c) ? 1 : 0;
        }
        switch (p.script) {
            case Script::Latin: EXPECT_EQ(cyrillic + arabic, 0); break;
            case Script::Cyrillic: EXPECT_EQ(latin + arabic, 0); EXPECT_GT(cyrillic, 0); break;
            case Script::Arabic: EXPECT_EQ(latin + cyrillic, 0); EXPECT_GT(arabic, 0); break;
            case Script::Other: EXPECT_EQ(latin + cyrillic + arabic, 0); break;
        }
    }
}

TEST(Catalogue, PackageNamesStartWithTheNumberAndTheBrandAndEndInTheirPackType) {
    struct Case {
        std::string_view name;
        const char* form;
    };
    for (const Case c : {Case{C::FileName1, "1Emberleaf[A-Z][A-Za-z0-9]+\\.mcpack"},
                         Case{C::FileName2, "2Emberleaf[A-Z][A-Za-z0-9]+\\.mcaddon"},
                         Case{C::FileName3, "3Emberleaf[A-Z][A-Za-z0-9]+\\.mcpack"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(std::regex_match(std::string(c.name), std::regex(c.form)));
    }
}

TEST(Catalogue, SkinNamesAreBarePngNamesEndingInTheirNumber) {
    const std::string_view skins[] = {C::Skin1, C::Skin2, C::Skin3, C::Skin4, C::Skin5, C::Skin6};
    std::set<std::string_view> seen;
    for (int n = 1; n <= 6; ++n) {
        const auto name = std::string(skins[n - 1]);
        SCOPED_TRACE(name);
        // A bare name: no folder part, as it is used below two different folders.
        EXPECT_TRUE(std::regex_match(name, std::regex("[a-z0-9_]*[a-z_]" + std::to_string(n) + "\\.png")));
        EXPECT_TRUE(seen.insert(skins[n - 1]).second);
    }
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Catalogue, PolicyAddressOpensThePolicyTheBuildShips) {
    const std::string url(C::privacyPolicyURL);
    ASSERT_FALSE(url.empty());
    for (const char c : url) {
        EXPECT_GT(static_cast<unsigned char>(c), 0x20) << "an address with blanks or controls does not open: " << url;
    }
    if (url.find(':') != std::string::npos) {
        // Set to a web address at configure time.
        EXPECT_EQ(url.rfind("https://", 0), 0U) << url;
        return;
    }
    // A relative address: a page among the packed assets, wherever they are.
    const std::filesystem::path page = std::filesystem::path(EMBERLEAF_ASSETS_DIR) / url;
    ASSERT_TRUE(std::filesystem::is_regular_file(page)) << page;
    const std::string html = read_text(page);
    EXPECT_THAT(html, HasSubstr("Privacy Policy"));
    EXPECT_THAT(html, HasSubstr("Skins Minecraft"));
    EXPECT_THAT(html, HasSubstr("advertising identifier"));
}

TEST(Catalogue, ContentDocumentNamesWhatTheCatalogueShips) {
    const std::string doc = read_text(std::filesystem::path(EMBERLEAF_SOURCE_DIR) / "docs" / "content.md");
    ASSERT_FALSE(doc.empty());
    for (const auto name : {C::ModName1EN, C::ModName2EN, C::ModName3EN, C::FileName1, C::FileName2, C::FileName3,
                            C::Skin1, C::Skin2, C::Skin3, C::Skin4, C::Skin5, C::Skin6}) {
        EXPECT_THAT(doc, HasSubstr(std::string(name)));
    }
}

}  // namespace
}  // namespace core_test
