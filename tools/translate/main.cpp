// translate: fills the menu entry or the AppStream metainfo with the app's
// own texts, so that a software centre shows what the app says, in each of
// its languages.
//
//   translate TEMPLATE TEXTS_DIR OUT
//
// A line of TEMPLATE that holds {{key}} is written once in English and then
// once for each other language of TEXTS_DIR/languages.json, in its order:
//   Comment={{app_summary}}          Comment=…  Comment[ru]=…  …
//   <summary>{{app_summary}}</summary>   <summary>…</summary>
//                                    <summary xml:lang="ru">…</summary>  …
// A line that holds {{language code}} is written once per language with its
// code (the metainfo's <languages>). Every other line is copied as it is.
// A key missing from a table, or a line that is neither form, stops the
// build with the file and line.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

json read_json(const fs::path& path) {
    try {
        return json::parse(read(path));
    } catch (const json::exception& e) {
        throw std::runtime_error(path.string() + " is not valid JSON: " + e.what());
    }
}

struct Language {
    std::string code;
    std::map<std::string, std::string> texts;
};

// English first, whatever its place in the list: it is the untranslated line.
std::vector<Language> read_languages(const fs::path& dir) {
    const fs::path list = dir / "languages.json";
    const json doc = read_json(list);
    if (!doc.contains("languages") || !doc["languages"].is_array())
        throw std::runtime_error(list.string() + " has no \"languages\" list");
    std::vector<Language> out;
    for (const auto& entry : doc["languages"]) {
        if (!entry.contains("code") || !entry["code"].is_string())
            throw std::runtime_error(list.string() + ": a language has no \"code\"");
        Language language{entry["code"].get<std::string>(), {}};
        const fs::path table = dir / (language.code + ".json");
        const json texts = read_json(table);
        if (!texts.is_object()) throw std::runtime_error(table.string() + " is not a JSON object");
        for (const auto& [key, value] : texts.items())
            if (value.is_string()) language.texts[key] = value.get<std::string>();
        if (language.code == "en")
            out.insert(out.begin(), std::move(language));
        else
            out.push_back(std::move(language));
    }
    if (out.empty() || out.front().code != "en") throw std::runtime_error(list.string() + " does not list en");
    return out;
}

std::string xml_escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

// A desktop entry's value is one line; a backslash starts an escape there.
std::string desktop_escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

class Filler {
public:
    explicit Filler(std::vector<Language> languages) : languages_(std::move(languages)) {}

    // The lines `line` becomes; `where` is "TEMPLATE:LINE" for errors.
    std::string fill(const std::string& line, const std::string& where) const {
        static const std::regex code_line(R"(^(.*)\{\{language code\}\}(.*)$)");
        static const std::regex key_in_line(R"(\{\{([a-z0-9_]+)\}\})");
        static const std::regex desktop(R"(^([A-Za-z0-9-]+)=\{\{([a-z0-9_]+)\}\}$)");
        static const std::regex xml(R"(^(\s*)<([A-Za-z_]+)>\{\{([a-z0-9_]+)\}\}</([A-Za-z_]+)>$)");
        std::smatch m;
        if (std::regex_match(line, m, code_line)) {
            std::string out;
            for (const auto& l : languages_) out += m[1].str() + l.code + m[2].str() + "\n";
            return out;
        }
        if (!std::regex_search(line, key_in_line)) return line + "\n";
        std::string out;
        if (std::regex_match(line, m, desktop)) {
            for (const auto& l : languages_) {
                const std::string name = l.code == "en" ? m[1].str() : m[1].str() + "[" + l.code + "]";
                out += name + "=" + desktop_escaped(text(l, m[2].str(), where)) + "\n";
            }
            return out;
        }
        if (std::regex_match(line, m, xml) && m[2] == m[4]) {
            for (const auto& l : languages_) {
                const std::string lang = l.code == "en" ? "" : " xml:lang=\"" + l.code + "\"";
                out += m[1].str() + "<" + m[2].str() + lang + ">" + xml_escaped(text(l, m[3].str(), where)) + "</" +
                       m[2].str() + ">\n";
            }
            return out;
        }
        throw std::runtime_error(where + ": a {{key}} must fill a whole value, as Name={{key}} or "
                                         "<tag>{{key}}</tag>: " + line);
    }

private:
    static const std::string& text(const Language& l, const std::string& key, const std::string& where) {
        auto it = l.texts.find(key);
        if (it == l.texts.end() || it->second.empty())
            throw std::runtime_error(where + ": texts/" + l.code + ".json has no \"" + key + "\"");
        return it->second;
    }

    std::vector<Language> languages_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: translate TEMPLATE TEXTS_DIR OUT\n";
        return 2;
    }
    try {
        const fs::path template_file = argv[1];
        const Filler filler(read_languages(argv[2]));
        std::istringstream in(read(template_file));
        std::string out;
        std::string line;
        for (int number = 1; std::getline(in, line); ++number)
            out += filler.fill(line, template_file.string() + ":" + std::to_string(number));
        // Written whole or not at all: a failed run leaves no half file that
        // a later build would take as made.
        const fs::path target = argv[3];
        const fs::path partial = target.string() + ".partial";
        {
            std::ofstream file(partial, std::ios::binary | std::ios::trunc);
            file << out;
            if (!file.flush()) throw std::runtime_error("cannot write " + partial.string());
        }
        fs::rename(partial, target);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "translate: " << e.what() << "\n";
        return 1;
    }
}
