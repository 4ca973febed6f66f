// The catalogue table's reader: a good table reads back as written, and each
// fault a person editing it can make is refused with the file, the entry and
// what is wrong.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/errors.hpp"
#include "runtime/catalogue_file.hpp"
#include "support/test_folder.hpp"

namespace {

using nlohmann::json;
using testing::HasSubstr;

// Builds a valid add-on entry in which the values derived from `n` differ between entries, so two
// of them do not clash by accident. The page indices are n * 5 and n * 5 + 1: add-on 1 has 5 and
// 6, add-on 2 would have 10 and 11. Only `file` comes from the caller, because its ending is one
// of the things the reader checks.
json addon(int n, const std::string& file) {
    const std::string p = "images/addons/" + std::to_string(n);
    return {{"title", "Add-on number " + std::to_string(n)},
            {"file", file},
            {"paragraphs", {"addon" + std::to_string(n) + "_paragraph1", "addon" + std::to_string(n) + "_paragraph2"}},
            {"installed", "installed_text_" + std::to_string(n)},
            {"pictures", {{"preview", p + "_preview.png"}, {"screenshots", {p + "_screen1.png", p + "_screen2.png"}},
                          {"scroll", p + "_scroll.png"}}},
            {"install", {{"index", n * 5}, {"scene", "install" + std::to_string(n) + ".json"}}},
            {"ready", {{"index", n * 5 + 1}, {"scene", "ready" + std::to_string(n) + ".json"}}}};
}

// Leaves out "arms" on purpose, so that an entry made here also exercises the default. The picture
// list has a single path.
json skin(int n) {
    const std::string stem = "skin" + std::to_string(n);
    return {{"title", "skin_name_" + std::to_string(n)},
            {"file", stem + ".png"},
            {"pictures", {"images/skins/" + stem + "_front.png"}}};
}

// Two add-ons (the second one without pages of its own) and two skins.
json good_table() {
    // Both pages are erased together because an entry with just one of them is refused. This entry
    // keeps the optional case covered in every test that starts from the good table.
    json second = addon(2, "2Second.mcaddon");
    second.erase("install");
    second.erase("ready");
    return {{"addons", {addon(1, "1First.mcpack"), second}}, {"skins", {skin(1), skin(2)}}};
}

TEST(CatalogueFile, AGoodTableReadsBackAsWritten) {
    json doc = good_table();
    // Only the second skin states its arms, so one table checks both the default and a given
    // value.
    doc["skins"][1]["arms"] = "slim";
    // The table is turned into text and parsed again, so the test goes through the same entry
    // point as the fault cases below and not through a ready-made JSON object.
    const auto table = runtime::parse_catalogue(doc.dump(), "catalogue.json");
    ASSERT_EQ(table.addons.size(), 2U);
    const auto& first = table.addons[0];
    EXPECT_EQ(first.title, "Add-on number 1");
    EXPECT_EQ(first.file, "1First.mcpack");
    EXPECT_THAT(first.paragraphs, testing::ElementsAre("addon1_paragraph1", "addon1_paragraph2"));
    EXPECT_EQ(first.preview, "images/addons/1_preview.png");
    EXPECT_THAT(first.screenshots, testing::ElementsAre("images/addons/1_screen1.png", "images/addons/1_screen2.png"));
    EXPECT_EQ(first.scroll, "images/addons/1_scroll.png");
    EXPECT_EQ(first.installed, "installed_text_1");
    EXPECT_EQ(first.install.index, 5);
    EXPECT_EQ(first.install.scene, "install1.json");
    EXPECT_EQ(first.ready.index, 6);
    EXPECT_EQ(first.ready.scene, "ready1.json");
    EXPECT_TRUE(table.addons[1].ready.scene.empty()) << "an add-on without pages of its own";
    ASSERT_EQ(table.skins.size(), 2U);
    EXPECT_EQ(table.skins[0].title, "skin_name_1");
    EXPECT_EQ(table.skins[0].file, "skin1.png");
    EXPECT_THAT(table.skins[0].pictures, testing::ElementsAre("images/skins/skin1_front.png"));
    EXPECT_EQ(table.skins[0].arms, platform::SkinArms::Classic) << "classic unless it says otherwise";
    EXPECT_EQ(table.skins[1].arms, platform::SkinArms::Slim);
}

TEST(CatalogueFile, EveryFaultIsRefusedNamingTheEntryAndWhatIsWrong) {
    // `fault` is the label shown when a case fails, `make` spoils a good table in one respect, and
    // `message` is the text expected right after the file's name.
    struct Case {
        const char* fault;
        std::function<void(json&)> make;
        const char* message;
    };
    // Entries are counted from 1 in the messages but from 0 in the JSON, so a change to
    // `addons[1]` is reported as "add-on 2". Faults inside a nested object add its key, as in
    // "add-on 1 pictures". A new case should break a single rule, since the reader may otherwise
    // report a different fault from the one meant. The misspelt key, for example, is added beside
    // the correct one, so that no missing field gets in the way.
    const Case cases[] = {
        {"no add-ons", [](json& t) { t["addons"] = json::array(); },
         "the table: \"addons\" must be a list of at least one add-on"},
        {"no skins list", [](json& t) { t.erase("skins"); }, "the table: \"skins\" is missing"},
        {"an unknown key", [](json& t) { t["addons"][0]["paragrahs"] = t["addons"][0]["paragraphs"]; },
         "add-on 1: \"paragrahs\" is not a field of this entry"},
        {"an empty title", [](json& t) { t["addons"][1]["title"] = ""; },
         "add-on 2: \"title\" must be a text that is not empty"},
        {"a file with a folder", [](json& t) { t["addons"][1]["file"] = "../2Second.mcaddon"; },
         "add-on 2: \"file\" must be a bare file name ending in .mcpack or .mcaddon, not \"../2Second.mcaddon\""},
        {"a package of no pack type", [](json& t) { t["addons"][0]["file"] = "1First.zip"; },
         "add-on 1: \"file\" must be a bare file name ending in .mcpack or .mcaddon, not \"1First.zip\""},
        {"one paragraph", [](json& t) { t["addons"][0]["paragraphs"].erase(1); },
         "add-on 1: \"paragraphs\" must be a list of 2 texts"},
        {"a paragraph that is no key", [](json& t) { t["addons"][0]["paragraphs"][1] = 7; },
         "add-on 1: \"paragraphs\" must be a text that is not empty"},
        {"one screenshot", [](json& t) { t["addons"][0]["pictures"]["screenshots"].erase(0); },
         "add-on 1 pictures: \"screenshots\" must be a list of 2 texts"},
        {"no installed page's words", [](json& t) { t["addons"][1].erase("installed"); },
         "add-on 2: \"installed\" is missing"},
        {"no preview", [](json& t) { t["addons"][0]["pictures"].erase("preview"); },
         "add-on 1 pictures: \"preview\" is missing"},
        // The screens show the table's pictures by these paths.
        {"a screenshot outside the assets", [](json& t) { t["addons"][1]["pictures"]["screenshots"][1] = "../shot.png"; },
         "add-on 2 pictures: \"screenshots\" must name PNG pictures by their path inside the packed assets, not "
         "\"../shot.png\""},
        {"a scrolled picture that is no PNG", [](json& t) { t["addons"][0]["pictures"]["scroll"] = "images/1.jpg"; },
         "add-on 1 pictures: \"scroll\" must name PNG pictures by their path inside the packed assets, not "
         "\"images/1.jpg\""},
        {"a skin's picture from the root", [](json& t) { t["skins"][0]["pictures"][0] = "/tmp/front.png"; },
         "skin 1: \"pictures\" must name PNG pictures by their path inside the packed assets, not \"/tmp/front.png\""},
        {"an install page without its ready page", [](json& t) { t["addons"][0].erase("ready"); },
         "add-on 1: \"install\" and \"ready\" are given together or not at all"},
        {"a page index that is no index", [](json& t) { t["addons"][0]["ready"]["index"] = -6; },
         "add-on 1 ready: \"index\" must be a build index"},
        {"a page in a folder", [](json& t) { t["addons"][0]["install"]["scene"] = "pages/install1.json"; },
         "add-on 1 install: \"scene\" must be a bare file name ending in .json"},
        {"two add-ons of one file", [](json& t) { t["addons"][1]["file"] = "1First.mcpack"; },
         "add-on 2: the file 1First.mcpack is add-on 1's too"},
        {"two add-ons of one title", [](json& t) { t["addons"][1]["title"] = "Add-on number 1"; },
         "add-on 2: the title \"Add-on number 1\" is add-on 1's too"},
        {"two pages at one index",
         [](json& t) {
             // Add-on 1 has its ready page at 6, so this install page collides with a page of the
             // other kind: indices are unique across both kinds, not just within one.
             t["addons"][1]["install"] = {{"index", 6}, {"scene", "install2.json"}};
             // Add-on 2 has no pages in the good table, so the ready page must be added too, or
             // the rule about giving both would be broken as well. Its index 12 is free, which
             // leaves 6 as the only clash.
             t["addons"][1]["ready"] = {{"index", 12}, {"scene", "ready2.json"}};
         },
         "add-on 2: the build index 6 is add-on 1's too"},
        {"a skin that is no PNG", [](json& t) { t["skins"][0]["file"] = "skin1.jpg"; },
         "skin 1: \"file\" must be a bare file name ending in .png, not \"skin1.jpg\""},
        {"a skin of an add-on's file", [](json& t) { t["skins"][1]["file"] = "skin1.png"; },
         "skin 2: the file skin1.png is skin 1's too"},
        {"arms of no known kind", [](json& t) { t["skins"][0]["arms"] = "wide"; },
         "skin 1: \"arms\" is \"classic\" or \"slim\", not \"wide\""},
        {"an entry that is no object", [](json& t) { t["skins"][1] = "skin2.png"; }, "skin 2: must be an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // A fresh table for each case, so that one fault cannot leak into the next.
        json doc = good_table();
        c.make(doc);
        try {
            (void)runtime::parse_catalogue(doc.dump(), "content/catalogue.json");
            // Reached only when the parse returns normally. The failure is recorded without ending
            // the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const platform::Error& e) {
            // The name passed to `parse_catalogue` must stand directly before the entry and the
            // fault. A substring match leaves room for other text around them.
            EXPECT_THAT(e.what(), HasSubstr(std::string("content/catalogue.json: ") + c.message));
        }
    }
}

TEST(CatalogueFile, WhatIsNoTableIsRefusedNamingTheFile) {
    const support::TestFolder dir("runtime");
    const auto path = dir.path() / "catalogue.json";
    // Turns the outcome of a read into a text: the error's message, or "accepted" when nothing was
    // thrown. It reads the same path afresh at every call, so the steps below only change what
    // lies there and ask again.
    const auto refusal = [&] {
        try {
            (void)runtime::read_catalogue(path);
        } catch (const platform::Error& e) {
            return std::string(e.what());
        }
        return std::string("accepted");
    };
    // Nothing has been written at the path yet. Only the start of the message is compared, as the
    // reason that follows the colon is not fixed here.
    EXPECT_THAT(refusal(), HasSubstr(path.string() + ": cannot read the catalogue: "));
    // The stream is a temporary, so it is closed and its text written out by the end of this
    // statement, before the next read. The JSON breaks off inside the list.
    std::ofstream(path) << R"({"addons": [)";
    EXPECT_THAT(refusal(), HasSubstr(path.string() + ": not valid JSON"));
    // The file has to go first, since a directory cannot be created where a file of that name
    // stands. The same holds for the folder before the link is made.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    EXPECT_EQ(refusal(), path.string() + ": cannot read the catalogue: it is a folder");
    std::filesystem::remove(path);
    // The device behind this link gives zero bytes without end, so the reader has to refuse it by
    // its kind; trying to read to the end would never finish.
    std::filesystem::create_symlink("/dev/zero", path);
    EXPECT_EQ(refusal(), path.string() + ": cannot read the catalogue: not a regular file");
}

}  // namespace
