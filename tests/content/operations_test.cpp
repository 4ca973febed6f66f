// The operations the components offer scenes, against the shipped scenes:
// every one that no scene binds is named in docs/architecture.md with why it
// stays, so that a handler nothing reaches is kept on purpose or goes.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "assets.hpp"
#include "hosts/headless/headless_host.hpp"
#include "platform/registry.hpp"
#include "runtime/scene.hpp"

namespace {

using namespace content_test;

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// "Type::operation" of every operation a button of a shipped scene calls, as
// the loader bound it.
std::set<std::string> bound_operations() {
    std::map<const platform::OperationInfo*, std::string> names;
    for (const auto& [type, info] : platform::component_registry().all())
        for (const auto& op : info.operations) names[&op] = type + "::" + op.name;
    std::set<std::string> bound;
    const auto scenes = assets() / "scenes";
    const auto list = nlohmann::json::parse(read(scenes / "build.json"));
    for (const auto& scene : list.at("scenes")) {
        hosts::HeadlessHost host;
        host.load_scene_file((scenes / scene.at("file").get<std::string>()).string());
        host.engine().scene()->for_each_node([&](runtime::Node& node) {
            if (!node.button) return;
            for (const auto& b : node.button->bindings) bound.insert(names.at(b.operation));
        });
    }
    return bound;
}

// The "Type::operation" names in the architecture document's section on
// operations no scene binds.
std::set<std::string> documented_unbound() {
    const std::string doc = read(std::filesystem::path(EMBERLEAF_SOURCE_DIR) / "docs" / "architecture.md");
    const std::string heading = "## Operations no shipped scene binds";
    const auto start = doc.find(heading);
    if (start == std::string::npos) {
        ADD_FAILURE() << "docs/architecture.md has no section \"" << heading << "\"";
        return {};
    }
    const auto end = doc.find("\n## ", start + heading.size());
    const std::string section = doc.substr(start, end == std::string::npos ? std::string::npos : end - start);
    static const std::regex name(R"(`(\w+::\w+)`)");
    std::set<std::string> out;
    for (auto it = std::sregex_iterator(section.begin(), section.end(), name); it != std::sregex_iterator(); ++it)
        out.insert((*it)[1].str());
    return out;
}

TEST(Operations, EveryOperationNoShippedSceneBindsIsNamedInTheArchitectureDocument) {
    const auto bound = bound_operations();
    ASSERT_FALSE(bound.empty()) << "no button of any shipped scene is bound";
    std::set<std::string> unbound;
    for (const auto& [type, info] : platform::component_registry().all())
        for (const auto& op : info.operations)
            if (!bound.contains(type + "::" + op.name)) unbound.insert(type + "::" + op.name);
    const auto documented = documented_unbound();
    for (const auto& name : unbound)
        EXPECT_TRUE(documented.contains(name)) << name << " is bound by no shipped scene: say why it stays, or remove it";
    for (const auto& name : documented)
        EXPECT_TRUE(unbound.contains(name)) << name << " is named as unbound, but "
                                            << (bound.contains(name) ? "a scene binds it" : "no component offers it");
}

}  // namespace
