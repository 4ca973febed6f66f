#pragma once
// The build's catalogue table (`catalogue.json` among the packed assets), read
// once by a host at its start. Every fault a person editing the file can make
// is refused with one platform::Error naming the file, the entry and what is
// wrong, so that a broken table never reaches a screen:
//
//     {"addons": [{"title": "Hearth Recipes", "file": "1EmberleafHearthRecipes.mcpack",
//                  "paragraphs": ["addon1_paragraph1", "addon1_paragraph2"],
//                  "pictures": {"preview": "...", "screenshots": ["...", "..."], "scroll": "..."},
//                  "install": {"index": 5, "scene": "hearth_install.json"},
//                  "ready": {"index": 6, "scene": "hearth_ready.json"}}],
//      "skins": [{"title": "skin_ember_ranger", "file": "emberleaf_skin1.png",
//                 "pictures": ["..."], "arms": "classic"}]}
//
// "install" and "ready" go together and may both be left out (an add-on
// installed from the main scene only); "arms" is "classic" unless it says
// "slim".

#include <filesystem>
#include <string>

#include "platform/catalogue_table.hpp"

namespace runtime {

platform::CatalogueTable read_catalogue(const std::filesystem::path& path);
// The same checks, of a text already read; `name` names it in messages.
platform::CatalogueTable parse_catalogue(const std::string& text, const std::string& name);

}  // namespace runtime
