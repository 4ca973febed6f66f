#include "catalogue/vorkelmodsstudioemberleaf.hpp"

#include "platform/registry.hpp"

// Set from the build setting EMBERLEAF_PRIVACY_POLICY_URL; by default the
// policy page that the build ships among its packed assets.
#ifndef EMBERLEAF_PRIVACY_POLICY_URL
#error "EMBERLEAF_PRIVACY_POLICY_URL must be defined by the build"
#endif

// All values are literals and constinit, so every field is constant-initialised
// (the compiler refuses anything else): no reader,
// however early, can see one unset. Add-on titles exist in English only; what
// each add-on contains is fixed in docs/content.md, and the packages must keep
// the promises their descriptions make in every language.

// Theme colours.
constinit const std::string_view vorkelmodsstudioemberleaf::ButtonTitleColor = "#d14826";
constinit const std::string_view vorkelmodsstudioemberleaf::LoadingBar = "#eb7760";
constinit const std::string_view vorkelmodsstudioemberleaf::LoadingBack = "#9e0808";

// Display switches: "1" shows the add-on's title on the selection screen.
constinit const std::string_view vorkelmodsstudioemberleaf::ModName1 = "1";
constinit const std::string_view vorkelmodsstudioemberleaf::ModName2 = "1";
constinit const std::string_view vorkelmodsstudioemberleaf::ModName3 = "1";

// Titles.
constinit const std::string_view vorkelmodsstudioemberleaf::ModName1EN = "Hearth Recipes";
constinit const std::string_view vorkelmodsstudioemberleaf::ModName2EN = "Emberforge Tools";
constinit const std::string_view vorkelmodsstudioemberleaf::ModName3EN = "Ore Outlines";

// Descriptions: two paragraphs an add-on, as keys of the text tables
// (content/texts/<code>.json), which hold them in every language.
// Add-on 1: a behaviour pack of recipes.
constinit const std::string_view vorkelmodsstudioemberleaf::AboutMode1 = "addon1_paragraph1";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutMode1_2 = "addon1_paragraph2";
// Add-on 2: ember ingot and ember tools (behaviour and resource pack).
constinit const std::string_view vorkelmodsstudioemberleaf::AboutMode2 = "addon2_paragraph1";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutMode2_2 = "addon2_paragraph2";
// Add-on 3: a resource pack for the ores.
constinit const std::string_view vorkelmodsstudioemberleaf::AboutMode3 = "addon3_paragraph1";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutMode3_2 = "addon3_paragraph2";

// Settings.
constinit const std::string_view vorkelmodsstudioemberleaf::privacyPolicyURL = EMBERLEAF_PRIVACY_POLICY_URL;

// Packed files; each is a bare file name, used below the packed-assets
// folder and the private data folder alike.
constinit const std::string_view vorkelmodsstudioemberleaf::FileName1 = "1EmberleafHearthRecipes.mcpack";
constinit const std::string_view vorkelmodsstudioemberleaf::FileName2 = "2EmberleafEmberforgeTools.mcaddon";
constinit const std::string_view vorkelmodsstudioemberleaf::FileName3 = "3EmberleafOreOutlines.mcpack";
constinit const std::string_view vorkelmodsstudioemberleaf::Skin1 = "emberleaf_skin1.png";
constinit const std::string_view vorkelmodsstudioemberleaf::Skin2 = "emberleaf_skin2.png";
constinit const std::string_view vorkelmodsstudioemberleaf::Skin3 = "emberleaf_skin3.png";
constinit const std::string_view vorkelmodsstudioemberleaf::Skin4 = "emberleaf_skin4.png";
constinit const std::string_view vorkelmodsstudioemberleaf::Skin5 = "emberleaf_skin5.png";
constinit const std::string_view vorkelmodsstudioemberleaf::Skin6 = "emberleaf_skin6.png";

namespace {
// The scene may carry one; it has nothing to set.
const platform::Registration<vorkelmodsstudioemberleaf> registration{"vorkelmodsstudioemberleaf", [](auto&) {}};
}  // namespace
