#include "skin_pack.hpp"

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "image.hpp"
#include "json_file.hpp"
#include "skin.hpp"

namespace painter {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Written beside its place and renamed, as the pictures are, so that a
// failed build never leaves half a file for the packer.
void write_text(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    const fs::path part = file.string() + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(part, ignored);
            throw Error(part.string() + ": cannot be written");
        }
    }
    fs::rename(part, file);
}

// What the game reads a skin pack's identifiers as: letters, digits and
// underscores (the keys of its texts are built from them).
bool is_identifier(const std::string& s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

struct Skin {
    std::string texture;  // file name at the pack's root
    std::string id;       // its localization_name: the file name without .png
    std::string name;     // key of the text tables
    ArmStyle arms = ArmStyle::Classic;
};

// A .lang line holds one line of text; "##" would start a comment there.
std::string lang_value(const std::string& text, const std::string& where) {
    if (text.empty() || text.find_first_of("\r\n") != std::string::npos || text.find("##") != std::string::npos)
        throw Error(where + ": \"" + text + "\" cannot stand as one line of a .lang file");
    return text;
}

}  // namespace

void write_skin_pack(const fs::path& source, const fs::path& texts, const fs::path& sources, const std::vector<fs::path>& skins,
                     const fs::path& out) {
    const std::string where = source.string();
    const json doc = read_json(source);
    std::string serialize;
    std::string pack_name;
    std::string pack_description;
    std::vector<Skin> list;
    try {
        serialize = doc.at("serialize_name").get<std::string>();
        if (!is_identifier(serialize)) throw Error(where + ": serialize_name must be letters, digits and underscores");
        pack_name = doc.at("name").get<std::string>();
        pack_description = doc.at("description").get<std::string>();
        std::set<std::string> seen;
        for (const auto& s : doc.at("skins")) {
            Skin skin;
            skin.texture = s.at("texture").get<std::string>();
            skin.name = s.at("name").get<std::string>();
            const fs::path file(skin.texture);
            if (file.has_parent_path() || file.extension() != ".png" || !is_identifier(file.stem().string()))
                throw Error(where + ": the texture \"" + skin.texture + "\" must be a .png named by letters, digits and underscores");
            skin.id = file.stem().string();
            if (!seen.insert(skin.texture).second) throw Error(where + ": " + skin.texture + " is listed twice");
            list.push_back(std::move(skin));
        }
    } catch (const json::exception& e) {
        throw Error(where + ": " + e.what());
    }
    if (list.empty()) throw Error(where + ": a skin pack needs at least one skin");

    // The player model of each skin is the one its source declares, held to
    // the arms its picture is drawn with.
    for (auto& skin : list) {
        const fs::path* picture = nullptr;
        for (const auto& p : skins)
            if (p.filename() == skin.texture) picture = &p;
        if (picture == nullptr) throw Error(where + ": no picture " + skin.texture + " was given");
        const fs::path declaration = sources / (skin.id + ".json");
        const json declared = read_json(declaration);
        const std::string arms = declared.is_object() ? declared.value("arms", std::string()) : std::string();
        if (arms != "classic" && arms != "slim") throw Error(declaration.string() + ": \"arms\" must be \"classic\" or \"slim\"");
        skin.arms = arms == "slim" ? ArmStyle::Slim : ArmStyle::Classic;
        ArmStyle drawn{};
        try {
            drawn = arm_style(read_png(*picture));
        } catch (const Error& e) {
            throw Error(picture->string() + ": " + e.what());
        }
        if (drawn != skin.arms)
            throw Error(picture->string() + ": its pixels are drawn for " + (drawn == ArmStyle::Slim ? "slim" : "classic") +
                        " arms, but " + declaration.string() + " declares " + arms + " ones");
    }

    json skins_json = {{"serialize_name", serialize}, {"localization_name", serialize}, {"skins", json::array()}};
    for (const auto& skin : list) {
        skins_json["skins"].push_back({{"localization_name", skin.id},
                                       {"geometry", skin.arms == ArmStyle::Slim ? "geometry.humanoid.customSlim" : "geometry.humanoid.custom"},
                                       {"texture", skin.texture},
                                       {"type", "free"}});
    }
    // Everything is made before anything is written: a fault found on the
    // way leaves no part of the pack behind.
    std::map<fs::path, std::string> files{{out / "skins.json", skins_json.dump(2) + "\n"}};

    // Every game language of every app language, named from that language's
    // table; a name missing there would show the game's raw key, so it stops
    // the build instead.
    const fs::path list_file = texts / "languages.json";
    const json languages = read_json(list_file);
    json written = json::array();
    std::set<std::string> locales;
    try {
        for (const auto& language : languages.at("languages")) {
            const std::string code = language.at("code").get<std::string>();
            if (!language.contains("bedrock")) continue;  // the game has no language of it
            const fs::path table_file = texts / (code + ".json");
            const json table = read_json(table_file);
            auto text_of = [&](const std::string& key) {
                if (!table.contains(key) || !table[key].is_string()) throw Error(table_file.string() + ": has no text \"" + key + "\"");
                return lang_value(table[key].get<std::string>(), table_file.string() + ": " + key);
            };
            std::string lang = "pack.name=" + text_of(pack_name) + "\n" + "pack.description=" + text_of(pack_description) + "\n" +
                               "skinpack." + serialize + "=" + text_of(pack_name) + "\n";
            for (const auto& skin : list) lang += "skin." + serialize + "." + skin.id + "=" + text_of(skin.name) + "\n";
            for (const auto& locale : language.at("bedrock")) {
                const std::string name = locale.get<std::string>();
                if (name.size() != 5 || name[2] != '_' || !is_identifier(name))
                    throw Error(list_file.string() + ": \"" + name + "\" of " + code + " is no game language such as en_US");
                if (!locales.insert(name).second) throw Error(list_file.string() + ": the game language " + name + " is given twice");
                files[out / "texts" / (name + ".lang")] = lang;
                written.push_back(name);
            }
        }
    } catch (const json::exception& e) {
        throw Error(list_file.string() + ": " + e.what());
    }
    if (!locales.contains("en_US")) throw Error(list_file.string() + ": English must give the game language en_US, which the game falls back to");
    files[out / "texts" / "languages.json"] = written.dump(2) + "\n";
    for (const auto& [file, text] : files) write_text(file, text);
}

}  // namespace painter
