// What scene files may name: each core component with its fields and
// operations, and the handlers that are kept out of reach of buttons.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry.hpp"
#include "support/registration.hpp"

namespace core_test {
namespace {

using platform::ArgKind;
using platform::FieldKind;

// Sets down by hand what each core component should offer to scene files and compares it with the
// component registry. The slot names feed the expected field lists, expected_types joins those
// with the operations and their argument kinds, and a support helper checks the whole against the
// registry. A second test looks the other way and requires that certain handlers cannot be found
// as operations. A field or operation that is renamed, added or dropped in a component therefore
// has to be changed here as well.
std::vector<std::string> slot_names() {
    std::vector<std::string> out;
    for (int n = 1; n <= 18; ++n) out.push_back("s" + std::to_string(n));
    return out;
}

using Expected = test_support::ExpectedType;

std::vector<Expected> expected_types() {
    std::vector<std::pair<std::string, FieldKind>> controller_fields{
        {"saveskin", FieldKind::Component},  {"backAds", FieldKind::Object},     {"_AdsController", FieldKind::Component},
        {"loadingImage", FieldKind::Image}, {"btnInstall", FieldKind::Button}, {"toast", FieldKind::Text},
        {"_down", FieldKind::Component}};
    std::vector<std::pair<std::string, FieldKind>> back_fields{{"NumberScene", FieldKind::Object}};
    // Controller and backAndroid1 both have the eighteen slots, so one pass fills both lists: "s1"
    // becomes an Object field of each.
    for (const auto& s : slot_names()) {
        controller_fields.emplace_back(s, FieldKind::Object);
        back_fields.emplace_back(s, FieldKind::Object);
    }
    // "mod" is the one SelectMod operation that takes a number; the others carry their value in
    // their name and take no argument.
    std::vector<std::pair<std::string, ArgKind>> select_ops{{"mod", ArgKind::Int}};
    for (const char* op : {"mod1", "mod2", "mod3", "mod4", "skin1", "skin4", "skin5", "skin6", "skinDow1", "skin2Dow",
                           "skin3Dow", "skin4Dow", "skin5Dow", "skin6Dow"})
        select_ops.emplace_back(op, ArgKind::None);
    std::vector<std::pair<std::string, ArgKind>> ads_ops;
    for (const char* op : {"Initialize", "ShowBanner", "HideBanner", "IsReadyInterstitial", "LoadInterstitial",
                           "ShowInterstitial", "RestartInterstitialInterval", "IsReadyRewarded", "LoadRewarded",
                           "ShowRewarded"})
        ads_ops.emplace_back(op, ArgKind::None);
    // Each entry gives the type name, then its fields, then its operations. Empty braces stand for
    // a component expected to have none of that kind.
    return {
        {"Controller",
         controller_fields,
         {{"LoadScene", ArgKind::Object},
          {"NotAd", ArgKind::Object},
          {"Back", ArgKind::None},
          {"LoadingFile", ArgKind::None},
          {"loadFile", ArgKind::None},
          {"BackSkin", ArgKind::None},
          {"isSkinFalse", ArgKind::None},
          {"Toast", ArgKind::None},
          {"onRewardedVideoClosed", ArgKind::Bool},
          {"cancelInstall", ArgKind::None},
          {"OpenHelp", ArgKind::Object},
          {"BackHelp", ArgKind::None}}},
        {"backAndroid1", back_fields, {{"NotAd", ArgKind::Object}}},
        {"BackKey", {{"buttons", FieldKind::ObjectList}}, {}},
        {"WithoutVideo",
         {{"_AdsController", FieldKind::Component}, {"button", FieldKind::Object}, {"unavailable", FieldKind::Object},
          {"hint", FieldKind::Object}},
         {}},
        {"AdsController", {}, ads_ops},
        {"SelectMod", {}, select_ops},
        {"vorkelmodsstudioemberleaf", {}, {}},
    };
}

TEST(Registration, EveryCoreComponentOffersItsFieldsAndOperationsByName) {
    test_support::expect_registered(expected_types());
}

// These grant the paid actions or fake advert events; only the advert SDK may
// raise them.
TEST(Registration, RewardAndAdvertEventHandlersCannotBeBoundToButtons) {
    // The type itself must be found first, as a null result for the handler means something only
    // when the component is registered.
    const auto* controller = platform::component_registry().find("Controller");
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->operation("onRewardedVideoFinished"), nullptr);
    const auto* ads = platform::component_registry().find("AdsController");
    ASSERT_NE(ads, nullptr);
    // The spelling counts: "OnRewardedVideoClosed" of AdsController must be absent, while
    // Controller does offer an operation "onRewardedVideoClosed" with a small first letter.
    for (const char* handler : {"OnRewardedVideoClosed", "OnRewardedVideoCompleted", "OnInterstitialClosed",
                                "OnRewardedVideoShown", "OnBannerLoaded"})
        EXPECT_EQ(ads->operation(handler), nullptr) << handler;
}

}  // namespace
}  // namespace core_test
