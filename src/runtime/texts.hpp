#pragma once
// The build's text tables: one table per language, keyed by name, packed as
// `texts/<code>.json` beside `texts/languages.json`, which lists the languages
// one a line. English is the table every other falls back to; a translator
// adds a language with one table and one line, nothing else.
//
//     auto tables = runtime::TextTables::load(assets / "texts");
//     const auto& language = tables.resolve(system_language);   // "de" gives English
//     tables.text(language.code, "back");                        // "Назад" for "ru"

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace runtime {

// A language's own name for itself is its table's "language_name".
struct LanguageInfo {
    std::string code;  // ISO 639-1, as the platform names the system language
    bool right_to_left = false;
};

class TextTables {
public:
    // What is wrong with a table read after the start, naming its file.
    using Report = std::function<void(const std::string& problem)>;

    // Empty tables: English only, and every key reads as itself.
    TextTables();
    // Reads languages.json and the English table, which every other falls
    // back to; raises platform::Error naming the file and what is wrong.
    // English must be among them. Each other table is read the first time a
    // text of it is asked for (at a start, only the language shown): one
    // that cannot be read then is said to `report` and reads as English.
    static TextTables load(const std::filesystem::path& folder, Report report = {});

    const std::vector<LanguageInfo>& languages() const { return languages_; }
    // The language texts are shown in for this system language: its own when
    // the build has a table for it, English otherwise.
    const LanguageInfo& resolve(std::string_view system_language) const;
    bool has(std::string_view language) const;

    // The text of `key` in that language's table, else in English; a key no
    // table holds reads as itself, so a fault shows where it is.
    const std::string& text(std::string_view language, std::string_view key) const;
    // Every key and text of one language's table (empty for an unknown one).
    const std::map<std::string, std::string, std::less<>>& table(std::string_view language) const;

private:
    using Table = std::map<std::string, std::string, std::less<>>;
    // One language's table, read once, by whichever thread asks first.
    struct Lazy {
        std::filesystem::path file;
        std::unique_ptr<std::once_flag> read = std::make_unique<std::once_flag>();
        Table texts;
    };
    // The table of a listed language, read now if it has not been; null for
    // one not listed.
    const Table* texts_of(std::string_view language) const;

    std::vector<LanguageInfo> languages_;
    // One entry per listed language from the start, so that reading one
    // table never changes the map another thread may be looking in.
    mutable std::map<std::string, Lazy, std::less<>> tables_;
    Report report_;
    mutable std::map<std::string, std::string, std::less<>> missing_;
};

// `text` with each "{name}" replaced by its value; other braces stay.
std::string fill(std::string_view text, std::initializer_list<std::pair<std::string_view, std::string_view>> values);

}  // namespace runtime
