// Every object of every scene of the build, as the loader gets it once the
// templates' uses are replaced, one line each, against the record kept in
// tests/content/data/scene_objects.txt. The record was first written from the
// scene files as they were before any of them used a template, so the
// templates make exactly those objects; since then a change to a template or
// a scene shows here, object by object, in every screen it reaches, and is
// recorded on purpose (see the message below), never by accident.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "assets.hpp"
#include "runtime/scene_loader.hpp"
#include "runtime/scene_templates.hpp"

namespace {

using nlohmann::json;

const std::filesystem::path record = std::filesystem::path(EMBERLEAF_SOURCE_DIR) / "tests/content/data/scene_objects.txt";

// A value without its comments: they are notes for people, and the loader
// reads nothing from them.
json without_comments(const json& v) {
    if (v.is_object()) {
        json out = json::object();
        for (const auto& [key, item] : v.items())
            if (key != "comment") out[key] = without_comments(item);
        return out;
    }
    if (v.is_array()) {
        json out = json::array();
        for (const auto& item : v) out.push_back(without_comments(item));
        return out;
    }
    return v;
}

// One line per object, parents before children: its path, then what the
// object itself holds (its children have lines of their own), keys sorted.
void list_objects(const json& node, const std::string& parent, std::vector<std::string>& out) {
    const std::string path = (parent.empty() ? "" : parent + "/") + node.at("name").get<std::string>();
    json own = without_comments(node);
    own.erase("name");
    own.erase("children");
    out.push_back(path + " " + own.dump());
    if (auto c = node.find("children"); c != node.end())
        for (const auto& child : *c) list_objects(child, path, out);
}

std::vector<std::string> objects_of_the_build() {
    const auto scenes = content_test::assets() / "scenes";
    const auto list = runtime::read_build_list((scenes / "build.json").string());
    std::vector<std::string> out;
    for (const auto& [index, file] : list.scenes) {
        out.push_back("== " + std::to_string(index) + " " + file);
        const json doc = runtime::read_scene_document((scenes / file).string());
        for (const auto& root : doc.at("roots")) list_objects(root, "", out);
    }
    return out;
}

TEST(SceneObjects, EveryObjectOfTheBuildIsAsRecorded) {
    const auto objects = objects_of_the_build();
    if (std::getenv("EMBERLEAF_RECORD_SCENE_OBJECTS")) {
        std::ofstream out(record);
        for (const auto& line : objects) out << line << '\n';
        ASSERT_TRUE(out.flush()) << "cannot write " << record;
        GTEST_SKIP() << "recorded " << objects.size() << " lines in " << record;
    }
    std::ifstream in(record);
    ASSERT_TRUE(in) << "cannot read " << record;
    std::vector<std::string> recorded;
    for (std::string line; std::getline(in, line);) recorded.push_back(line);

    const std::string how =
        "\nIf the change is meant, record it: EMBERLEAF_RECORD_SCENE_OBJECTS=1 build/dev/tests/test_content "
        "--gtest_filter=SceneObjects.*, and commit the record with the change.";
    std::size_t shown = 0;
    std::size_t r = 0;
    std::size_t o = 0;
    // The first few differences, each object named by its line.
    while ((r < recorded.size() || o < objects.size()) && shown < 8) {
        if (r < recorded.size() && o < objects.size() && recorded[r] == objects[o]) {
            ++r;
            ++o;
            continue;
        }
        const std::string was = r < recorded.size() ? recorded[r] : "(nothing)";
        const std::string is = o < objects.size() ? objects[o] : "(nothing)";
        ADD_FAILURE() << "recorded: " << was << "\n    built: " << is << how;
        ++shown;
        ++r;
        ++o;
    }
    EXPECT_EQ(recorded.size(), objects.size()) << "lines recorded and built" << how;
}

}  // namespace
