#pragma once
// The build's catalogue: theme colours, display switches and the privacy
// policy's address, compiled in; and the add-ons and skins, which are the
// build's catalogue table (packed `catalogue.json`, read once by the host
// before the first scene and never written afterwards). Screens and code
// reach an add-on or a skin by its number in the table, from 1.
//
// The numbered fields (ModName2EN, FileName3, Skin5, ...) read the table:
// each names one entry's value and reads as that text wherever the entry is,
// so scenes and tests that use them by name see what the table says.

#include <ostream>
#include <string>
#include <string_view>

#include "platform/catalogue_table.hpp"
#include "platform/component.hpp"

// One value of one entry of the catalogue table, read when it is used.
class CatalogueField {
public:
    enum class Of { AddonTitle, AddonFile, FirstParagraph, SecondParagraph, SkinFile };
    constexpr CatalogueField(Of of, int number) : of_(of), number_(number) {}

    // Raises std::out_of_range when the table has no such entry.
    std::string_view get() const;
    operator std::string_view() const { return get(); }
    explicit operator std::string() const { return std::string(get()); }

    friend bool operator==(const CatalogueField& a, std::string_view b) { return a.get() == b; }
    friend std::ostream& operator<<(std::ostream& out, const CatalogueField& f) { return out << f.get(); }

private:
    Of of_;
    int number_;
};

class vorkelmodsstudioemberleaf : public platform::Component {
public:
    static const std::string_view ButtonTitleColor;
    static const std::string_view LoadingBar;
    static const std::string_view LoadingBack;
    static const std::string_view ModName1;
    static const std::string_view ModName2;
    static const std::string_view ModName3;
    static constexpr CatalogueField ModName1EN{CatalogueField::Of::AddonTitle, 1};
    static constexpr CatalogueField ModName2EN{CatalogueField::Of::AddonTitle, 2};
    static constexpr CatalogueField ModName3EN{CatalogueField::Of::AddonTitle, 3};
    // The two description paragraphs of each add-on, as text table keys.
    static constexpr CatalogueField AboutMode1{CatalogueField::Of::FirstParagraph, 1};
    static constexpr CatalogueField AboutMode1_2{CatalogueField::Of::SecondParagraph, 1};
    static constexpr CatalogueField AboutMode2{CatalogueField::Of::FirstParagraph, 2};
    static constexpr CatalogueField AboutMode2_2{CatalogueField::Of::SecondParagraph, 2};
    static constexpr CatalogueField AboutMode3{CatalogueField::Of::FirstParagraph, 3};
    static constexpr CatalogueField AboutMode3_2{CatalogueField::Of::SecondParagraph, 3};
    static const std::string_view privacyPolicyURL;
    static constexpr CatalogueField FileName1{CatalogueField::Of::AddonFile, 1};
    static constexpr CatalogueField FileName2{CatalogueField::Of::AddonFile, 2};
    static constexpr CatalogueField FileName3{CatalogueField::Of::AddonFile, 3};
    static constexpr CatalogueField Skin1{CatalogueField::Of::SkinFile, 1};
    static constexpr CatalogueField Skin2{CatalogueField::Of::SkinFile, 2};
    static constexpr CatalogueField Skin3{CatalogueField::Of::SkinFile, 3};
    static constexpr CatalogueField Skin4{CatalogueField::Of::SkinFile, 4};
    static constexpr CatalogueField Skin5{CatalogueField::Of::SkinFile, 5};
    static constexpr CatalogueField Skin6{CatalogueField::Of::SkinFile, 6};

    // The table's entries by number from 1; null for a number it has none for
    // (a selection that is no add-on, such as the skins' preview).
    static const platform::CatalogueAddon* addon(int number);
    static const platform::CatalogueSkin* skin(int number);
    static int addon_count();
    static int skin_count();
};
