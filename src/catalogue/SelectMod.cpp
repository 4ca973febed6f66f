#include "catalogue/SelectMod.hpp"

#include "catalogue/PendingSkins.hpp"
#include "platform/registry.hpp"

namespace Tallowick::Ads {

void SelectMod::mod(std::int32_t number) { MOD = number; }
void SelectMod::mod1() { mod(1); }
void SelectMod::mod2() { mod(2); }
void SelectMod::mod3() { mod(3); }
void SelectMod::mod4() { MOD = kSkinsPreview; }

void SelectMod::skin1() { SKIN = 1; }
void SelectMod::skin4() { SKIN = 4; }
void SelectMod::skin5() { SKIN = 5; }
void SelectMod::skin6() { SKIN = 6; }

// Choosing a skin also marks it for saving at the next closed rewarded advert;
// the other pending skins stay as they are.
void SelectMod::choose_skin(int skin) {
    skinDown = skin;
    PendingSkins::of(skin) = true;
}
void SelectMod::skinDow1() { choose_skin(1); }
void SelectMod::skin2Dow() { choose_skin(2); }
void SelectMod::skin3Dow() { choose_skin(3); }
void SelectMod::skin4Dow() { choose_skin(4); }
void SelectMod::skin5Dow() { choose_skin(5); }
void SelectMod::skin6Dow() { choose_skin(6); }

namespace {

const platform::Registration<SelectMod> registration{"SelectMod", [](auto& t) {
    t.operation("mod", &SelectMod::mod);
    t.operation("mod1", &SelectMod::mod1);
    t.operation("mod2", &SelectMod::mod2);
    t.operation("mod3", &SelectMod::mod3);
    t.operation("mod4", &SelectMod::mod4);
    t.operation("skin1", &SelectMod::skin1);
    t.operation("skin4", &SelectMod::skin4);
    t.operation("skin5", &SelectMod::skin5);
    t.operation("skin6", &SelectMod::skin6);
    t.operation("skinDow1", &SelectMod::skinDow1);
    t.operation("skin2Dow", &SelectMod::skin2Dow);
    t.operation("skin3Dow", &SelectMod::skin3Dow);
    t.operation("skin4Dow", &SelectMod::skin4Dow);
    t.operation("skin5Dow", &SelectMod::skin5Dow);
    t.operation("skin6Dow", &SelectMod::skin6Dow);
}};

}  // namespace

}  // namespace Tallowick::Ads
