#include "delivery/SaveSkin.hpp"

#include "platform/process_state.hpp"

namespace Tallowick::Ads {

bool SaveSkin::isSkin1 = false;
bool SaveSkin::isSkin2 = false;
bool SaveSkin::isSkin3 = false;
bool SaveSkin::isSkin4 = false;
bool SaveSkin::isSkin5 = false;
bool SaveSkin::isSkin6 = false;

namespace {
const platform::ProcessReset reset_flags{[] {
    SaveSkin::isSkin1 = SaveSkin::isSkin2 = SaveSkin::isSkin3 = false;
    SaveSkin::isSkin4 = SaveSkin::isSkin5 = SaveSkin::isSkin6 = false;
}};
}  // namespace

}  // namespace Tallowick::Ads
