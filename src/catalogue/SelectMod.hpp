#pragma once
// The process-wide selection: which add-on, which back target, which skin.

#include <cstdint>

#include "platform/component.hpp"
#include "platform/process_state.hpp"

namespace Tallowick::Ads {

class SelectMod : public platform::Component {
public:
    // The selected add-on, its number in the catalogue table from 1; or
    // kSkinsPreview, which no add-on can have.
    static inline platform::ProcessStatic<std::int32_t> MOD{1};
    // The skins' own preview, shown where the add-ons' previews are: a value
    // of its own, so that the table may hold any number of add-ons.
    static constexpr std::int32_t kSkinsPreview = -1;
    // The back target of Controller::Back.
    static inline platform::ProcessStatic<std::int32_t> SKIN{1};
    // The selected skin, 1 to 6.
    static inline platform::ProcessStatic<std::int32_t> skinDown{1};

    // Selects add-on `number` of the catalogue table (scenes pass it).
    void mod(std::int32_t number);
    void mod1();
    void mod2();
    void mod3();
    // The Skins button's: selects the skins' preview.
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

private:
    static void choose_skin(int skin);
};

}  // namespace Tallowick::Ads
