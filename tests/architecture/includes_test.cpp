// The layers of docs/architecture.md, enforced: every #include under src/ is
// read and checked against what its folder may include. A broken rule fails
// with the file, the line and the rule, the way a compiler reports an error.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_folder.hpp"

namespace fs = std::filesystem;

namespace {

// The headers of the C++20 standard library, C compatibility headers in
// their <cname> form included.
const std::set<std::string, std::less<>>& standard_headers() {
    static const std::set<std::string, std::less<>> names{
        "algorithm", "any", "array", "atomic", "barrier", "bit", "bitset", "cassert", "cctype", "cerrno",
        "cfenv", "cfloat", "charconv", "chrono", "cinttypes", "climits", "clocale", "cmath", "codecvt",
        "compare", "complex", "concepts", "condition_variable", "coroutine", "csetjmp", "csignal", "cstdarg",
        "cstddef", "cstdint", "cstdio", "cstdlib", "cstring", "ctime", "cuchar", "cwchar", "cwctype", "deque",
        "exception", "execution", "filesystem", "format", "forward_list", "fstream", "functional", "future",
        "initializer_list", "iomanip", "ios", "iosfwd", "iostream", "istream", "iterator", "latch", "limits",
        "list", "locale", "map", "memory", "memory_resource", "mutex", "new", "numbers", "numeric", "optional",
        "ostream", "queue", "random", "ranges", "ratio", "regex", "scoped_allocator", "semaphore", "set",
        "shared_mutex", "source_location", "span", "sstream", "stack", "stdexcept", "stop_token", "streambuf",
        "string", "string_view", "syncstream", "system_error", "thread", "tuple", "type_traits", "typeindex",
        "typeinfo", "unordered_map", "unordered_set", "utility", "valarray", "variant", "vector", "version"};
    return names;
}

// What an #include names, as the rules see it.
enum class Target { Standard, NlohmannJson, Platform, App, Runtime, Hosts, OtherLibrary, NoSuchFile };

constexpr std::array<std::string_view, 6> kAppFolders{"catalogue", "flow", "ads", "delivery", "presenters",
                                                      "engagement"};

bool is_app_folder(std::string_view folder) {
    return std::find(kAppFolders.begin(), kAppFolders.end(), folder) != kAppFolders.end();
}

std::string first_component(std::string_view path) { return std::string(path.substr(0, path.find('/'))); }

Target classify(const fs::path& src, bool quoted, const std::string& name) {
    if (!quoted) {
        if (standard_headers().contains(name)) return Target::Standard;
        if (name.starts_with("nlohmann/")) return Target::NlohmannJson;
        return Target::OtherLibrary;
    }
    // Quoted includes are written from src/ ("platform/log.hpp"), never
    // relative to the including file, so that the folder tells the layer.
    if (!fs::is_regular_file(src / name)) return Target::NoSuchFile;
    const std::string folder = first_component(name);
    if (folder == "platform") return Target::Platform;
    if (folder == "runtime") return Target::Runtime;
    if (folder == "hosts") return Target::Hosts;
    if (is_app_folder(folder)) return Target::App;
    return Target::NoSuchFile;
}

struct Rule {
    std::string_view layer;   // who the rule is for, as a message names it
    std::string_view allows;  // what it may include, as a message names it
    bool (*allowed)(Target);
};

const Rule kPlatformRule{"src/platform/", "src/platform/ and the standard library",
                         [](Target t) { return t == Target::Standard || t == Target::Platform; }};
const Rule kAppRule{"the app's folders", "src/platform/, the app's own headers and the standard library",
                    [](Target t) { return t == Target::Standard || t == Target::Platform || t == Target::App; }};
const Rule kRuntimeRule{"src/runtime/", "src/platform/, src/runtime/, the standard library and nlohmann-json",
                        [](Target t) {
                            return t == Target::Standard || t == Target::NlohmannJson || t == Target::Platform ||
                                   t == Target::Runtime;
                        }};
const Rule kHostsRule{"src/hosts/", "anything", [](Target t) { return t != Target::NoSuchFile; }};

// The rule for a file, by the folder below src/ it sits in; none for a folder
// the rules do not name.
std::optional<Rule> rule_for(std::string_view folder) {
    if (folder == "platform") return kPlatformRule;
    if (folder == "runtime") return kRuntimeRule;
    if (folder == "hosts") return kHostsRule;
    if (is_app_folder(folder)) return kAppRule;
    return std::nullopt;
}

// Inside src/hosts/, which host folders each may include besides its own:
// the console and the window share shared/ (the app host, the command line)
// and local/ (the platform here), and neither includes the other. Files
// directly in src/hosts/ (the program's main) may include any.
const std::map<std::string, std::vector<std::string>, std::less<>> kHostFolders{
    {"local", {}},
    {"headless", {"local"}},
    {"shared", {"local"}},
    {"console", {"shared", "local"}},
    {"desktop", {"shared", "local"}},
};

// The folder below src/hosts/ that `path` (from src/) is in; empty for a file
// directly in src/hosts/.
std::string host_folder(std::string_view path) {
    const auto rest = path.substr(path.find('/') + 1);
    const auto slash = rest.find('/');
    return slash == std::string_view::npos ? std::string() : std::string(rest.substr(0, slash));
}

// What is wrong with a host file including the host header `name`; nothing
// when the host folders' rules allow it.
std::optional<std::string> host_problem(const std::string& file, const std::string& name) {
    const std::string from = host_folder(file);
    const auto rule = kHostFolders.find(from);
    if (rule == kHostFolders.end()) return std::nullopt;  // src/hosts/ itself
    const std::string to = host_folder(name);
    if (to == from || std::find(rule->second.begin(), rule->second.end(), to) != rule->second.end())
        return std::nullopt;
    std::string allowed = "src/hosts/" + from + "/";
    for (const auto& folder : rule->second) allowed += ", src/hosts/" + folder + "/";
    return "src/hosts/" + from + "/ may include of the hosts only " + allowed + " (docs/architecture.md)";
}

bool is_source(const fs::path& p) {
    const auto ext = p.extension();
    return ext == ".cpp" || ext == ".hpp" || ext == ".h" || ext == ".c" || ext == ".cc";
}

// One line per broken rule: "src/<file>:<line>: #include <what>: <why>".
std::vector<std::string> check_includes(const fs::path& src) {
    static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(src))
        if (entry.is_regular_file() && is_source(entry.path())) files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    std::vector<std::string> problems;
    for (const auto& file : files) {
        const std::string shown = "src/" + fs::relative(file, src).generic_string();
        const std::string folder = first_component(fs::relative(file, src).generic_string());
        const auto rule = rule_for(folder);
        if (!rule) {
            problems.push_back(shown + ": the folder src/" + folder +
                               "/ has no layer rule: name what it may include in docs/architecture.md and in "
                               "tests/architecture/includes_test.cpp");
            continue;
        }
        if (const auto host = host_folder(fs::relative(file, src).generic_string());
            folder == "hosts" && !host.empty() && !kHostFolders.contains(host)) {
            problems.push_back(shown + ": the folder src/hosts/" + host + "/ has no rule of the hosts: name what it "
                               "may include in docs/architecture.md and in tests/architecture/includes_test.cpp");
            continue;
        }
        std::ifstream in(file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            const bool quoted = m[1] == "\"";
            const std::string name = m[2];
            const std::string written = quoted ? "\"" + name + "\"" : "<" + name + ">";
            const std::string where = shown + ":" + std::to_string(number) + ": #include " + written + ": ";
            const Target target = classify(src, quoted, name);
            if (target == Target::NoSuchFile) {
                problems.push_back(where + "names no file below src/ (write quoted includes from src/, as "
                                           "\"platform/log.hpp\")");
            } else if (!rule->allowed(target)) {
                problems.push_back(where + std::string(rule->layer) + " may include only " +
                                   std::string(rule->allows) + " (docs/architecture.md)");
            } else if (target == Target::Hosts && folder == "hosts") {
                const std::string from_src = fs::relative(file, src).generic_string();
                if (auto problem = host_problem(from_src, name)) problems.push_back(where + *problem);
            }
        }
    }
    return problems;
}

// The app's folders may use each other, but never round in a circle: one
// line per cycle, "app folders include each other: flow -> delivery
// (src/flow/Controller.cpp:9) -> flow (src/delivery/down.cpp:12)", naming
// one include of each step.
std::vector<std::string> check_cycles(const fs::path& src) {
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    // from -> to -> the first include that makes the step
    std::map<std::string, std::map<std::string, std::string>> uses;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(src))
        if (entry.is_regular_file() && is_source(entry.path())) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        const std::string relative = fs::relative(file, src).generic_string();
        const std::string from = first_component(relative);
        if (!is_app_folder(from)) continue;
        std::ifstream in(file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            const std::string to = first_component(m[1].str());
            if (to != from && is_app_folder(to) && !uses[from].contains(to))
                uses[from][to] = "src/" + relative + ":" + std::to_string(number);
        }
    }
    // Every cycle once, told from its alphabetically first folder.
    std::set<std::string> problems;
    std::vector<std::string> path;
    std::function<void(const std::string&)> visit = [&](const std::string& folder) {
        path.push_back(folder);
        for (const auto& [next, where] : uses[folder]) {
            const auto seen = std::find(path.begin(), path.end(), next);
            if (seen == path.end()) {
                visit(next);
                continue;
            }
            std::vector<std::string> cycle(seen, path.end());
            std::rotate(cycle.begin(), std::min_element(cycle.begin(), cycle.end()), cycle.end());
            std::string text = "app folders include each other: " + cycle.front();
            for (std::size_t i = 0; i < cycle.size(); ++i) {
                const std::string& a = cycle[i];
                const std::string& b = cycle[(i + 1) % cycle.size()];
                text += " -> " + b + " (" + uses[a][b] + ")";
            }
            problems.insert(text + " (docs/architecture.md)");
        }
        path.pop_back();
    };
    for (const auto folder : kAppFolders) visit(std::string(folder));
    return {problems.begin(), problems.end()};
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

TEST(Layers, EveryIncludeUnderSrcKeepsItsLayersRule) {
    const fs::path src = fs::path(EMBERLEAF_SOURCE_DIR) / "src";
    ASSERT_TRUE(fs::is_regular_file(src / "runtime/engine.cpp")) << "no source tree at " << src;
    const auto problems = check_includes(src);
    EXPECT_TRUE(problems.empty()) << joined(problems);
    const auto cycles = check_cycles(src);
    EXPECT_TRUE(cycles.empty()) << joined(cycles);
}

// A scratch tree with one file per layer, to show that each rule catches what
// it should and lets through what it should.
class LayerRules : public testing::Test {
protected:
    void SetUp() override {
        for (const char* header : {"platform/log.hpp", "runtime/engine.hpp", "hosts/local/local_files.hpp",
                                   "hosts/shared/app_host.hpp", "hosts/console/console_session.hpp",
                                   "hosts/desktop/desktop_host.hpp", "catalogue/SelectMod.hpp", "flow/Controller.hpp"})
            write(header, "#pragma once\n");
    }
    void write(const std::string& path, const std::string& text) {
        fs::create_directories((root_ / path).parent_path());
        std::ofstream(root_ / path) << text;
    }

    // Its own folder keeps parallel runs (dev and asan, other checkouts) apart.
    support::TestFolder root_{"layers"};
};

TEST_F(LayerRules, EachLayerMayIncludeWhatItsRuleNames) {
    write("platform/ui.hpp", "#include <string>\n#include \"platform/log.hpp\"\n");
    write("catalogue/Language.cpp",
          "#include <vector>\n#include \"platform/log.hpp\"\n#include \"flow/Controller.hpp\"\n");
    write("runtime/scene.cpp",
          "#include <map>\n#include <nlohmann/json.hpp>\n#include \"platform/log.hpp\"\n"
          "#include \"runtime/engine.hpp\"\n");
    write("hosts/desktop/view.cpp",
          "#include <SDL.h>\n#include <unistd.h>\n#include \"runtime/engine.hpp\"\n"
          "#include \"hosts/local/local_files.hpp\"\n#include \"catalogue/SelectMod.hpp\"\n"
          "#include \"hosts/shared/app_host.hpp\"\n");
    write("hosts/main.cpp", "#include \"hosts/console/console_session.hpp\"\n#include \"hosts/desktop/desktop_host.hpp\"\n");
    // A commented-out include is not an include.
    write("ads/AdsController.cpp", "// #include \"runtime/engine.hpp\"\n#include \"platform/log.hpp\"\n");
    EXPECT_THAT(check_includes(root_.path()), testing::IsEmpty());
}

TEST_F(LayerRules, AWrongIncludeIsNamedWithItsFileLineAndRule) {
    struct Case {
        std::string file;
        std::string text;
        std::string problem;
    };
    const std::vector<Case> cases{
        {"flow/Splash.cpp", "#include <string>\n#include \"runtime/engine.hpp\"\n",
         "src/flow/Splash.cpp:2: #include \"runtime/engine.hpp\": the app's folders may include only "
         "src/platform/, the app's own headers and the standard library (docs/architecture.md)"},
        {"delivery/down.cpp", "  #  include <curl/curl.h>\n",
         "src/delivery/down.cpp:1: #include <curl/curl.h>: the app's folders may include only src/platform/, "
         "the app's own headers and the standard library (docs/architecture.md)"},
        {"presenters/Titles.cpp", "#include \"hosts/local/local_files.hpp\"\n",
         "src/presenters/Titles.cpp:1: #include \"hosts/local/local_files.hpp\": the app's folders may include "
         "only src/platform/, the app's own headers and the standard library (docs/architecture.md)"},
        {"engagement/Links.cpp", "#include <nlohmann/json.hpp>\n",
         "src/engagement/Links.cpp:1: #include <nlohmann/json.hpp>: the app's folders may include only "
         "src/platform/, the app's own headers and the standard library (docs/architecture.md)"},
        {"runtime/scene_loader.cpp", "#include <SDL.h>\n",
         "src/runtime/scene_loader.cpp:1: #include <SDL.h>: src/runtime/ may include only src/platform/, "
         "src/runtime/, the standard library and nlohmann-json (docs/architecture.md)"},
        {"runtime/ui_queue.cpp", "#include \"catalogue/SelectMod.hpp\"\n",
         "src/runtime/ui_queue.cpp:1: #include \"catalogue/SelectMod.hpp\": src/runtime/ may include only "
         "src/platform/, src/runtime/, the standard library and nlohmann-json (docs/architecture.md)"},
        {"runtime/engine.cpp", "#include \"hosts/local/local_files.hpp\"\n",
         "src/runtime/engine.cpp:1: #include \"hosts/local/local_files.hpp\": src/runtime/ may include only "
         "src/platform/, src/runtime/, the standard library and nlohmann-json (docs/architecture.md)"},
        {"platform/files.hpp", "#include \"runtime/engine.hpp\"\n",
         "src/platform/files.hpp:1: #include \"runtime/engine.hpp\": src/platform/ may include only "
         "src/platform/ and the standard library (docs/architecture.md)"},
        {"ads/AdsController.cpp", "#include \"SelectMod.hpp\"\n",
         "src/ads/AdsController.cpp:1: #include \"SelectMod.hpp\": names no file below src/ (write quoted "
         "includes from src/, as \"platform/log.hpp\")"},
        {"hosts/desktop/input.cpp", "#include \"hosts/console/console_session.hpp\"\n",
         "src/hosts/desktop/input.cpp:1: #include \"hosts/console/console_session.hpp\": src/hosts/desktop/ may "
         "include of the hosts only src/hosts/desktop/, src/hosts/shared/, src/hosts/local/ (docs/architecture.md)"},
        {"hosts/shared/app_host.cpp", "#include \"hosts/desktop/desktop_host.hpp\"\n",
         "src/hosts/shared/app_host.cpp:1: #include \"hosts/desktop/desktop_host.hpp\": src/hosts/shared/ may "
         "include of the hosts only src/hosts/shared/, src/hosts/local/ (docs/architecture.md)"},
        {"hosts/local/local_files.cpp", "#include \"hosts/shared/app_host.hpp\"\n",
         "src/hosts/local/local_files.cpp:1: #include \"hosts/shared/app_host.hpp\": src/hosts/local/ may "
         "include of the hosts only src/hosts/local/ (docs/architecture.md)"},
        {"hosts/phone/host.cpp", "#include <string>\n",
         "src/hosts/phone/host.cpp: the folder src/hosts/phone/ has no rule of the hosts: name what it may "
         "include in docs/architecture.md and in tests/architecture/includes_test.cpp"},
        {"tools/helper.cpp", "#include <string>\n",
         "src/tools/helper.cpp: the folder src/tools/ has no layer rule: name what it may include in "
         "docs/architecture.md and in tests/architecture/includes_test.cpp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write(c.file, c.text);
        EXPECT_THAT(check_includes(root_.path()), testing::ElementsAre(c.problem));
        fs::remove(root_ / c.file);
    }
}

TEST_F(LayerRules, AppFoldersThatIncludeEachOtherRoundACircleAreNamed) {
    write("delivery/down.hpp", "#pragma once\n");
    write("presenters/Notice.hpp", "#pragma once\n");
    // A chain is fine: flow uses delivery and presenters, delivery uses
    // presenters and catalogue.
    write("flow/Controller.cpp", "#include \"delivery/down.hpp\"\n#include \"presenters/Notice.hpp\"\n");
    write("delivery/down.cpp",
          "#include <string>\n#include \"presenters/Notice.hpp\"\n#include \"catalogue/SelectMod.hpp\"\n");
    EXPECT_THAT(check_cycles(root_.path()), testing::IsEmpty());

    // Two folders, then three, round a circle.
    write("catalogue/SelectMod.cpp", "#include \"platform/log.hpp\"\n#include \"delivery/down.hpp\"\n");
    EXPECT_THAT(check_cycles(root_.path()),
                testing::ElementsAre("app folders include each other: catalogue -> delivery "
                                     "(src/catalogue/SelectMod.cpp:2) -> catalogue (src/delivery/down.cpp:3) "
                                     "(docs/architecture.md)"));
    fs::remove(root_ / "catalogue/SelectMod.cpp");
    write("presenters/Notice.cpp", "#include \"flow/Controller.hpp\"\n");
    EXPECT_THAT(check_cycles(root_.path()),
                testing::UnorderedElementsAre("app folders include each other: delivery -> presenters "
                                              "(src/delivery/down.cpp:2) -> flow (src/presenters/Notice.cpp:1) -> "
                                              "delivery (src/flow/Controller.cpp:1) (docs/architecture.md)",
                                              "app folders include each other: flow -> presenters "
                                              "(src/flow/Controller.cpp:2) -> flow (src/presenters/Notice.cpp:1) "
                                              "(docs/architecture.md)"));
}

}  // namespace
