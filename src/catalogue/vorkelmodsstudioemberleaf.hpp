#pragma once
// The build's catalogue: theme colours, display switches, titles, descriptions
// in five languages, the privacy-policy address and the packed file names.
// Every field is class-wide, initialised together before the first read, in
// declaration order (constant initialisation: no read can see them unset), and
// never written afterwards.

#include <string_view>

#include "platform/component.hpp"

class vorkelmodsstudioemberleaf : public platform::Component {
public:
    static const std::string_view ButtonTitleColor;
    static const std::string_view LoadingBar;
    static const std::string_view LoadingBack;
    static const std::string_view ModName1;
    static const std::string_view ModName2;
    static const std::string_view ModName3;
    static const std::string_view ModName1EN;
    static const std::string_view ModName2EN;
    static const std::string_view ModName3EN;
    static const std::string_view AboutModeEN1;
    static const std::string_view AboutModeRU1;
    static const std::string_view AboutModeSpanish1;
    static const std::string_view AboutModePortuguese1;
    static const std::string_view AboutModeArabic1;
    static const std::string_view AboutModeEN1_2;
    static const std::string_view AboutModeRU1_2;
    static const std::string_view AboutModeSpanish1_2;
    static const std::string_view AboutModePortuguese1_2;
    static const std::string_view AboutModeArabic1_2;
    static const std::string_view AboutModeEN2;
    static const std::string_view AboutModeRU2;
    static const std::string_view AboutModeSpanish2;
    static const std::string_view AboutModePortuguese2;
    static const std::string_view AboutModeArabic2;
    static const std::string_view AboutModeEN2_2;
    static const std::string_view AboutModeRU2_2;
    static const std::string_view AboutModeSpanish2_2;
    static const std::string_view AboutModePortuguese2_2;
    static const std::string_view AboutModeArabic2_2;
    static const std::string_view AboutModeEN3;
    static const std::string_view AboutModeRU3;
    static const std::string_view AboutModeSpanish3;
    static const std::string_view AboutModePortuguese3;
    static const std::string_view AboutModeArabic3;
    static const std::string_view AboutModeEN3_2;
    static const std::string_view AboutModeRU3_2;
    static const std::string_view AboutModeSpanish3_2;
    static const std::string_view AboutModePortuguese3_2;
    static const std::string_view AboutModeArabic3_2;
    static const std::string_view privacyPolicyURL;
    static const std::string_view FileName1;
    static const std::string_view FileName2;
    static const std::string_view FileName3;
    static const std::string_view Skin1;
    static const std::string_view Skin2;
    static const std::string_view Skin3;
    static const std::string_view Skin4;
    static const std::string_view Skin5;
    static const std::string_view Skin6;
};
