#pragma once
// The scenes that the code itself loads, by build index, each named for what
// the scene is. The build's scene list (scenes/build.json) is the data that
// maps an index to a scene file; `file` says which file each index must be,
// and the content tests hold the list to it. Indexes that only scenes pass
// to load_notad are the scenes' own business and are not named here.

#include <array>
#include <cstdint>
#include <string_view>

struct BuildScene {
    std::int32_t index;
    std::string_view file;
};

namespace build_scene {

// The second splash, which the first loads.
inline constexpr BuildScene kSecondSplash{1, "splash1.json"};
// The main scene, with its eighteen screen slots, which the second splash loads.
inline constexpr BuildScene kMain{2, "main.json"};
// The ready pages that the install screens load once their bar has run:
// the first add-on's (after LoadFileMC_1), the selected add-on's (after
// LoadFile), the second's (LoadFileMC_2) and the third's (LoadFileMC_3).
inline constexpr BuildScene kAddon1Ready{6, "hearth_ready.json"};
inline constexpr BuildScene kSelectedAddonReady{11, "ready.json"};
inline constexpr BuildScene kAddon2Ready{16, "tools_ready.json"};
inline constexpr BuildScene kAddon3Ready{21, "ores_ready.json"};

inline constexpr std::array kLoadedByCode{kSecondSplash,       kMain,        kAddon1Ready,
                                          kSelectedAddonReady, kAddon2Ready, kAddon3Ready};

}  // namespace build_scene
