#include "runtime/scene_templates.hpp"

#include "runtime/bounded_file.hpp"
#include "runtime/scene_loader.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>

namespace runtime {

namespace {

using nlohmann::json;

// How deep objects may nest in a scene (the build's go a dozen deep), and
// JSON brackets of any kind: two for each object level, and some to spare.
constexpr int kDeepestObject = 100;
constexpr int kDeepestJson = 2 * kDeepestObject + 32;

// A template file is read whole, as a scene file is; all the templates of
// one scene together are held to the same size, however many uses they have.
constexpr std::size_t kLargestFile = std::size_t{16} << 20;
// Templates inside templates: a few levels are plenty; a chain longer than
// this is a mistake, not a screen.
constexpr std::size_t kDeepestUse = 16;
// What the uses of one scene may make: objects, and data (the template's node
// and the values put in for its parameters, each counting its items and the
// bytes of its texts). The
// build's scenes make a few hundred objects; a use inside a template used
// many times multiplies, and these stop that long before memory runs out.
constexpr std::size_t kMostObjectsMade = 50'000;
constexpr std::size_t kMostValueMade = std::size_t{32} << 20;

int deepest_nesting(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

bool is_name(std::string_view s) {
    return !s.empty() && s.size() <= 64 && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// One "${name}" in a text: where it starts, its length, and the name.
struct Reference {
    std::size_t at;
    std::size_t length;
    std::string name;
};

// Every reference in `text`, or the first malformed one's description.
std::vector<Reference> references_in(const std::string& text, std::string& malformed) {
    std::vector<Reference> out;
    for (std::size_t at = text.find("${"); at != std::string::npos; at = text.find("${", at + 2)) {
        const std::size_t end = text.find('}', at + 2);
        if (end == std::string::npos || !is_name(std::string_view(text).substr(at + 2, end - at - 2))) {
            malformed = "\"" + text + "\": a parameter is written \"${name}\", the name in a-z, 0-9 and _";
            return {};
        }
        out.push_back({at, end + 1 - at, text.substr(at + 2, end - at - 2)});
    }
    return out;
}

// "...${p}" as a list item: the name p, or empty.
std::string spread_name(const json& item) {
    if (!item.is_string()) return {};
    const auto& s = item.get_ref<const std::string&>();
    if (s.size() < 7 || s.compare(0, 5, "...${") != 0 || s.back() != '}') return {};
    const std::string name = s.substr(5, s.size() - 6);
    return is_name(name) ? name : std::string{};
}

// "${p}" as a whole text: the name p, or empty.
std::string whole_name(const std::string& s) {
    if (s.size() < 4 || s.compare(0, 2, "${") != 0 || s.back() != '}') return {};
    const std::string name = s.substr(2, s.size() - 3);
    return is_name(name) ? name : std::string{};
}

// Items of a value and the bytes of its texts: what putting it in costs.
std::size_t weight(const json& v) {
    if (v.is_string()) return 1 + v.get_ref<const std::string&>().size();
    if (!v.is_structured()) return 1;
    std::size_t w = 1;
    for (const auto& [key, item] : v.items()) w += key.size() + weight(item);
    return w;
}

struct Template {
    std::string name;
    std::string file;
    std::vector<std::string> parameters;  // by name
    json node;
    std::size_t weight = 0;  // of the node, before anything is put in
};

class Expander {
public:
    Expander(std::string file)
        : file_(std::move(file)), folder_(std::filesystem::path(file_).parent_path() / "templates") {}

    ExpandedScene expand(json document) {
        if (document.is_object()) {
            if (auto roots = document.find("roots"); roots != document.end() && roots->is_array())
                expand_list(*roots, "", "roots", file_ + ": ", 1);
        }
        return {std::move(document), std::move(made_from_)};
    }

private:
    // `context` begins every message: the scene file, and for what a
    // template holds, the use and the template's file.
    [[noreturn]] static void fail(const std::string& context, const std::string& what) {
        throw SceneError(context + what);
    }

    static std::string child_path(const std::string& parent, const json& node) {
        const auto name = node.is_object() ? node.find("name") : node.end();
        const std::string own = name != node.end() && name->is_string() ? name->get<std::string>() : "?";
        return parent.empty() ? own : parent + "/" + own;
    }

    // Replaces the uses in one list of objects (a scene's roots or an
    // object's children), and in the objects below them.
    void expand_list(json& list, const std::string& parent, const std::string& key, const std::string& context,
                     int depth) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            json& item = list[i];
            const std::string where = context + (parent.empty() ? "" : parent + ": ") + key + "[" + std::to_string(i) + "]: ";
            if (item.is_object() && item.contains("use")) item = expand_use(item, parent, where, depth);
            else expand_children(item, child_path(parent, item), context, depth);
        }
    }

    void expand_children(json& node, const std::string& path, const std::string& context, int depth) {
        if (!node.is_object()) return;  // the loader names what is not an object
        auto children = node.find("children");
        if (children == node.end() || !children->is_array()) return;
        // The loader stops deeper scenes too; this stops uses before they
        // build a tree too deep to walk.
        if (depth >= kDeepestObject)
            fail(context + path + ": children: ", "objects are nested more than " + std::to_string(kDeepestObject) + " deep");
        expand_list(*children, path, "children", context, depth + 1);
    }

    json expand_use(const json& use, const std::string& parent, const std::string& where, int depth) {
        for (const auto& [key, value] : use.items())
            if (key != "use" && key != "with" && key != "comment") fail(where + key + ": ", "unknown key of a use");
        const auto& name_value = use.at("use");
        if (!name_value.is_string() || !is_name(name_value.get<std::string>()))
            fail(where + "use: ", "must name a template: a-z, 0-9 and _, as its file templates/<name>.json");
        const std::string name = name_value.get<std::string>();
        if (std::find(stack_.begin(), stack_.end(), name) != stack_.end()) {
            std::string chain;
            for (const auto& t : stack_) chain += t + " -> ";
            fail(where + "use: ", "template \"" + name + "\" is used inside itself (" + chain + name + ")");
        }
        if (stack_.size() >= kDeepestUse)
            fail(where + "use: ", "templates are used inside templates more than " + std::to_string(kDeepestUse) + " deep");
        const Template& t = find(name, where);

        json given = json::object();
        if (auto with = use.find("with"); with != use.end()) {
            if (!with->is_object()) fail(where + "with: ", "must be a JSON object of the parameters' values");
            given = *with;
        }
        for (const auto& [key, value] : given.items()) {
            if (std::find(t.parameters.begin(), t.parameters.end(), key) == t.parameters.end())
                fail(where + "with." + key + ": ", "template \"" + name + "\" has no such parameter" + declared(t));
        }
        for (const auto& p : t.parameters)
            if (!given.contains(p)) fail(where + "with: ", "parameter \"" + p + "\" of template \"" + name + "\" is not given");
        spend(t.weight, where);

        const std::string inside = where + "template \"" + name + "\" (" + t.file + "): ";
        json node = put_in(t.node, given, inside);
        if (!node.is_object()) fail(inside + "node: ", "must be a JSON object");
        stack_.push_back(name);
        if (node.contains("use")) {
            node = expand_use(node, parent, inside + "node: ", depth);
        } else {
            const std::string path = child_path(parent, node);
            count_object(inside);
            made_from_.emplace_back(path, t.file);
            expand_made(node, path, inside, depth);
        }
        stack_.pop_back();
        return node;
    }

    // The objects a use made, and the uses among them.
    void expand_made(json& node, const std::string& path, const std::string& context, int depth) {
        auto children = node.find("children");
        if (children == node.end() || !children->is_array()) return;
        if (depth >= kDeepestObject)
            fail(context + path + ": children: ", "objects are nested more than " + std::to_string(kDeepestObject) + " deep");
        for (std::size_t i = 0; i < children->size(); ++i) {
            json& item = (*children)[i];
            if (item.is_object() && item.contains("use")) {
                item = expand_use(item, path, context + path + ": children[" + std::to_string(i) + "]: ", depth + 1);
            } else if (item.is_object()) {
                count_object(context);
                expand_made(item, child_path(path, item), context, depth + 1);
            }
        }
    }

    // What the uses make is counted as it is made, so that a template used
    // inside a template used many times stops at the limit, not at the end.
    void spend(std::size_t amount, const std::string& context) {
        value_made_ += amount;
        if (value_made_ > kMostValueMade)
            fail(context, "the templates' uses make more than " + std::to_string(kMostValueMade >> 20) +
                              " MiB of scene data");
    }

    void count_object(const std::string& context) {
        if (++objects_made_ > kMostObjectsMade)
            fail(context, "the templates' uses make more than " + std::to_string(kMostObjectsMade) + " objects");
    }

    static std::string declared(const Template& t) {
        std::string out = " (it has ";
        for (std::size_t i = 0; i < t.parameters.size(); ++i) out += (i ? ", " : "") + t.parameters[i];
        return t.parameters.empty() ? " (it has none)" : out + ")";
    }

    // A copy of `v` with the given values put in for its parameters. The
    // template was checked when it was read: every reference names one.
    json put_in(const json& v, const json& given, const std::string& context) {
        if (v.is_string()) {
            const auto& s = v.get_ref<const std::string&>();
            if (const std::string whole = whole_name(s); !whole.empty()) {
                spend(weight(given.at(whole)), context);
                return given.at(whole);
            }
            std::string malformed;
            const auto refs = references_in(s, malformed);
            if (refs.empty()) return v;
            std::string out;
            std::size_t from = 0;
            for (const auto& r : refs) {
                out.append(s, from, r.at - from);
                const json& value = given.at(r.name);
                if (value.is_string()) out += value.get<std::string>();
                else if (value.is_number_integer()) out += value.dump();
                else fail(context, "\"" + s + "\": parameter \"" + r.name + "\" stands inside a text, so it must be a text or a whole number");
                from = r.at + r.length;
            }
            out.append(s, from);
            spend(out.size(), context);
            return out;
        }
        if (v.is_array()) {
            json out = json::array();
            for (const auto& item : v) {
                if (const std::string spread = spread_name(item); !spread.empty()) {
                    const json& value = given.at(spread);
                    if (!value.is_array())
                        fail(context, "\"..." "${" + spread + "}\": parameter \"" + spread + "\" is spread into a list, so it must be a list");
                    spend(weight(value), context);
                    for (const auto& x : value) out.push_back(x);
                } else {
                    out.push_back(put_in(item, given, context));
                }
            }
            return out;
        }
        if (v.is_object()) {
            json out = json::object();
            for (const auto& [key, item] : v.items()) out[key] = put_in(item, given, context);
            return out;
        }
        return v;
    }

    const Template& find(const std::string& name, const std::string& where) {
        if (auto it = templates_.find(name); it != templates_.end()) return it->second;
        const std::string path = (folder_ / (name + ".json")).string();
        auto file = read_bounded_file(path, kLargestFile);
        if (!file.refusal.empty())
            fail(where + "use: ", "no template \"" + name + "\": cannot read " + path + ": " + file.refusal);
        bytes_read_ += file.text.size();
        if (bytes_read_ > kLargestFile)
            fail(where + "use: ", "the templates of one scene are more than " + std::to_string(kLargestFile >> 20) + " MiB together");
        const std::string context = where + "template \"" + name + "\" (" + path + "): ";
        Template t{name, path, {}, {}};
        json doc;
        try {
            doc = parse_scene_json(file.text, path);
        } catch (const SceneError& e) {
            fail(where + "template \"" + name + "\": ", e.what());
        }
        if (!doc.is_object()) fail(context, "a template file must hold a JSON object with \"parameters\" and \"node\"");
        for (const auto& [key, value] : doc.items())
            if (key != "parameters" && key != "node" && key != "comment") fail(context + key + ": ", "unknown key");
        if (auto p = doc.find("parameters"); p != doc.end()) {
            if (!p->is_object()) fail(context + "parameters: ", "must be a JSON object: each parameter's name and what it is");
            for (const auto& [key, value] : p->items()) {
                if (!is_name(key)) fail(context + "parameters." + key + ": ", "a parameter's name is a-z, 0-9 and _");
                t.parameters.push_back(key);
            }
        }
        auto node = doc.find("node");
        if (node == doc.end() || !node->is_object()) fail(context + "node: ", "must be the JSON object the template makes");
        std::set<std::string> used;
        check_references(*node, t, context, used);
        for (const auto& p : t.parameters)
            if (!used.contains(p)) fail(context + "parameters." + p + ": ", "declared but never used in the node");
        t.weight = weight(*node);
        t.node = std::move(*node);
        return templates_.emplace(name, std::move(t)).first->second;
    }

    // Every reference in a template's node names one of its parameters, and
    // a spread stands only as an item of a list.
    void check_references(const json& v, const Template& t, const std::string& context, std::set<std::string>& used,
                          bool in_list = false) const {
        if (v.is_string()) {
            const auto& s = v.get_ref<const std::string&>();
            if (const std::string spread = spread_name(v); !spread.empty()) {
                if (!in_list) fail(context, "\"" + s + "\" spreads a list, so it may stand only as an item of a list");
                return note(spread, s, t, context, used);
            }
            std::string malformed;
            const auto refs = references_in(s, malformed);
            if (!malformed.empty()) fail(context, malformed);
            for (const auto& r : refs) note(r.name, s, t, context, used);
            return;
        }
        if (v.is_array()) {
            for (const auto& item : v) check_references(item, t, context, used, true);
        } else if (v.is_object()) {
            for (const auto& [key, item] : v.items()) check_references(item, t, context, used);
        }
    }

    static void note(const std::string& name, const std::string& text, const Template& t, const std::string& context,
                     std::set<std::string>& used) {
        if (std::find(t.parameters.begin(), t.parameters.end(), name) == t.parameters.end())
            fail(context, "\"" + text + "\": no parameter \"" + name + "\" is declared" + declared(t));
        used.insert(name);
    }

    std::string file_;
    std::filesystem::path folder_;
    std::map<std::string, Template> templates_;
    std::vector<std::string> stack_;
    std::vector<std::pair<std::string, std::string>> made_from_;
    std::size_t bytes_read_ = 0;
    std::size_t objects_made_ = 0;
    std::size_t value_made_ = 0;
};

}  // namespace

json parse_scene_json(const std::string& text, const std::string& file) {
    // A scene is a few levels deep; thousands of nested brackets are no
    // scene, and are refused before anything walks them.
    if (deepest_nesting(text) > kDeepestJson)
        throw SceneError(file + ": nested more than " + std::to_string(kDeepestJson) + " levels deep");
    try {
        return json::parse(text);
    } catch (const json::exception& e) {
        // Syntax, and numbers no double can hold ("1e400").
        throw SceneError(file + ": not valid JSON: " + e.what());
    }
}

ExpandedScene expand_templates(json document, const std::string& file) {
    return Expander(file).expand(std::move(document));
}

json read_scene_document(const std::string& path) {
    auto file = read_bounded_file(path, kLargestFile);
    if (!file.refusal.empty()) throw SceneError(path + ": cannot read the scene file: " + file.refusal);
    return expand_templates(parse_scene_json(file.text, path), path).document;
}

}  // namespace runtime
