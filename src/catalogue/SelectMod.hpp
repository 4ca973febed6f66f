#pragma once
// The process-wide selection: which add-on, which back target, which skin.

#include <cstdint>

#include "platform/component.hpp"

namespace Tallowick::Ads {

class SelectMod : public platform::Component {
public:
    static std::int32_t MOD;       // the selected add-on, 1 to 3; 4 for the fourth preview
    static std::int32_t SKIN;      // the back target of Controller::Back
    static std::int32_t skinDown;  // the selected skin, 1 to 6

    void mod1();
    void mod2();
    void mod3();
    void mod4();
    void skin1();
    void skin4();
    void skin5();
    void skin6();
    void skinDow1();
    void skin2Dow();
    void skin3Dow();
    void skin4Dow();
    void skin5Dow();
    void skin6Dow();
};

}  // namespace Tallowick::Ads
