#pragma once
// The scenes that the code itself loads, by build index, each named for what
// the scene is. The build's scene list (scenes/build.json) is the data that
// maps an index to a scene file; `file` says which file each index must be,
// and the content tests hold the list to it. An add-on's own install and
// ready pages are named by its entry in the catalogue table. Indexes that
// only scenes pass to load_notad are the scenes' own business and are not
// named here.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/catalogue_table.hpp"

struct BuildScene {
    std::int32_t index;
    std::string_view file;
};

namespace build_scene {

// The second splash, which the first loads.
inline constexpr BuildScene kSecondSplash{1, "splash1.json"};
// The main scene, with its eighteen screen slots, which the second splash loads.
inline constexpr BuildScene kMain{2, "main.json"};
// The ready page of the selected add-on, which its install page (LoadFile)
// loads once the bar has run; each add-on's own install page loads its own
// ready page instead (the table's "ready").
inline constexpr BuildScene kSelectedAddonReady{11, "ready.json"};

// Every scene the code loads: those above and each add-on's ready page.
inline std::vector<BuildScene> loaded_by_code(const platform::CatalogueTable& table) {
    std::vector<BuildScene> out{kSecondSplash, kMain, kSelectedAddonReady};
    for (const auto& addon : table.addons)
        if (!addon.ready.scene.empty()) out.push_back({addon.ready.index, addon.ready.scene});
    return out;
}

}  // namespace build_scene
