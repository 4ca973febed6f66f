// The language rule, the five-language texts and the selection state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/Language.hpp"
#include "catalogue/SelectMod.hpp"
#include "delivery/SaveSkin.hpp"
#include "hosts/headless/headless_host.hpp"
#include "hosts/local/local_system.hpp"
#include "platform/registry.hpp"
#include "support/languages.hpp"

namespace core_test {
namespace {

using Tallowick::Ads::SaveSkin;
using Tallowick::Ads::SelectMod;

// Drives the language rule and the selection state through a headless host and reads both back
// through the calls the app uses. The language tests write a code into host.system.language and
// then ask ChooseLanguage or Text, with expected values taken from the shared test_support tables.
// The selection tests call SelectMod handlers by registered name and check the static members of
// SelectMod and SaveSkin. Those statics belong to the process and not to a scene or a host, so
// what a handler sets can be read after its scene is gone.
TEST(LanguageRule, EveryListedLanguageIsRecognisedAndEverythingElseIsEnglish) {
    hosts::HeadlessHost host;
    struct Case {
        std::string code;
        Language language;
    };
    std::vector<Case> cases;
    for (const auto& spoken : test_support::spoken_languages()) cases.push_back({spoken.code, spoken.language});
    for (const auto& unspoken : test_support::unspoken_languages()) cases.push_back({unspoken.code, Language::English});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        host.system.language = c.code;
        EXPECT_EQ(ChooseLanguage(), c.language);
    }
}

TEST(LanguageList, TheGivenLanguagesAreListedAndTheHostReadsTheSameTables) {
    hosts::HeadlessHost host;
    for (const auto& given : test_support::kGivenTexts) {
        EXPECT_TRUE(test_support::text_tables().has(given.code)) << "texts/languages.json does not list " << given.code;
    }
    // The host's tables are the ones the cases above come from, whichever
    // assets the run reads.
    for (const auto& spoken : test_support::spoken_languages())
        EXPECT_TRUE(host.system.tables.has(spoken.code)) << "the host has no table for " << spoken.code;
    // The negative half matters to the other tests: a language with a table of its own could not
    // be used there as one that falls back to English.
    for (const auto& unspoken : test_support::unspoken_languages())
        EXPECT_FALSE(host.system.tables.has(unspoken.code)) << unspoken.code;
}

TEST(LanguageRule, RegionalVariantsCountAsTheirLanguage) {
    hosts::HeadlessHost host;
    struct Case {
        std::string locale;
        Language language;
    };
    // Portuguese and Spanish come with two regions each, one with an encoding suffix and one
    // without, so "pt_BR.UTF-8" and "pt_PT" must both end as Portuguese.
    std::vector<Case> cases{Case{"pt_BR.UTF-8", Language::Portuguese}, Case{"pt_PT", Language::Portuguese},
                            Case{"es_MX.UTF-8", Language::Spanish},    Case{"es_ES", Language::Spanish},
                            Case{"ru_RU.UTF-8", Language::Russian},    Case{"ar_EG", Language::Arabic}};
    for (const auto& unspoken : test_support::unspoken_languages()) cases.push_back({unspoken.locale, Language::English});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // The locale is first cut down by the local host's own function and then judged by the
        // language rule, so a mistake in either step fails the case.
        host.system.language = hosts::local::language_of_locale(c.locale);
        EXPECT_EQ(ChooseLanguage(), c.language);
    }
}

TEST(LanguageRule, EveryChoiceAsksThePlatformAgain) {
    hosts::HeadlessHost host;
    // The host stays the same while its language goes en, ru, en. An answer remembered from the
    // first call would fail at the second check, and one that can change just once would fail at
    // the third.
    host.system.language = "en";
    EXPECT_EQ(ChooseLanguage(), Language::English);
    host.system.language = "ru";
    EXPECT_EQ(ChooseLanguage(), Language::Russian);
    host.system.language = "en";
    EXPECT_EQ(ChooseLanguage(), Language::English);
}

TEST(LanguageTexts, TheQuotedTextsStandAsGivenInEachLanguage) {
    hosts::HeadlessHost host;
    // The member pointer picks which text of each language is compared; every case then pairs a
    // device language with the wording expected for it.
    for (const auto& c : test_support::by_device_language(&test_support::SpokenLanguage::saved_to_gallery)) {
        SCOPED_TRACE(c.language);
        host.system.language = c.language;
        EXPECT_EQ(Text("saved_to_gallery"), c.text);
    }
    for (const auto& c : test_support::by_device_language(&test_support::SpokenLanguage::install)) {
        SCOPED_TRACE(c.language);
        host.system.language = c.language;
        EXPECT_EQ(Text("install"), c.text);
    }
}

TEST(LanguageChoice, EachPressShowsTheNextLanguageOnTheNextFrameRoundToTheFirst) {
    hosts::HeadlessHost host;
    host.system.language = test_support::a_language_without_a_table();  // reads in English
    // The button sits on the same node as the component it targets, so pressing "Choice" runs
    // Next. The two children show texts by key, which makes them witnesses that visible labels
    // follow the change.
    host.load_scene_json(R"({"roots": [{"name": "Choice", "components": [{"type": "SetLanguage"}],
        "button": [{"target": "Choice", "component": "SetLanguage", "operation": "Next"}],
        "children": [{"name": "Name", "text": {"key": "language_name"}}, {"name": "Back", "text": {"key": "back"}}]}]})");
    // Both lambdas look the node up again at each call, so they report the text as it is after the
    // latest press.
    const auto name = [&] { return host.node("Choice/Name").text->text(); };
    const auto back = [&] { return host.node("Choice/Back").text->text(); };
    EXPECT_EQ(name(), "English");
    // From English on through the list, round to English again.
    const auto& spoken = test_support::spoken_languages();
    // The list must contain English, because the search ends nowhere else.
    std::size_t at = 0;
    while (spoken[at].language != Language::English) ++at;
    // Counts to spoken.size() inclusive so that the last step lands on the start again. With five
    // languages and English at index 1, the steps visit 2, 3, 4, 0 and 1.
    for (std::size_t step = 1; step <= spoken.size(); ++step) {
        const auto& language = spoken[(at + step) % spoken.size()];
        SCOPED_TRACE(language.code);
        const auto& table = test_support::text_tables().table(language.code);
        host.press("Choice");
        // The press has to store the new code in the system language itself, since that is what
        // ChooseLanguage reads. On the first step this also shows that a code without a table
        // counts as English when the next language is worked out.
        EXPECT_EQ(host.system.language, language.code);
        EXPECT_EQ(ChooseLanguage(), language.language);
        EXPECT_EQ(name(), table.at("language_name"));
        EXPECT_EQ(back(), table.at("back"));
    }
    // English again, but this time chosen by its own code and not reached by fallback as at the
    // start.
    EXPECT_EQ(name(), "English");
    EXPECT_EQ(back(), "Back");
}

// Loads a scene with one SelectMod and keeps a pointer to it. The pointer is good for that scene,
// so a test that loads another one must do its presses first.
class SelectionTest : public testing::Test {
protected:
    void SetUp() override {
        host.load_scene_json(R"({"roots": [{"name": "Select", "components": [{"type": "SelectMod"}]}]})");
        select = host.component<SelectMod>("Select");
        // A fatal failure here keeps the test body from running, so press may dereference select
        // without a check of its own.
        ASSERT_NE(select, nullptr);
    }
    // Calls a handler the way a scene button does, by its registered name.
    void press(const std::string& handler) {
        const auto* type = platform::component_registry().find("SelectMod");
        ASSERT_NE(type, nullptr);
        const auto* op = type->operation(handler);
        ASSERT_NE(op, nullptr) << handler;
        op->invoke(*select, {});
    }
    // One digit for each of the first six skins, skin 1 leftmost: with skins 2 and 5 pending the
    // result is "010010".
    static std::string flags() {
        std::string out;
        for (const bool f : std::initializer_list<bool>{SaveSkin::isSkin1, SaveSkin::isSkin2, SaveSkin::isSkin3,
                                                        SaveSkin::isSkin4, SaveSkin::isSkin5, SaveSkin::isSkin6})
            out += f ? '1' : '0';
        return out;
    }

    hosts::HeadlessHost host;
    SelectMod* select = nullptr;
};

// The values are static, so this holds only when nothing set by an earlier test in the same
// process is left over.
TEST_F(SelectionTest, BeforeAnyPressEverythingIsOneAndNoSkinIsPending) {
    EXPECT_EQ(SelectMod::MOD, 1);
    EXPECT_EQ(SelectMod::SKIN, 1);
    EXPECT_EQ(SelectMod::skinDown, 1);
    EXPECT_EQ(flags(), "000000");
}

TEST_F(SelectionTest, EachHandlerSetsItsOwnValue) {
    struct Case {
        const char* handler;
        std::int32_t mod, skin, skin_down;
        const char* flags;
    };
    // A 9 in a row means the value must stay untouched. The row for mod2 expects MOD 2, with SKIN
    // and skinDown still 9 and no flag set; the row for skin2Dow expects skinDown 2 and the second
    // flag.
    for (const Case c : {Case{"mod1", 1, 9, 9, "000000"}, Case{"mod2", 2, 9, 9, "000000"},
                         Case{"mod3", 3, 9, 9, "000000"}, Case{"mod4", SelectMod::kSkinsPreview, 9, 9, "000000"},
                         Case{"skin1", 9, 1, 9, "000000"}, Case{"skin4", 9, 4, 9, "000000"},
                         Case{"skin5", 9, 5, 9, "000000"}, Case{"skin6", 9, 6, 9, "000000"},
                         Case{"skinDow1", 9, 9, 1, "100000"}, Case{"skin2Dow", 9, 9, 2, "010000"},
                         Case{"skin3Dow", 9, 9, 3, "001000"}, Case{"skin4Dow", 9, 9, 4, "000100"},
                         Case{"skin5Dow", 9, 9, 5, "000010"}, Case{"skin6Dow", 9, 9, 6, "000001"}}) {
        SCOPED_TRACE(c.handler);
        // The flags add up, so without this reset the skin2Dow row would read "110000", still
        // holding the flag of skinDow1 before it.
        runtime::reset_process_state();
        // A value no handler sets, so that each handler is seen to touch only its own.
        SelectMod::MOD = SelectMod::SKIN = SelectMod::skinDown = 9;
        press(c.handler);
        EXPECT_EQ(SelectMod::MOD, c.mod);
        EXPECT_EQ(SelectMod::SKIN, c.skin);
        EXPECT_EQ(SelectMod::skinDown, c.skin_down);
        EXPECT_EQ(flags(), c.flags);
    }
}

// Any add-on of the table, the fourth too, by its number; the skins' preview
// is a value no number can be.
TEST_F(SelectionTest, ModSelectsTheAddOnItIsGivenAndTheSkinsPreviewIsNoAddOn) {
    const auto* op = platform::component_registry().find("SelectMod")->operation("mod");
    ASSERT_NE(op, nullptr);
    // The numbers go down as well as up, so the latest one must win and not the highest.
    for (const std::int32_t number : {4, 1, 7}) {
        op->invoke(*select, platform::Argument{number});
        EXPECT_EQ(SelectMod::MOD, number);
    }
    press("mod4");
    EXPECT_LT(SelectMod::MOD, 1) << "the skins' preview must not be an add-on's number";
}

TEST_F(SelectionTest, SkinHandlersAddToThePendingSkinsAndNeverClearOne) {
    // The two records differ on purpose: skinDown keeps just the last number pressed, 5, while the
    // flags keep both skins.
    press("skin2Dow");
    press("skin5Dow");
    EXPECT_EQ(SelectMod::skinDown, 5);
    EXPECT_EQ(flags(), "010010");

    press("skin5Dow");
    EXPECT_EQ(flags(), "010010") << "a second press is still one pending save";
}

// A skin the table adds after the sixth waits for its save as the six do, in
// number order after them; a number the table does not have is refused.
TEST(PendingSkins, EverySkinOfTheTableCanWait) {
    hosts::HeadlessHost host;
    // Numbers count from one, so at(5) is the sixth skin. Copying it gives the new entry complete
    // data, and the new file name sets it apart.
    host.catalogue.skins.push_back(host.catalogue.skins.at(5));
    host.catalogue.skins.back().file = "emberleaf_skin7.png";
    // As numbering starts at one, the size after the push is also the number of the skin just
    // added.
    const int seventh = static_cast<int>(host.catalogue.skins.size());
    // isSkin gives back the flag itself, so the same call both sets and reads it.
    SaveSkin::isSkin(seventh) = true;
    EXPECT_TRUE(SaveSkin::isSkin(seventh));
    EXPECT_EQ(SaveSkin::first_pending(), seventh);
    // With 3 and the seventh both waiting, the lower number comes first although it was set later.
    SaveSkin::isSkin(3) = true;
    EXPECT_EQ(SaveSkin::first_pending(), 3);
    SaveSkin::isSkin(3) = false;
    EXPECT_EQ(SaveSkin::first_pending(), seventh) << "the seventh still waits";
    SaveSkin::drop_pending();
    // Zero means that nothing waits, which works because no skin has that number.
    EXPECT_EQ(SaveSkin::first_pending(), 0);
    EXPECT_FALSE(SaveSkin::isSkin(seventh));
    // These are the nearest numbers outside the valid range at either end, where an off-by-one in
    // the bounds check would show.
    for (const int none : {0, seventh + 1}) EXPECT_THROW(SaveSkin::isSkin(none), std::out_of_range) << none;
}

TEST_F(SelectionTest, ChoicesOutliveTheirScene) {
    press("mod3");
    press("skin6");
    press("skin4Dow");
    // Replaces the scene the handlers ran in. What they chose must still be there, since other
    // scenes read it from the statics.
    host.load_scene_json(R"({"roots": [{"name": "Other"}]})", "other");
    EXPECT_EQ(SelectMod::MOD, 3);
    EXPECT_EQ(SelectMod::SKIN, 6);
    EXPECT_EQ(SelectMod::skinDown, 4);
    EXPECT_TRUE(SaveSkin::isSkin4);
}

}  // namespace
}  // namespace core_test
