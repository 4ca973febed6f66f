#pragma once
// The languages the app speaks, as the text tables' own list names them
// (texts/languages.json of the assets the tests read), each with the device
// language that picks it and its texts as a user reads them, and device
// languages it does not speak: the one table that every test of a text in
// each language compares with. A language added to the list is checked with
// the others, and none of the languages taken as unspoken is ever one of it.

#include <array>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/Language.hpp"
#include "runtime/texts.hpp"
#include "support/assets_folder.hpp"

namespace test_support {

// The tables of the assets the tests read.
inline const runtime::TextTables& text_tables() {
    static const auto tables = runtime::TextTables::load(support::assets_folder() / "texts");
    return tables;
}

// The texts as given for the app's first languages, word for word. A listed
// language without given texts is held to its own table instead, so that
// what is checked is that the device language picks that table.
struct GivenTexts {
    const char* code;
    const char* saved_to_gallery;
    const char* install;
};
inline constexpr std::array<GivenTexts, 5> kGivenTexts{{
    {"en", "Saved to Gallery", "Install"},
    {"ru", "Загружено в галерею", "Установить"},
    {"es", "Guardado en la galería", "Instalar"},
    {"pt", "Salvo na Galeria", "Instale"},
    {"ar", "تم الحفظ في المعرض", "تثبيت"},
}};

struct SpokenLanguage {
    std::string code;  // the device's system language
    Language language;
    std::string saved_to_gallery;  // the gallery toast
    std::string install;           // the install button
};

// Every listed language, in the list's order.
inline const std::vector<SpokenLanguage>& spoken_languages() {
    static const auto spoken = [] {
        std::vector<SpokenLanguage> out;
        for (const auto& listed : text_tables().languages()) {
            const auto& table = text_tables().table(listed.code);
            const auto own = [&](const char* key) {
                const auto it = table.find(key);
                return it != table.end() ? it->second
                                         : "(texts/" + listed.code + ".json has no \"" + std::string(key) + "\")";
            };
            SpokenLanguage s{listed.code, Language(listed.code), own("saved_to_gallery"), own("install")};
            for (const auto& given : kGivenTexts) {
                if (listed.code == given.code) {
                    s.saved_to_gallery = given.saved_to_gallery;
                    s.install = given.install;
                }
            }
            out.push_back(std::move(s));
        }
        return out;
    }();
    return spoken;
}

inline const SpokenLanguage& english() {
    for (const auto& s : spoken_languages())
        if (s.language == Language::English) return s;
    throw std::logic_error("the text tables list no English");  // the tables refuse to load without it
}

// A device language the app has no texts for, with a locale that names it.
struct UnspokenLanguage {
    std::string code;  // "" when the platform cannot name one
    std::string locale;
};

// Device languages the list does not speak, and one the platform cannot
// name: each falls back to English. Never empty of a real code: should the
// list ever speak every usual one, the first two letters it lacks stand in.
inline const std::vector<UnspokenLanguage>& unspoken_languages() {
    static const auto unspoken = [] {
        std::vector<UnspokenLanguage> out;
        for (const auto& [code, locale] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"de", "de_DE.UTF-8"}, {"zh", "zh_CN"}, {"uk", "uk_UA"}, {"fr", "fr_FR"}, {"ja", "ja_JP.UTF-8"}})
            if (!text_tables().has(code)) out.push_back({code, locale});
        for (char a = 'a'; out.empty() && a <= 'z'; ++a)
            for (char b = 'a'; out.empty() && b <= 'z'; ++b)
                if (const std::string code{a, b}; !text_tables().has(code)) out.push_back({code, code + "_ZZ"});
        out.push_back({"", "C"});
        return out;
    }();
    return unspoken;
}

// The codes of every listed language, in the list's order: the values of a
// test run once per language (named by them).
inline std::vector<std::string> listed_codes() {
    std::vector<std::string> codes;
    for (const auto& spoken : spoken_languages()) codes.push_back(spoken.code);
    return codes;
}

// Whether the game has a language of its own for one the app speaks (its
// "bedrock" locales in texts/languages.json); where it has none, it shows a
// pack's names in English.
inline bool the_game_speaks(const std::string& code) {
    static const auto listed = [] {
        std::ifstream in(support::assets_folder() / "texts" / "languages.json");
        return nlohmann::json::parse(in).at("languages");
    }();
    for (const auto& language : listed) {
        if (language.at("code") == code) return !language.value("bedrock", nlohmann::json::array()).empty();
    }
    throw std::logic_error("texts/languages.json does not list " + code);
}

// The language taken as the example of one without a table.
inline const std::string& a_language_without_a_table() { return unspoken_languages().front().code; }

// One text as a device in each language should show it, spoken or not:
// by_device_language(&SpokenLanguage::install).
struct DeviceText {
    std::string language;
    std::string text;
};
inline std::vector<DeviceText> by_device_language(std::string SpokenLanguage::*text) {
    std::vector<DeviceText> cases;
    for (const auto& spoken : spoken_languages()) cases.push_back({spoken.code, spoken.*text});
    for (const auto& unspoken : unspoken_languages()) cases.push_back({unspoken.code, english().*text});
    return cases;
}

}  // namespace test_support
