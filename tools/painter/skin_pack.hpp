#pragma once
// The files of the skin pack that are made from other sources: skins.json,
// whose player model for each skin is the one the skin's source declares
// (held to the arms its picture is drawn with), and
// the pack's texts, one .lang file for every game language that belongs to
// one of the app's languages, holding the names from the app's text tables.

#include <filesystem>
#include <vector>

namespace painter {

// `source`: the pack's description ({"serialize_name", "name", "description",
// "skins": [{"texture", "name"}]}, names as keys of the text tables).
// `texts`: the app's texts folder (languages.json and one table a language).
// `sources`: the skins' sources (NAME.json for NAME.png), with their "arms".
// `skins`: the skin pictures, found by the file names the description gives.
// Writes `out`/skins.json, `out`/texts/languages.json and the .lang files.
// Raises Error naming the file and what is wrong.
void write_skin_pack(const std::filesystem::path& source, const std::filesystem::path& texts,
                     const std::filesystem::path& sources, const std::vector<std::filesystem::path>& skins,
                     const std::filesystem::path& out);

}  // namespace painter
