// What scene files may name of the delivery, presenter, engagement and
// scene-loader components: a misspelt name here breaks every scene using it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/registry.hpp"
#include "support/registration.hpp"

namespace {

using platform::ArgKind;
using platform::FieldKind;

using Expected = test_support::ExpectedType;

std::vector<std::pair<std::string, FieldKind>> all_of(FieldKind kind, std::vector<std::string> names) {
    std::vector<std::pair<std::string, FieldKind>> out;
    for (auto& n : names) out.emplace_back(std::move(n), kind);
    return out;
}

std::vector<std::pair<std::string, ArgKind>> handlers(std::vector<std::string> names) {
    std::vector<std::pair<std::string, ArgKind>> out;
    for (auto& n : names) out.emplace_back(std::move(n), ArgKind::None);
    return out;
}

std::vector<Expected> expected_types() {
    const auto star_row = all_of(FieldKind::Object, {"button1", "button2", "button3", "button4", "button5", "button11",
                                                     "button22", "button33", "button44", "button55", "close", "market"});
    const auto progress = std::vector<std::pair<std::string, FieldKind>>{
        {"loadingImage", FieldKind::Image}, {"loadingText", FieldKind::Text}, {"btnText", FieldKind::Text}};
    auto load_file = progress;
    load_file.emplace_back("Rat", FieldKind::Image);
    load_file.emplace_back("grey", FieldKind::Image);
    return {
        {"down", {{"notice", FieldKind::Text}, {"done", FieldKind::Object}}, handlers({"OpenFile1", "OpenFile2", "OpenFile3"})},
        {"SaveSkin",
         {{"toast", FieldKind::Text}, {"_AdsController", FieldKind::Component}, {"_Controller", FieldKind::Component}},
         handlers({"SaveSkinToGallery1", "SaveSkinToGallery2", "SaveSkinToGallery3", "SaveSkinToGallery4",
                   "SaveSkinToGallery5", "SaveSkinToGallery6", "Toast", "Save"})},
        {"OpenFileExample", {{"quad", FieldKind::Object}, {"downloadURL", FieldKind::String}}, {}},
        {"SetAbout1", all_of(FieldKind::Text, {"AboutMode1", "AboutMode2"}), {}},
        {"SetAbout2", all_of(FieldKind::Text, {"AboutMode"}), {}},
        {"SetAbout3", all_of(FieldKind::Text, {"AboutMode"}), {}},
        {"SetScreen", all_of(FieldKind::Image, {"one", "one1", "one2", "two", "two1", "two2"}), {}},
        {"Select1024", all_of(FieldKind::Image, {"a1024", "b1024", "c1024", "d1024"}), {}},
        {"SetSkinImage", all_of(FieldKind::Image, {"one", "one1", "one2", "one3", "one4", "one5"}), {}},
        {"SetGameName",
         {{"Loading", FieldKind::Image},
          {"buttons", FieldKind::ImageList},
          {"buttonsText", FieldKind::TextList},
          {"buttonsText1", FieldKind::ObjectList}},
         {}},
        {"SetSelectModName", all_of(FieldKind::Text, {"Name1", "Name2", "Name3"}), {}},
        {"SetSplashName", all_of(FieldKind::Text, {"Name"}), {}},
        {"ScrollImage", all_of(FieldKind::Image, {"image", "text"}), {}},
        {"Rat", all_of(FieldKind::Image, {"rat"}), handlers({"startRate"})},
        {"CloseRat", all_of(FieldKind::Image, {"rat", "grey"}), handlers({"CloseRate", "Open"})},
        {"CloseRatImage", all_of(FieldKind::Image, {"rat"}), handlers({"CloseRate", "Open"})},
        {"Stars", star_row, handlers({"Close1", "Close2", "Close3", "Market1", "Market2"})},
        {"starsactive", star_row, handlers({"Close11", "Close22", "Close33", "Market11", "Market22"})},
        {"Share", {}, handlers({"OnShareClicked"})},
        {"OpenPolicy", {}, handlers({"Click"})},
        {"LoadFile", load_file, handlers({"LoadingFile"})},
        {"LoadFileMC_1", {{"loadingImage", FieldKind::Image}, {"btnText", FieldKind::Text}}, handlers({"LoadingFile"})},
        {"LoadFileMC_2", progress, handlers({"LoadingFile"})},
        {"LoadFileMC_3", progress, handlers({"LoadingFile"})},
        {"LoadFileMC",
         {{"loadingImage", FieldKind::Image},
          {"loadingText", FieldKind::Text},
          {"btnText", FieldKind::Text},
          {"addon", FieldKind::Int}},
         handlers({"LoadingFile"})},
        {"load_notad", {}, {{"LoadScene", ArgKind::Int}, {"Exit", ArgKind::None}}},
        {"Splash", {}, {}},
        {"Splash1", {}, {}},
    };
}

TEST(Registration, EveryComponentOffersExactlyItsFieldsAndHandlers) {
    test_support::expect_registered(expected_types());
}

}  // namespace
