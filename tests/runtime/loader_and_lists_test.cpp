// Scene-file errors, and the callback lists shared by the app.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "hosts/headless/headless_host.hpp"
#include "platform/callback_list.hpp"
#include "platform/registry.hpp"
#include "runtime/scene_loader.hpp"

namespace {

// Drives the scene loader, the callback lists and the HTML colour parser through the headless host
// and the platform types. The loader tests build JSON in memory or files on disk. For a fault they
// expect a SceneError whose text names the place, and where a good scene was loaded first they
// look for its object again afterwards. Holder is the component those scenes fill: its
// registration ties the JSON names to its members, so a loaded value or reference can be read back
// from a plain pointer, number or text. The later tests record calls in a vector of texts, so that
// both the order of calls and the missing ones show.
class Holder : public platform::Component {
public:
    platform::UiObject* object_field = nullptr;
    platform::TextLabel* text_field = nullptr;
    platform::ImageView* image_field = nullptr;
    // A reference to a component, not to an object: the scene still gives an object's path, and
    // the loader looks for a Holder on it.
    Holder* peer = nullptr;
    // Entries keep their positions: a null in the JSON list becomes a null pointer here and is not
    // dropped.
    std::vector<platform::ImageView*> images;
    std::int32_t number = 0;
    std::string words;
    // The body is empty because the tests only bind it: what matters is that an operation with one
    // 32-bit argument exists for the argument checks.
    void Act(std::int32_t) {}
};
// Runs during static initialisation, before any test loads a scene. The texts given here are what
// scenes and error messages use, so renaming one means changing the JSON and the expected messages
// below as well.
const platform::Registration<Holder> holder_registration{"Holder", [](auto& t) {
    t.field("object_field", &Holder::object_field);
    t.field("text_field", &Holder::text_field);
    t.field("image_field", &Holder::image_field);
    t.field("peer", &Holder::peer);
    t.field("images", &Holder::images);
    t.field("number", &Holder::number);
    t.field("words", &Holder::words);
    t.operation("Act", &Holder::Act);
}};

// One faulty input and what its error must say. The parts are looked for separately and in no
// order, so the wording between them may change without breaking a case.
struct BadScene {
    const char* what;
    std::string json;
    std::vector<std::string> message_parts;  // each must appear in the one message
};

// The argument is pasted in unchecked and must be a whole JSON object, braces included. Label
// carries only a text and Pic only an image, so pointing text_field at Root/Pic gives a path that
// resolves to an object of the wrong kind.
std::string holder_with(const std::string& fields) {
    return R"({"roots": [{"name": "Root", "children": [
        {"name": "Label", "text": {"value": "x"}},
        {"name": "Pic", "image": {}},
        {"name": "H", "components": [{"type": "Holder", "fields": )" + fields + R"(}]}]}]})";
}

// Objects nested `levels` deep, below one root.
std::string nested(int levels) {
    // Each level opens one object and one array, and the second loop closes them in the same
    // number. nested(2) is an "n" holding an "n" with no children, which makes 2 + 2 * 2 = 6 JSON
    // levels with the outer object and the roots list.
    std::string json = R"({"roots": [)";
    for (int i = 0; i < levels; ++i) json += R"({"name": "n", "children": [)";
    for (int i = 0; i < levels; ++i) json += "]}";
    return json + "]}";
}

TEST(SceneLoader, EachFaultGivesOneMessageNamingFileObjectAndFieldAndKeepsTheScene) {
    // Some inputs are sized to meet one limit and not another. nested(101) is 2 + 2 * 101 = 204
    // JSON levels deep, under the 232 allowed, so the limit of 100 objects is the one reported;
    // nested(8000) fails on JSON depth. 4294967298 is 2^32 + 2 and would pass as 2 if it were cut
    // to 32 bits before the range check. 1e400 is beyond a double, while 1e300 fits a double but
    // not a float.
    const std::vector<BadScene> cases = {
        {"objects nested 8000 deep", nested(8000), {"bad.json", "nested more than 232 levels deep"}},
        {"objects nested past the limit", nested(101), {"bad.json", "n/n/n", "nested more than 100 deep"}},
        {"brackets nested 100000 deep",
         R"({"roots": [{"name": "A", "comment": )" + std::string(100000, '[') + std::string(100000, ']') + "}]}",
         {"bad.json", "nested more than"}},
        {"syntax", R"({"roots": [)", {"bad.json", "not valid JSON"}},
        {"no roots", R"({"objects": []})", {"bad.json", "objects", "unknown key"}},
        {"unknown component", R"({"roots": [{"name": "A", "components": [{"type": "Nope"}]}]})",
         {"bad.json", "A", "unknown component type \"Nope\""}},
        {"unknown field", holder_with(R"({"colour": 1})"), {"Root/H", "Holder.colour", "unknown field"}},
        {"dangling reference", holder_with(R"({"object_field": "Root/Nowhere"})"),
         {"Root/H", "Holder.object_field", "no object at \"Root/Nowhere\""}},
        {"text field on an object without text", holder_with(R"({"text_field": "Root/Pic"})"),
         {"Holder.text_field", "carries no text"}},
        {"image field on an object without image", holder_with(R"({"image_field": "Root/Label"})"),
         {"Holder.image_field", "carries no image"}},
        {"component field without that component", holder_with(R"({"peer": "Root/Label"})"),
         {"Holder.peer", "carries no Holder"}},
        {"wrong kind: text for a number", holder_with(R"({"number": "seven"})"), {"Holder.number", "whole number"}},
        {"wrong kind: number for a text", holder_with(R"({"words": 3})"), {"Holder.words", "must be a text"}},
        {"list entry dangling", holder_with(R"({"images": ["Root/Pic", "Root/Gone"]})"),
         {"Holder.images", "Root/Gone"}},
        {"duplicate name on a path", R"({"roots": [{"name": "A", "children": [{"name": "B"}, {"name": "B"}]}]})",
         {"A/B", "same name"}},
        {"unknown operation",
         R"({"roots": [{"name": "H", "components": [{"type": "Holder"}], "button": [{"target": "H", "component": "Holder", "operation": "Fly"}]}]})",
         {"H", "button[0]", "no operation \"Fly\""}},
        {"argument of the wrong kind",
         R"({"roots": [{"name": "H", "components": [{"type": "Holder"}], "button": [{"target": "H", "component": "Holder", "operation": "Act", "arg": "x"}]}]})",
         {"button[0].arg", "whole number"}},
        {"bad colour", R"({"roots": [{"name": "A", "text": {"color": "red"}}]})", {"A", "text.color", "\"red\""}},
        {"stack without a rect of its own", R"({"roots": [{"name": "A", "stack": {"gap": 10}}]})",
         {"A", "stack", "needs the object's own rect"}},
        {"stack with an unknown key", R"({"roots": [{"name": "A", "rect": {"w": 9, "h": 9}, "stack": {"spacing": 1}}]})",
         {"A", "stack.spacing", "unknown key"}},
        {"growth without a rect of its own", R"({"roots": [{"name": "A", "grow": {"padding": 1}, "text": {"value": "x"}}]})",
         {"A", "grow", "own rect"}},
        {"clip that is not a bool", R"({"roots": [{"name": "A", "clip": "yes"}]})", {"A", "clip", "true or false"}},
        {"picture outside the assets", R"({"roots": [{"name": "A", "image": {"picture": "../etc/passwd"}}]})",
         {"A", "image.picture"}},
        {"number no double holds", R"({"roots": [{"name": "A", "rect": {"x": 1e400}}]})", {"bad.json", "1e400"}},
        {"size beyond a float", R"({"roots": [{"name": "A", "rect": {"w": 1e300}}]})", {"A", "rect.w", "from -1e9"}},
        {"fill that is text", R"({"roots": [{"name": "A", "image": {"fill": "full"}}]})", {"A", "image.fill", "number"}},
        {"alignment that is a number", R"({"roots": [{"name": "A", "text": {"align": 3}}]})", {"A", "wrong kind"}},
        {"whole number past 32 bits", holder_with(R"({"number": 4294967298})"), {"Holder.number", "2147483647"}},
        {"argument past 32 bits",
         R"({"roots": [{"name": "H", "components": [{"type": "Holder"}], "button": [{"target": "H", "component": "Holder", "operation": "Act", "arg": -9999999999}]}]})",
         {"button[0].arg", "2147483647"}},
    };
    // One host serves all the cases, so the kept scene has to survive every failed load in turn,
    // not just one.
    hosts::HeadlessHost host;
    host.load_scene_json(R"({"roots": [{"name": "Kept"}]})", "good.json");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // A load that succeeds falls through to ADD_FAILURE, which records the failure without
            // leaving the loop, so the remaining cases still run.
            host.load_scene_json(c.json, "bad.json");
            ADD_FAILURE() << "loaded";
        } catch (const runtime::SceneError& e) {
            const std::string message = e.what();
            // rfind with position 0 can match only at the start, so this asks for a prefix: the
            // name passed to the load has to open the message.
            EXPECT_EQ(message.rfind("bad.json", 0), 0U) << message;
            for (const auto& part : c.message_parts) EXPECT_THAT(message, ::testing::HasSubstr(part));
        }
        // Stands after the try block so that it is checked whether or not the load threw.
        EXPECT_NE(host.find("Kept"), nullptr);
    }
}

// Twenty thousand siblings load; a name given twice among them is named.
TEST(SceneLoader, ManySiblingsLoadAndADuplicateAmongThemIsNamed) {
    // Left without its closing brackets, so that the same long text can be ended in two ways: as
    // it is for the good load, and with one more sibling for the bad one.
    std::string json = R"({"roots": [{"name": "Root", "children": [)";
    constexpr int kSiblings = 20'000;
    // The comma goes before each entry but the first. Names run from c0 to c19999, so the last one
    // is the path looked up after the load.
    for (int i = 0; i < kSiblings; ++i) json += (i > 0 ? "," : "") + std::string(R"({"name": "c)") + std::to_string(i) + "\"}";
    hosts::HeadlessHost host;
    host.load_scene_json(json + "]}]}", "many.json");
    EXPECT_NE(host.find("Root/c19999"), nullptr);
    try {
        // The second c5 comes after all 20,000 others, far from its twin, so comparing neighbours
        // would not find it.
        host.load_scene_json(json + R"(, {"name": "c5"}]}]})", "twice.json");
        ADD_FAILURE() << "loaded";
    } catch (const runtime::SceneError& e) {
        // The message is given from the file name through to the reason, which pins the order as
        // well: file, object path, field, fault.
        EXPECT_THAT(e.what(), ::testing::HasSubstr("twice.json: Root/c5: name: another object on this path has the same name"));
    }
}

TEST(SceneLoader, ResolvesEveryKindOfField) {
    hosts::HeadlessHost host;
    // The peer path names the object that carries the field, so a reference back to its own
    // component has to resolve too.
    host.load_scene_json(holder_with(
        R"({"object_field": "Root/Label", "text_field": "Root/Label", "image_field": "Root/Pic", "peer": "Root/H",
            "images": ["Root/Pic", null], "number": 42, "words": "hello"})"));
    auto* h = host.component<Holder>("Root/H");
    EXPECT_EQ(h->object_field, &host.node("Root/Label"));
    EXPECT_EQ(h->text_field->text(), "x");
    EXPECT_EQ(h->image_field, host.node("Root/Pic").find_image());
    EXPECT_EQ(h->peer, h);
    // ASSERT, not EXPECT, because the next check indexes the second entry and must not run on a
    // shorter list.
    ASSERT_EQ(h->images.size(), 2U);
    EXPECT_EQ(h->images[1], nullptr);
    EXPECT_EQ(h->number, 42);
    EXPECT_EQ(h->words, "hello");
}

TEST(SceneLoader, MissingFileNamesThePathAndTheReason) {
    hosts::HeadlessHost host;
    try {
        host.load_scene_file("/nonexistent/main.json");
        ADD_FAILURE();
    } catch (const runtime::SceneError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("/nonexistent/main.json"));
        // Matches only the beginning of the system's own wording for a missing file.
        EXPECT_THAT(e.what(), ::testing::HasSubstr("No such file"));
    }
}

TEST(SceneLoader, WhatIsNotASceneFileIsRefusedBeforeItIsRead) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    const auto dir = std::filesystem::temp_directory_path() / ("emberleaf-scenes-" + std::to_string(::getpid()));
    // Makes the parent folder as well as a folder that bears a scene file's name. It has to come
    // before big.json is opened, since a file stream creates no folders.
    std::filesystem::create_directories(dir / "folder.json");
    {
        std::ofstream big(dir / "big.json");
        // Seeking past the end and writing one byte gives the file its size without writing 16 MiB
        // of data. The position is 16 * 2^20 + 1 = 16777217, so with the byte the size is
        // 16777218, two over the limit.
        big.seekp((std::streamoff{16} << 20) + 1);
        big << ' ';
    }
    // /dev/zero never ends, so a loader that began by reading it would not come back. The other
    // two give only the end of the path, because the folder before it changes from run to run.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/dev/zero", "/dev/zero: cannot read the scene file: not a regular file"},
        {(dir / "folder.json").string(), "folder.json: cannot read the scene file: it is a folder"},
        {(dir / "big.json").string(), "big.json: cannot read the scene file: larger than 16 MiB"},
    };
    hosts::HeadlessHost host;
    host.load_scene_json(R"({"roots": [{"name": "Kept"}]})", "good.json");
    for (const auto& [path, message] : cases) {
        try {
            host.load_scene_file(path);
            ADD_FAILURE() << path << " loaded";
        } catch (const runtime::SceneError& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr(message));
        }
        EXPECT_NE(host.find("Kept"), nullptr);
    }
    // Failed EXPECTs do not end the test, so the folder is removed after them as well.
    std::filesystem::remove_all(dir);
}

// Records its calls under its name in a vector it does not own, which must outlive it. The list
// pointer is needed only by remove_self, so receivers that never call that can leave it null.
struct Receiver {
    std::vector<std::string>* out;
    std::string name;
    platform::CallbackList* list = nullptr;
    void hit() { out->push_back(name); }
    void other() { out->push_back(name + " other"); }
    void remove_self() {
        out->push_back(name + " removes itself");
        // Takes out the very entry that is being called, while the list is still running over its
        // entries.
        list->remove(this, &Receiver::remove_self);
    }
};

TEST(CallbackList, RemovalMatchesReceiverAndOperationOneEntryAtATime) {
    std::vector<std::string> out;
    Receiver a{&out, "a"}, b{&out, "b"};
    platform::CallbackList list;
    list.add(&a, &Receiver::hit);
    list.add(&b, &Receiver::hit);
    list.add(&a, &Receiver::other);
    list.add(&a, &Receiver::hit);
    // b is in the list and so is the operation other, but not as a pair: both halves have to match
    // the same entry.
    EXPECT_FALSE(list.remove(&b, &Receiver::other));
    EXPECT_TRUE(list.remove(&a, &Receiver::hit));
    list.run();
    // The order tells which of a's two equal entries went. Removing the first would leave "b", "a
    // other", "a"; this result means the last one added was removed.
    EXPECT_THAT(out, ::testing::ElementsAre("a", "b", "a other"));
    EXPECT_EQ(list.size(), 3U);
}

TEST(CallbackList, AddingOrRemovingDuringARunIsSafe) {
    std::vector<std::string> out;
    platform::CallbackList list;
    Receiver a{&out, "a", &list}, b{&out, "b", &list}, late{&out, "late", &list};
    struct Adder {
        platform::CallbackList* list;
        Receiver* late;
        Receiver* b;
        void go() {
            // The adder stays in the list and does this in the second run too, so late is then in
            // the list twice.
            list->add(late, &Receiver::hit);   // first called by the next run
            list->remove(b, &Receiver::hit);   // not called later in this run
        }
    } adder{&list, &late, &b};
    list.add(&a, &Receiver::remove_self);
    list.add(&adder, &Adder::go);
    list.add(&b, &Receiver::hit);
    list.run();
    // b was still registered when the run began, yet is missing here: the removal made by the
    // adder counted before b's turn came.
    EXPECT_THAT(out, ::testing::ElementsAre("a removes itself"));
    out.clear();
    list.run();
    // Only one "late", although the adder added a second entry in this run: additions wait for the
    // next run. The first receiver is silent because it removed itself.
    EXPECT_THAT(out, ::testing::ElementsAre("late"));
}

TEST(CallbackList, SignalsPassTheirArguments) {
    struct Sink {
        std::string got;
        void take(const std::string& s, int n) { got = s + std::to_string(n); }
    } sink;
    // The template arguments are the parameter types that receivers take, so take must accept a
    // text by const reference and an int.
    platform::Signal<const std::string&, int> signal;
    signal.add(&sink, &Sink::take);
    signal.run("x", 3);
    EXPECT_EQ(sink.got, "x3");
    EXPECT_TRUE(signal.remove(&sink, &Sink::take));
    EXPECT_TRUE(signal.empty());
}

TEST(Connection, CallsUntilItGoesAndMovesWithItsOwner) {
    std::vector<std::string> out;
    platform::Signal<int> signal;
    // The count belongs to the whole process, so the checks compare against this starting value
    // and not against zero.
    const std::size_t before = platform::Connection::live();
    {
        platform::Connection first = signal.connect([&](int n) { out.push_back("first " + std::to_string(n)); });
        platform::Connection moved;
        {
            platform::Connection second = signal.connect([&](int n) { out.push_back("second " + std::to_string(n)); });
            EXPECT_EQ(platform::Connection::live(), before + 2);
            signal.run(1);
            // Move assignment hands over the registration without ending it. The inner scope then
            // closes on an empty connection, which is why "second 2" still appears.
            moved = std::move(second);
            EXPECT_FALSE(second.connected());  // a moved-from connection holds nothing
        }
        signal.run(2);  // `second` went, but what it held lives on in `moved`
        // Cuts at once, before the owner leaves its scope: run 3 reaches only the first callback
        // and the live count drops by one.
        moved.disconnect();
        signal.run(3);
        EXPECT_EQ(platform::Connection::live(), before + 1);
        EXPECT_TRUE(first.connected());
    }
    // The first connection ended with its scope, so this run calls nothing and no "first 4" is
    // expected.
    signal.run(4);
    EXPECT_THAT(out, ::testing::ElementsAre("first 1", "second 1", "first 2", "second 2", "first 3"));
    EXPECT_TRUE(signal.empty());
    EXPECT_EQ(platform::Connection::live(), before);
}

TEST(Connection, CutDuringARunIsNotCalledLaterInItAndOutlivingTheSignalIsHarmless) {
    std::vector<std::string> out;
    // Declared outside the block so that it outlives the list it will be connected to.
    platform::Connection kept;
    const std::size_t before = platform::Connection::live();
    {
        platform::CallbackList list;
        // Has to exist before the cutter's lambda captures it by reference. It is connected only
        // afterwards, so its entry comes behind the cutter's and can be cut before its turn.
        platform::Connection later;
        platform::Connection cutter = list.connect([&] {
            out.push_back("cutter");
            later.disconnect();
        });
        later = list.connect([&] { out.push_back("later"); });
        kept = list.connect([&] { out.push_back("kept"); });
        list.run();
        // In this second run the cutter disconnects a connection that is already cut, which must
        // do nothing.
        list.run();
        EXPECT_THAT(out, ::testing::ElementsAre("cutter", "kept", "cutter", "kept"));
        // Two and not three: the connections cut by then no longer count, even though the later
        // object still exists.
        EXPECT_EQ(platform::Connection::live(), before + 2);
    }
    // The list went first: the connection has nothing left to cut.
    EXPECT_FALSE(kept.connected());
    EXPECT_EQ(platform::Connection::live(), before);
    // Disconnecting after the list is gone must neither fail nor lower the count a second time.
    kept.disconnect();
    EXPECT_EQ(platform::Connection::live(), before);
}

TEST(HtmlColour, AcceptsTheFourHexFormsAndNothingElse) {
    hosts::HeadlessHost host;
    auto& app = host.engine();
    // Two hex digits make one channel: d1 is 13 * 16 + 1 = 209, 48 is 72 and 26 is 38, each
    // divided by 255. With no alpha digits the colour is opaque.
    const auto c = app.parse_html_color("#d14826");
    ASSERT_TRUE(c);
    EXPECT_FLOAT_EQ(c->r, 209 / 255.0F);
    EXPECT_FLOAT_EQ(c->g, 72 / 255.0F);
    EXPECT_FLOAT_EQ(c->b, 38 / 255.0F);
    EXPECT_FLOAT_EQ(c->a, 1.0F);
    // In the short forms one digit stands for a doubled pair, so F is FF, or 255, and gives 1. A
    // fourth digit is the alpha.
    EXPECT_EQ(app.parse_html_color("#FFF"), (platform::Color{1, 1, 1, 1}));
    EXPECT_EQ(app.parse_html_color("#fff0"), (platform::Color{1, 1, 1, 0}));
    EXPECT_EQ(app.parse_html_color("#00FF0080")->a, 128 / 255.0F);
    // Covers a missing hash sign, counts of 5, 7 and 9 digits around the accepted lengths, letters
    // that are not hex, a colour word and a trailing space.
    for (const char* bad : {"", "#", "d14826", "#d1482", "#d148266", "#gggggg", "red", "#d14826 ", "#12345678a"})
        EXPECT_FALSE(app.parse_html_color(bad)) << bad;
}

}  // namespace
