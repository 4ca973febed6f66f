#include "catalogue/vorkelmodsstudioemberleaf.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/registry.hpp"
#include "platform/services.hpp"

// Set from the build setting EMBERLEAF_PRIVACY_POLICY_URL; by default the
// policy page that the build ships among its packed assets.
#ifndef EMBERLEAF_PRIVACY_POLICY_URL
#error "EMBERLEAF_PRIVACY_POLICY_URL must be defined by the build"
#endif

// The design values are literals and constinit, so they are
// constant-initialised (the compiler refuses anything else): no reader,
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

// Settings.
constinit const std::string_view vorkelmodsstudioemberleaf::privacyPolicyURL = EMBERLEAF_PRIVACY_POLICY_URL;

namespace {

template <class Entry>
const Entry* at(const std::vector<Entry>& entries, int number) {
    if (number < 1 || static_cast<std::size_t>(number) > entries.size()) return nullptr;
    return &entries[static_cast<std::size_t>(number) - 1];
}

template <class Entry>
const Entry& need(const Entry* entry, const char* kind, int number) {
    if (entry == nullptr)
        throw std::out_of_range("the catalogue has no " + std::string(kind) + " " + std::to_string(number));
    return *entry;
}

}  // namespace

const platform::CatalogueAddon* vorkelmodsstudioemberleaf::addon(int number) {
    return at(platform::catalogue().addons, number);
}
const platform::CatalogueSkin* vorkelmodsstudioemberleaf::skin(int number) {
    return at(platform::catalogue().skins, number);
}
int vorkelmodsstudioemberleaf::addon_count() { return static_cast<int>(platform::catalogue().addons.size()); }
int vorkelmodsstudioemberleaf::skin_count() { return static_cast<int>(platform::catalogue().skins.size()); }

std::string_view CatalogueField::get() const {
    using C = vorkelmodsstudioemberleaf;
    switch (of_) {
        case Of::AddonTitle: return need(C::addon(number_), "add-on", number_).title;
        case Of::AddonFile: return need(C::addon(number_), "add-on", number_).file;
        case Of::FirstParagraph: return need(C::addon(number_), "add-on", number_).paragraphs.at(0);
        case Of::SecondParagraph: return need(C::addon(number_), "add-on", number_).paragraphs.at(1);
        case Of::SkinFile: return need(C::skin(number_), "skin", number_).file;
    }
    return {};
}

namespace {
// The scene may carry one; it has nothing to set.
const platform::Registration<vorkelmodsstudioemberleaf> registration{"vorkelmodsstudioemberleaf", [](auto&) {}};
}  // namespace
