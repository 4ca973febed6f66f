#pragma once
// The build's catalogue: theme colours, display switches, titles, the keys of
// the descriptions (the text tables hold them in every language), the
// privacy-policy address and the packed file names.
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
    // The two description paragraphs of each add-on, as text table keys.
    static const std::string_view AboutMode1;
    static const std::string_view AboutMode1_2;
    static const std::string_view AboutMode2;
    static const std::string_view AboutMode2_2;
    static const std::string_view AboutMode3;
    static const std::string_view AboutMode3_2;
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
