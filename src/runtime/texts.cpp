#include "runtime/texts.hpp"

#include "runtime/bounded_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/errors.hpp"

namespace runtime {

namespace {

constexpr std::string_view kEnglish = "en";

// A table is some tens of KiB; anything past this is not one (a link to
// /dev/zero or a disk image in a copied assets folder must not be read whole).
constexpr std::uintmax_t kLargestTable = std::uintmax_t{1} << 20;

// The whole of a table's file, each way it can fail said apart.
std::string read_bounded(const std::filesystem::path& path) {
    const auto cannot = [&](const std::string& why) {
        return platform::Error(path.string() + ": cannot read the text table: " + why);
    };
    auto file = read_bounded_file(path, kLargestTable);
    if (!file.refusal.empty()) throw cannot(file.refusal);
    return std::move(file.text);
}

nlohmann::json read_json(const std::filesystem::path& path) {
    const std::string bytes = read_bounded(path);
    try {
        return nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::parse_error& e) {
        throw platform::Error(path.string() + ": not valid JSON (" + e.what() + ")");
    }
}

std::map<std::string, std::string, std::less<>> read_table(const std::filesystem::path& table_path) {
    const auto table = read_json(table_path);
    if (!table.is_object()) throw platform::Error(table_path.string() + ": needs an object of key to text");
    std::map<std::string, std::string, std::less<>> texts;
    for (const auto& [key, value] : table.items()) {
        if (!value.is_string())
            throw platform::Error(table_path.string() + ": the text of \"" + key + "\" is not a string");
        texts.emplace(key, value.get<std::string>());
    }
    return texts;
}

bool is_language_code(const std::string& code) {
    return code.size() == 2 && code[0] >= 'a' && code[0] <= 'z' && code[1] >= 'a' && code[1] <= 'z';
}

}  // namespace

TextTables::TextTables() : languages_{{std::string(kEnglish), false}} {
    std::call_once(*tables_[std::string(kEnglish)].read, [] {});
}

TextTables TextTables::load(const std::filesystem::path& folder, Report report) {
    const auto list_path = folder / "languages.json";
    const auto list = read_json(list_path);
    if (!list.is_object() || !list.contains("languages") || !list["languages"].is_array())
        throw platform::Error(list_path.string() + ": needs {\"languages\": [...]}");
    TextTables out;
    out.languages_.clear();
    out.tables_.clear();
    out.report_ = std::move(report);
    for (const auto& entry : list["languages"]) {
        if (!entry.is_object() || !entry.contains("code") || !entry["code"].is_string() ||
            !is_language_code(entry["code"].get<std::string>()))
            throw platform::Error(list_path.string() + ": each language needs a two-letter \"code\" such as \"ru\"");
        LanguageInfo info;
        info.code = entry["code"].get<std::string>();
        if (out.tables_.contains(info.code))
            throw platform::Error(list_path.string() + ": the language " + info.code + " is listed twice");
        if (entry.contains("direction")) {
            const auto& d = entry["direction"];
            if (!d.is_string() || (d != "ltr" && d != "rtl"))
                throw platform::Error(list_path.string() + ": the direction of " + info.code + " is \"ltr\" or \"rtl\"");
            info.right_to_left = d == "rtl";
        }
        out.tables_[info.code].file = folder / (info.code + ".json");
        out.languages_.push_back(std::move(info));
    }
    const auto english = out.tables_.find(kEnglish);
    if (english == out.tables_.end())
        throw platform::Error(list_path.string() + ": English (\"en\") must be listed: every language falls back to it");
    // A broken English table is refused at once: there is nothing to fall
    // back to.
    std::call_once(*english->second.read, [&] { english->second.texts = read_table(english->second.file); });
    return out;
}

const TextTables::Table* TextTables::texts_of(std::string_view language) const {
    const auto it = tables_.find(language);
    if (it == tables_.end()) return nullptr;
    Lazy& lazy = it->second;
    std::call_once(*lazy.read, [&] {
        try {
            lazy.texts = read_table(lazy.file);
        } catch (const platform::Error& e) {
            if (report_) report_(std::string(e.what()) + "; its texts are shown in English");
        }
    });
    return &lazy.texts;
}

const LanguageInfo& TextTables::resolve(std::string_view system_language) const {
    const LanguageInfo* english = nullptr;
    for (const auto& l : languages_) {
        if (l.code == system_language) return l;
        if (l.code == kEnglish) english = &l;
    }
    return *english;
}

bool TextTables::has(std::string_view language) const { return tables_.contains(language); }

const std::string& TextTables::text(std::string_view language, std::string_view key) const {
    for (std::string_view code : {language, kEnglish}) {
        if (const Table* t = texts_of(code)) {
            if (auto it = t->find(key); it != t->end()) return it->second;
        }
    }
    auto it = missing_.find(key);
    if (it == missing_.end()) it = missing_.emplace(std::string(key), std::string(key)).first;
    return it->second;
}

const std::map<std::string, std::string, std::less<>>& TextTables::table(std::string_view language) const {
    static const Table none;
    const Table* t = texts_of(language);
    return t == nullptr ? none : *t;
}

std::string fill(std::string_view text, std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '{') {
            for (const auto& [name, value] : values) {
                if (text.substr(i + 1, name.size()) == name && i + 1 + name.size() < text.size() &&
                    text[i + 1 + name.size()] == '}') {
                    out += value;
                    i += name.size() + 2;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

}  // namespace runtime
