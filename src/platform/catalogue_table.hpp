#pragma once
// The build's catalogue table: every add-on and every skin the build ships,
// in the order the screens number them (the first entry is add-on 1, skin 1).
// The host reads it once, at its start, from the packed `catalogue.json` and
// hands it to the app through platform::catalogue(); it is never written
// afterwards. What each entry holds is data of the build: a new add-on is a
// new entry, its pack, its pictures and its texts.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A scene of the build list that belongs to one add-on.
struct CataloguePage {
    std::int32_t index = 0;  // its build index
    std::string scene;       // its file in the build's scenes folder
};

struct CatalogueAddon {
    std::string title;                    // shown as it stands, in every language
    std::string file;                     // the package: a bare file name among the packed assets
    std::vector<std::string> paragraphs;  // text-table keys of the description, in order (two)
    // Packed pictures, as the scenes name them.
    std::string preview;                  // the large preview
    std::vector<std::string> screenshots;  // in the order they are shown (two)
    std::string scroll;                   // the picture the details screen scrolls
    std::string installed;                // text-table key of its installed page's words (which packs to turn on)
    CataloguePage install;                // its install page without adverts
    CataloguePage ready;                  // the page that page leads to, which installs it
};

// How a skin's arms are drawn, as Minecraft asks when it imports one.
enum class SkinArms { Classic, Slim };

struct CatalogueSkin {
    std::string title;                 // text-table key of its name
    std::string file;                  // the PNG: a bare file name among the packed assets, also its name in the gallery
    std::vector<std::string> pictures;  // packed views of it, as the scenes name them
    SkinArms arms = SkinArms::Classic;
};

struct CatalogueTable {
    std::vector<CatalogueAddon> addons;
    std::vector<CatalogueSkin> skins;
};

}  // namespace platform
