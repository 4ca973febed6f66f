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
#include "support/catalogue.hpp"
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
        // The high bits of the lead byte say how many bytes follow: 110 means one, 1110 two, 11110
        // three. A stray continuation byte such as 0x80 fits none of these and gives -1.
        const int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
        // Checked before any following byte is read: a two-byte lead in the last position makes i
        // + 1 equal to the size, and the loop below would run past the end of the view.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size() + (extra == 0 ? 1 : 0)) {
            ADD_FAILURE() << "malformed UTF-8 at byte " << i << " of \"" << text << "\"";
            // The failure is recorded without stopping the test, so callers carry on with the code
            // points decoded so far.
            return out;
        }
        // The shift drops the length marker from the lead byte: one following byte leaves the mask
        // 0x1F, two 0x0F, three 0x07.
        char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                ADD_FAILURE() << "malformed UTF-8 at byte " << i + static_cast<std::size_t>(k);
                return out;
            }
            // Each continuation byte adds six low bits. For D0 A0 the lead leaves 0x10, and (0x10
            // << 6) | 0x20 gives U+0420, a Cyrillic letter.
            cp = (cp << 6) | (next & 0x3F);
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

bool is_latin_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }
bool is_cyrillic(char32_t c) { return c >= 0x0400 && c <= 0x04FF; }
// The Arabic question mark U+061F lies below this range, so it counts as punctuation and not as a
// letter.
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
    // Ties go to Latin, then to Cyrillic. "Русский" counts 0, 7 and 0, so it fails this line and
    // comes out as Cyrillic on the next. Accented letters count for no script: "Español" scores
    // six Latin letters, which is still enough.
    if (latin >= cyrillic && latin >= arabic) return Script::Latin;
    return cyrillic >= arabic ? Script::Cyrillic : Script::Arabic;
}

struct Paragraph {
    std::string language;
    std::string field;
    // A view, not a copy: the text it points to has to outlive the paragraph.
    std::string_view text;
    Script script;
};

// Every description paragraph in every listed language, from the tables of
// the assets the tests read, each to be in the script of its language's name.
std::vector<Paragraph> paragraphs() {
    const auto& tables = test_support::text_tables();
    std::vector<Paragraph> out;
    std::vector<std::string> keys;
    // Keys are not deduplicated. Two fields sharing a key yield the same text twice, which the
    // paragraph test then reports as a repeat.
    for (const auto& addon : test_support::catalogue().addons) keys.insert(keys.end(), addon.paragraphs.begin(), addon.paragraphs.end());
    for (const auto& key : keys) {
        for (const auto& language : tables.languages()) {
            const auto& code = language.code;
            const auto& table = tables.table(code);
            const auto it = table.find(key);
            const auto name = table.find("language_name");
            // A gap is reported and skipped, so a single run lists the gaps of every language. If
            // both entries are missing, the message names the paragraph key.
            if (it == table.end() || name == table.end()) {
                ADD_FAILURE() << code << " has no " << (it == table.end() ? key : "language_name");
                continue;
            }
            out.push_back({code, code + " " + key, it->second, script_of(name->second)});
        }
    }
    return out;
}

// A mark ends a sentence when a space or the end of the text follows it. "Hi! v1.2 ok." gives 2,
// because the dot in 1.2 is followed by a digit; an ellipsis counts once.
int sentences(const std::vector<char32_t>& text) {
    int n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        const bool terminal = c == U'.' || c == U'!' || c == U'?' || c == U'\u061F';
        if (terminal && (i + 1 == text.size() || text[i + 1] == U' ')) ++n;
    }
    return n;
}

// These values are pinned literally, so a change of design in the catalogue needs the same change
// here. The names seen on the main menu come from ModName1EN and its siblings, not from ModName1
// to ModName3.
TEST(Catalogue, DesignValuesAreAsChosen) {
    EXPECT_EQ(C::ButtonTitleColor, "#d14826");
    EXPECT_EQ(C::LoadingBar, "#eb7760");
    EXPECT_EQ(C::LoadingBack, "#9e0808");
    EXPECT_EQ(C::ModName1, "1");
    EXPECT_EQ(C::ModName2, "1");
    EXPECT_EQ(C::ModName3, "1");
}

TEST(Catalogue, TitlesAreElevenToNineteenCharacters) {
    for (const auto& addon : test_support::catalogue().addons) {
        SCOPED_TRACE(addon.title);
        // Measured in code points, so a letter that takes two bytes in UTF-8 still counts as one
        // character.
        const auto length = code_points(addon.title).size();
        EXPECT_GE(length, 11U);
        EXPECT_LE(length, 19U);
    }
}

TEST(Catalogue, ParagraphsAreOneToThreeSentencesOf95To193CharactersInTheirOwnScript) {
    // The language is part of the key, so a text that reads the same in two languages is no
    // repeat.
    std::set<std::pair<std::string, std::string_view>> seen;  // language, text
    for (const auto& p : paragraphs()) {
        SCOPED_TRACE(p.field);
        const auto text = code_points(p.text);
        EXPECT_GE(text.size(), 95U);
        EXPECT_LE(text.size(), 193U);
        const int n = sentences(text);
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 3);
        // The length checks above record a failure and go on, whereas this one ends the test,
        // because back() on an empty vector is undefined.
        ASSERT_FALSE(text.empty());
        EXPECT_THAT(std::u32string_view(U".!?\u061F"), testing::Contains(text.back())) << "ends a sentence";
        EXPECT_TRUE(seen.insert({p.language, p.text}).second) << "the same text stands in two fields";

        int latin = 0, cyrillic = 0, arabic = 0;
        for (const char32_t c : text) {
            latin += is_latin_letter(c) ? 1 : 0;
            cyrillic += is_cyrillic(c) ? 1 : 0;
            arabic += is_arabic_letter(c) ? 1 : 0;
        }
        // One foreign letter is enough to fail: "Minecraft" left in Latin letters inside a
        // Cyrillic paragraph makes latin 9. Digits and punctuation are in none of the counts.
        switch (p.script) {
            case Script::Latin: EXPECT_EQ(cyrillic + arabic, 0); break;
            case Script::Cyrillic: EXPECT_EQ(latin + arabic, 0); EXPECT_GT(cyrillic, 0); break;
            case Script::Arabic: EXPECT_EQ(latin + cyrillic, 0); EXPECT_GT(arabic, 0); break;
            case Script::Other: EXPECT_EQ(latin + cyrillic + arabic, 0); break;
        }
    }
}

TEST(Catalogue, PackageNamesStartWithTheNumberAndTheBrandAndEndInAPackType) {
    const auto& addons = test_support::catalogue().addons;
    for (std::size_t n = 1; n <= addons.size(); ++n) {
        const std::string& name = addons[n - 1].file;
        SCOPED_TRACE(name);
        // The skin pack after the add-ons is named for what it is, as the
        // players see it in their downloads.
        const std::string number = name == "EmberleafSkins.mcpack" && n > 3 ? "" : std::to_string(n);
        // The whole name has to match. For n = 2 that means "2Emberleaf", a capital, at least one
        // more letter or digit, and the extension. The unnumbered skin pack name passes from the
        // fourth place on; earlier it would still need its number.
        EXPECT_TRUE(std::regex_match(name, std::regex(number + "Emberleaf[A-Z][A-Za-z0-9]+\\.(mcpack|mcaddon)")));
    }
}

TEST(Catalogue, SkinNamesAreBarePngNamesEndingInTheirNumber) {
    const auto& skins = test_support::catalogue().skins;
    EXPECT_EQ(skins.size(), 6U) << "the skin screens and their pending flags are six";
    for (std::size_t n = 1; n <= skins.size(); ++n) {
        const std::string& name = skins[n - 1].file;
        SCOPED_TRACE(name);
        // A bare name: no folder part, as it is used below two different folders.
        EXPECT_TRUE(std::regex_match(name, std::regex("[a-z0-9_]*[a-z_]" + std::to_string(n) + "\\.png")));
    }
}

// A file that cannot be opened gives an empty string rather than an error, so callers check for
// the file or for empty text themselves.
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
        // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative
        // and fail as if they were controls.
        EXPECT_GT(static_cast<unsigned char>(c), 0x20) << "an address with blanks or controls does not open: " << url;
    }
    if (url.find(':') != std::string::npos) {
        // Set to a web address at configure time.
        EXPECT_EQ(url.rfind("https://", 0), 0U) << url;
        // For a web address the form alone is checked; the page is not fetched, and the checks of
        // its wording below are skipped.
        return;
    }
    // A relative address: a page among the packed assets, wherever they are.
    const std::filesystem::path page = std::filesystem::path(EMBERLEAF_ASSETS_DIR) / url;
    ASSERT_TRUE(std::filesystem::is_regular_file(page)) << page;
    const std::string html = read_text(page);
    // These are exact, case-sensitive matches on the raw HTML, so a tag or line break inside one
    // of the phrases fails the test.
    EXPECT_THAT(html, HasSubstr("Privacy Policy"));
    EXPECT_THAT(html, HasSubstr("Skins Minecraft"));
    EXPECT_THAT(html, HasSubstr("advertising identifier"));
}

// The comparison runs one way: whatever the catalogue lists must appear in the document, while an
// entry left in the document after its removal from the catalogue goes unnoticed.
TEST(Catalogue, ContentDocumentNamesWhatTheCatalogueShips) {
    const std::string doc = read_text(std::filesystem::path(EMBERLEAF_SOURCE_DIR) / "docs" / "content.md");
    // Stops here on a missing or empty document, which would otherwise produce a failure for each
    // title and file name.
    ASSERT_FALSE(doc.empty());
    for (const auto& addon : test_support::catalogue().addons) {
        EXPECT_THAT(doc, HasSubstr(addon.title));
        EXPECT_THAT(doc, HasSubstr(addon.file));
    }
    for (const auto& skin : test_support::catalogue().skins) EXPECT_THAT(doc, HasSubstr(skin.file));
}

}  // namespace
}  // namespace core_test
