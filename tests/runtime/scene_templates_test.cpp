// Templates of scene objects: a use makes what the template's node says with
// the values put in, exactly as if it were written out; every fault is one
// message naming the scene file, the use and what is wrong, and leaves the
// scene that was loaded before.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "hosts/headless/headless_host.hpp"
#include "platform/registry.hpp"
#include "runtime/scene_loader.hpp"
#include "runtime/scene_templates.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Writes a scene and its templates to a folder, then reads them back in two ways: as expanded JSON
// compared with a version written out by hand, and as objects built in the headless host. Counter
// is the component the templates place; its label and count show whether references and button
// arguments still work after the values were put in. The fault tests build small scenes and
// template sets with the helper functions, load each one over a good scene and check the text of
// the SceneError. The templates must be on disk before a load, because a use is looked up by name
// in the folder beside the scene.
class Counter : public platform::Component {
public:
    std::int32_t count = 0;
    platform::TextLabel* label = nullptr;
    void Add(std::int32_t n) { count += n; }
};
// Scenes know the component by this text, which is not the class name. The label stays null and
// the count zero unless a scene sets them.
const platform::Registration<Counter> counter_registration{"TemplateCounter", [](auto& t) {
    t.field("count", &Counter::count);
    t.field("label", &Counter::label);
    t.operation("Add", &Counter::Add);
}};

// The scene and a templates folder side by side, the layout in which a use finds its template: the
// map key "card" becomes templates/card.json.
struct Files {
    support::TestFolder folder{"runtime"};
    // Writes the scene and its templates; returns the scene's path.
    std::string write(const std::string& scene, const std::map<std::string, std::string>& templates) {
        // Comes first because a file stream creates no folders. A folder that already exists is no
        // error, so write can be called again on the same Files.
        fs::create_directories(folder / "templates");
        // Each stream is a temporary that closes at the end of its statement, so the text is on
        // disk before write returns.
        for (const auto& [name, text] : templates) std::ofstream(folder / "templates" / (name + ".json")) << text;
        std::ofstream(folder / "scene.json") << scene;
        return (folder / "scene.json").string();
    }
};

// A card: a name, a label whose text and colour are parameters, a counter
// bound to the label, a button adding `step`, and extra children spread in.
const std::string kCard = R"({
  "comment": "a card",
  "parameters": {"n": "its number", "words": "its label", "colour": "the label's colour", "step": "what a press adds",
                 "extra": "more children"},
  "node": {"name": "card${n}", "rect": {"x": 0, "y": 0, "w": 100, "h": 50},
           "components": [{"type": "TemplateCounter", "fields": {"label": "Root/card${n}/Label"}}],
           "button": [{"target": "Root/card${n}", "component": "TemplateCounter", "operation": "Add", "arg": "${step}"}],
           "children": [{"name": "Label", "text": {"value": "Card ${n}: ${words}", "color": "${colour}"}}, "...${extra}"]}
})";

TEST(SceneTemplates, AUseMakesWhatTheTemplateWouldBeWrittenOutAs) {
    Files files;
    // The second card has another use inside the list it passes as extra, so values put into a
    // template are themselves expanded.
    const std::string scene = files.write(R"({"roots": [{"name": "Root", "children": [
        {"use": "card", "with": {"n": 1, "words": "one", "colour": "#ff0000", "step": 2, "extra": []}},
        {"name": "Plain"},
        {"use": "card", "with": {"n": 2, "words": "two", "colour": "#00ff00", "step": 5,
                                 "extra": [{"name": "Badge"}, {"use": "badge", "with": {"label": "new"}}]}}]},
        {"use": "badge", "with": {"label": "root"}}]})",
                                          {{"card", kCard},
                                           {"badge", R"({"parameters": {"label": "x"},
                                                        "node": {"name": "Badge ${label}", "text": {"value": "${label}"}}})"}});
    const json expanded = runtime::read_scene_document(scene);
    // Shows how a value goes in. "${step}" is the whole text, so the argument becomes the number 2
    // and not "2", while "Card ${n}: ${words}" stays a text. An empty extra spreads into nothing,
    // leaving card1 with Label alone. A template's comment and parameters do not reach the result.
    const json written = json::parse(R"({"roots": [{"name": "Root", "children": [
        {"name": "card1", "rect": {"x": 0, "y": 0, "w": 100, "h": 50},
         "components": [{"type": "TemplateCounter", "fields": {"label": "Root/card1/Label"}}],
         "button": [{"target": "Root/card1", "component": "TemplateCounter", "operation": "Add", "arg": 2}],
         "children": [{"name": "Label", "text": {"value": "Card 1: one", "color": "#ff0000"}}]},
        {"name": "Plain"},
        {"name": "card2", "rect": {"x": 0, "y": 0, "w": 100, "h": 50},
         "components": [{"type": "TemplateCounter", "fields": {"label": "Root/card2/Label"}}],
         "button": [{"target": "Root/card2", "component": "TemplateCounter", "operation": "Add", "arg": 5}],
         "children": [{"name": "Label", "text": {"value": "Card 2: two", "color": "#00ff00"}},
                      {"name": "Badge"}, {"name": "Badge new", "text": {"value": "new"}}]}]},
        {"name": "Badge root", "text": {"value": "root"}}]})");
    // JSON objects compare by content, so the order of keys does not matter, but the order of
    // children does. A mismatch prints the expansion indented.
    EXPECT_EQ(expanded, written) << expanded.dump(1);

    // And the loader builds it: fields and bindings reach the objects the uses made.
    hosts::HeadlessHost host;
    host.load_scene_file(scene);
    auto* counter = host.component<Counter>("Root/card2");
    ASSERT_NE(counter, nullptr);
    // The label was given as a path with "${n}" in it, so this holds only if values are also put
    // into component fields before references are resolved.
    EXPECT_EQ(counter->label->text(), "Card 2: two");
    host.node("Root/card2").find_button()->press();
    // The count starts at 0 and one press adds the step of the second card, so 5 also rules out
    // the first card's 2.
    EXPECT_EQ(counter->count, 5);
    EXPECT_NE(host.find("Root/card2/Badge new"), nullptr);
    // The extra children of one use must not turn up under another use of the same template.
    EXPECT_EQ(host.find("Root/card1/Badge"), nullptr);
}

// A scene, the template files it needs keyed by name without ".json", and what the one message
// must contain.
struct BadUse {
    const char* what;
    std::string scene;
    std::map<std::string, std::string> templates;
    std::vector<std::string> message_parts;  // each must appear in the one message
};

// The argument may be several objects parted by commas, as in the cases with two siblings. The
// parent has to be called Root, since the card template's references begin with "Root/card".
std::string root_with(const std::string& child) { return R"({"roots": [{"name": "Root", "children": [)" + child + "]}]}"; }
// Gives all five parameters with fitting values, so it loads on its own; a fault in a case using
// it comes from what stands beside it.
const std::string kOneCard = R"({"use": "card", "with": {"n": 1, "words": "w", "colour": "#ffffff", "step": 1, "extra": []}})";

// A chain of templates, each using the next, `length` long.
std::map<std::string, std::string> chain(int length) {
    // Makes length + 1 templates: chain(2) has t0 using t1, t1 using t2, and t2 making a plain
    // object. chain(20) therefore passes the limit of 16.
    std::map<std::string, std::string> out;
    for (int i = 0; i < length; ++i)
        out["t" + std::to_string(i)] = R"({"node": {"name": "n", "children": [{"use": "t)" + std::to_string(i + 1) + R"("}]}})";
    // The last template uses no other, so the chain is complete and its depth is the only thing
    // wrong with it.
    out["t" + std::to_string(length)] = R"({"node": {"name": "end"}})";
    return out;
}

// Each level uses the next ten times: ten to the power `levels` objects.
std::map<std::string, std::string> fan_out(int levels) {
    // With five levels the objects number 1 + 10 + 100 + 1000 + 10000 + 100000 = 111111, over the
    // limit of 50000; four levels would give only 11111. The templates nest just six deep, so the
    // depth limit of 16 does not step in first.
    std::map<std::string, std::string> out;
    for (int i = 0; i < levels; ++i) {
        std::string children;
        // Each use passes its own name, c0 to c9, so siblings differ and the duplicate name check
        // has nothing to report.
        for (int k = 0; k < 10; ++k)
            children += (k ? "," : "") + std::string(R"({"use": "f)") + std::to_string(i + 1) + R"(", "with": {"k": "c)" +
                        std::to_string(k) + R"("}})";
        out["f" + std::to_string(i)] =
            R"({"parameters": {"k": ""}, "node": {"name": "${k}", "children": [)" + children + "]}}";
    }
    // The innermost template declares k as well, because the level above passes it to whatever it
    // uses.
    out["f" + std::to_string(levels)] = R"({"parameters": {"k": ""}, "node": {"name": "${k}"}})";
    return out;
}

TEST(SceneTemplates, EachFaultGivesOneMessageNamingTheSceneTheUseAndWhatIsWrong) {
    // The faults arise at different stages. Some lie in the use or the template file and stop the
    // expansion; others, such as the colour "red" or the step "two", are put in without complaint
    // and fail only when the object is checked. The latter name the object's path and then the
    // template that made it.
    const std::vector<BadUse> cases = {
        {"unknown template", root_with(R"({"use": "crad"})"), {{"card", kCard}},
         {"Root: children[0]: use: no template \"crad\"", "templates/crad.json", "No such file"}},
        {"a name that is no template's", root_with(R"({"use": "../card"})"), {{"card", kCard}},
         {"Root: children[0]: use: must name a template"}},
        {"missing parameter", root_with(R"({"use": "card", "with": {"n": 1, "words": "w", "colour": "#ffffff", "extra": []}})"),
         {{"card", kCard}}, {"Root: children[0]: with: parameter \"step\" of template \"card\" is not given"}},
        {"parameter the template has not", root_with(R"({"use": "card", "with": {"n": 1, "words": "w", "colour": "#ffffff", "step": 1, "extra": [], "size": 3}})"),
         {{"card", kCard}}, {"with.size: template \"card\" has no such parameter (it has colour, extra, n, step, words)"}},
        {"parameter declared and never used", root_with(R"({"use": "t", "with": {"a": 1, "b": 2}})"),
         {{"t", R"({"parameters": {"a": "", "b": ""}, "node": {"name": "x${a}"}})"}},
         {"template \"t\"", "templates/t.json", "parameters.b: declared but never used"}},
        {"reference to no parameter", root_with(R"({"use": "t", "with": {"a": 1}})"),
         {{"t", R"({"parameters": {"a": ""}, "node": {"name": "x${a}", "text": {"value": "${b}"}}})"}},
         {"templates/t.json", "\"${b}\": no parameter \"b\" is declared (it has a)"}},
        {"malformed reference", root_with(R"({"use": "t"})"), {{"t", R"({"node": {"name": "x${A b}"}})"}},
         {"templates/t.json", "\"x${A b}\": a parameter is written \"${name}\""}},
        {"template used inside itself", root_with(R"({"use": "a"})"),
         {{"a", R"({"node": {"name": "A", "children": [{"use": "b"}]}})"}, {"b", R"({"node": {"use": "a"}})"}},
         {"template \"a\" is used inside itself (a -> b -> a)"}},
        {"templates nested past the limit", root_with(R"({"use": "t0"})"), chain(20), {"more than 16 deep"}},
        {"uses that make too many objects", root_with(R"({"use": "f0", "with": {"k": "top"}})"), fan_out(5),
         {"make more than 50000 objects"}},
        {"a spread value that is no list", root_with(R"({"use": "t", "with": {"more": {"name": "x"}}})"),
         {{"t", R"({"parameters": {"more": ""}, "node": {"name": "x", "children": ["...${more}"]}})"}},
         {"\"...${more}\": parameter \"more\" is spread into a list, so it must be a list"}},
        {"a spread outside a list", root_with(R"({"use": "t", "with": {"more": []}})"),
         {{"t", R"({"parameters": {"more": ""}, "node": {"name": "x", "text": {"value": "...${more}"}}})"}},
         {"may stand only as an item of a list"}},
        {"an object put inside a text", root_with(R"({"use": "t", "with": {"a": {"x": 1}}})"),
         {{"t", R"({"parameters": {"a": ""}, "node": {"name": "x${a}"}})"}},
         {"\"x${a}\": parameter \"a\" stands inside a text, so it must be a text or a whole number"}},
        {"template that is not JSON", root_with(R"({"use": "t"})"), {{"t", R"({"node": )"}},
         {"template \"t\": ", "templates/t.json: not valid JSON"}},
        {"template without a node", root_with(R"({"use": "t"})"), {{"t", R"({"parameters": {}})"}},
         {"node: must be the JSON object the template makes"}},
        {"template with an unknown key", root_with(R"({"use": "t"})"), {{"t", R"({"node": {"name": "x"}, "nodes": []})"}},
         {"templates/t.json", "nodes: unknown key"}},
        {"use with an unknown key", root_with(R"({"use": "t", "width": {}})"), {{"t", R"({"node": {"name": "x"}})"}},
         {"Root: children[0]: width: unknown key of a use"}},
        {"two uses make siblings of one name", root_with(kOneCard + ", " + kOneCard), {{"card", kCard}},
         {"Root/card1: name: another object on this path has the same name", "made by the template",
          "templates/card.json"}},
        {"a use beside an object of the same name", root_with(R"({"name": "card1"}, )" + kOneCard), {{"card", kCard}},
         {"Root/card1: name: another object on this path has the same name"}},
        {"a fault in what the template makes names the template",
         root_with(R"({"use": "card", "with": {"n": 1, "words": "w", "colour": "red", "step": 1, "extra": []}})"),
         {{"card", kCard}}, {"Root/card1/Label: text.color", "\"red\"", "(made by the template", "templates/card.json)"}},
        {"an argument of the wrong kind put in",
         root_with(R"({"use": "card", "with": {"n": 1, "words": "w", "colour": "#ffffff", "step": "two", "extra": []}})"),
         {{"card", kCard}}, {"Root/card1: button[0].arg", "whole number", "made by the template"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Files files;
        const std::string scene = files.write(c.scene, c.templates);
        // A new host for each case, so the object looked for at the end can only come from this
        // case's own good load.
        hosts::HeadlessHost host;
        // Loaded from memory under another name, so it involves none of the case's files, and a
        // message about it could not be taken for one about the scene.
        host.load_scene_json(R"({"roots": [{"name": "Kept"}]})", "good.json");
        try {
            host.load_scene_file(scene);
            ADD_FAILURE() << "loaded";
        } catch (const runtime::SceneError& e) {
            const std::string message = e.what();
            // The scene's path has to come first even when the fault lies in a template file,
            // whose own path then follows later in the message.
            EXPECT_EQ(message.rfind(scene + ": ", 0), 0U) << message;
            for (const auto& part : c.message_parts) EXPECT_THAT(message, ::testing::HasSubstr(part));
        }
        // Expansion and building can both fail, and in either case the earlier scene must still be
        // there.
        EXPECT_NE(host.find("Kept"), nullptr);
    }
}

// A template file is read as a scene file is: bounded, and never a device,
// a FIFO or a folder.
TEST(SceneTemplates, WhatIsNotATemplateFileIsRefusedBeforeItIsRead) {
    Files files;
    // Creates the templates folder on the way, which the stream for big.json needs.
    fs::create_directories(files.folder / "templates" / "folder.json");
    {
        std::ofstream big(files.folder / "templates" / "big.json");
        // One byte written at position 16777217 makes the file 16777218 bytes long, just over 16
        // MiB, without filling it.
        big.seekp((std::streamoff{16} << 20) + 1);
        big << ' ';
    }
    // The template name a scene will use, and the reason the message must give for it.
    const std::pair<std::string, std::string> cases[] = {{"folder", "it is a folder"}, {"big", "larger than 16 MiB"}};
    for (const auto& [name, why] : cases) {
        SCOPED_TRACE(name);
        // The empty map writes no templates and leaves the two made above in place; only
        // scene.json is replaced on each round.
        const std::string scene = files.write(root_with(R"({"use": ")" + name + R"("})"), {});
        hosts::HeadlessHost host;
        try {
            host.load_scene_file(scene);
            ADD_FAILURE() << "loaded";
        } catch (const runtime::SceneError& e) {
            // The use is reported as having no template even though something of that name exists,
            // and the reason follows in the same message.
            EXPECT_THAT(e.what(), ::testing::HasSubstr("no template \"" + name + "\""));
            EXPECT_THAT(e.what(), ::testing::HasSubstr(why));
        }
    }
}

}  // namespace
