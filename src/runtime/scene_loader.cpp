/*
 * Turns scene JSON into a Scene in two passes, and reads the build list that maps scene indexes to
 * files. The first pass expands the templates, then walks the object tree, making nodes, elements
 * and components while it queues component fields and button bindings. The second pass resolves
 * those queues, since a path in one may name an object that comes later in the document. The
 * queues point into the JSON document, so it has to stay alive and unchanged until the second pass
 * ends. A fault found on the way is thrown as a SceneError, and the unique_ptr holding the
 * unfinished scene then frees it.
 */
#include "runtime/scene_loader.hpp"

#include "runtime/bounded_file.hpp"
#include "runtime/scene_templates.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <unordered_set>

#include <nlohmann/json.hpp>

namespace runtime {

namespace {

using nlohmann::json;

// How deep objects may nest in a scene (the build's go a dozen deep).
constexpr int kDeepestObject = 100;

// One Builder makes one scene: the queues are not cleared after build(), and their entries point
// into a document that is local to it.
class Builder {
public:
    Builder(Engine& engine, std::string file) : engine_(engine), file_(std::move(file)) {}

    // Takes the document by value so that template expansion can rewrite it in place without a
    // copy.
    std::unique_ptr<Scene> build(json document) {
        auto expanded = expand_templates(std::move(document), file_);
        // Kept before the first check below, because fail() looks here for the template that made
        // the object at fault.
        made_from_ = std::move(expanded.made_from);
        const json& doc = expanded.document;
        auto scene = std::make_unique<Scene>(engine_, file_);
        // Expansion hands back a document that is not an object as it came, so it is refused here.
        if (!doc.is_object()) fail("", "", "the file must hold a JSON object with \"roots\"");
        for (const auto& [key, value] : doc.items()) {
            if (key != "roots" && key != "name") fail("", key, "unknown key");
        }
        const auto roots = doc.find("roots");
        if (roots == doc.end() || !roots->is_array()) fail("", "roots", "must be an array of objects");
        // Names need to be unique among siblings only; the same name may appear again under
        // another parent, where its path differs.
        std::set<std::string> names;
        for (const auto& r : *roots) {
            const std::string name = node_name(r, "");
            if (!names.insert(name).second) fail(name, "name", "another root has the same name");
            // The root joins the scene before it is filled, because fill_node() asks the node for
            // its path.
            Node& node = scene->add_root(name);
            fill_node(node, r);
        }
        // Has to wait for the last root: a field in the first root may name an object in the last
        // one.
        resolve(*scene);
        return scene;
    }

private:
    // A component field whose value waits for the whole tree. The slot belongs to its node and the
    // value to the document, so neither may move or go before resolve() has run.
    struct PendingField {
        ComponentSlot* slot;
        const platform::FieldInfo* field;
        const json* value;
    };
    // A button binding that waits in the same way; the index serves to name it in messages, as in
    // "button[0]".
    struct PendingBinding {
        Node* node;
        const json* binding;
        std::size_t index;
    };

    // Joins the file, object path, field and fault with ": " and leaves out empty parts, as in
    // "menu.json: Main/Panel: rect.w: must be a number". It does not return, so callers go on as
    // if their check had held.
    [[noreturn]] void fail(const std::string& path, const std::string& field, const std::string& what) const {
        std::string message = file_;
        if (!path.empty()) message += ": " + path;
        if (!field.empty()) message += ": " + field;
        message += ": " + what;
        // An object a template made is fixed in the template's file.
        const std::string* source = nullptr;
        std::size_t longest = 0;
        // Looks for the nearest enclosing object that a template made. The character after the
        // match has to be '/', so "Main/Row" covers "Main/Row/Icon" but not "Main/Row2".
        for (const auto& [made, file] : made_from_) {
            const bool inside = path.size() >= made.size() && path.compare(0, made.size(), made) == 0 &&
                                (path.size() == made.size() || path[made.size()] == '/');
            // The longest path wins, so with templates inside templates the innermost one is
            // named; for equal paths the later entry wins.
            if (inside && made.size() >= longest) {
                longest = made.size();
                source = &file;
            }
        }
        if (source) message += " (made by the template " + *source + ")";
        throw SceneError(message);
    }

    // Checks an object's name before its node exists, which is why messages give the parent's
    // path. A '/' is refused because it separates the names in a path and would make lookups
    // ambiguous.
    std::string node_name(const json& j, const std::string& parent_path) const {
        if (!j.is_object()) fail(parent_path, "children", "every object must be a JSON object");
        auto it = j.find("name");
        if (it == j.end() || !it->is_string() || it->get<std::string>().empty())
            fail(parent_path, "name", "every object needs a non-empty name");
        const std::string name = it->get<std::string>();
        if (name.find('/') != std::string::npos) fail(parent_path, "name", "\"" + name + "\" may not contain '/'");
        return name;
    }

    // Sizes, positions and fills: a float, well inside the range where sums
    // of them stay finite.
    float number(const json& j, const char* key, float fallback, const std::string& path,
                 const std::string& where) const {
        // Only an absent key gives the fallback; a key that is present with null goes on to
        // finite_float() and is refused. For "w" inside "rect" the message names "rect.w".
        auto it = j.find(key);
        if (it == j.end()) return fallback;
        return finite_float(*it, path, where.empty() ? std::string(key) : where + "." + key);
    }

    float finite_float(const json& v, const std::string& path, const std::string& field) const {
        if (!v.is_number()) fail(path, field, "must be a number");
        const double d = v.get<double>();
        // The test is written as a negated "<=" so that NaN, which compares false with everything,
        // is refused too. It runs on the double, before the value is narrowed to float.
        if (!(std::fabs(d) <= kLargestNumber)) fail(path, field, "must be a number from -1e9 to 1e9");
        return static_cast<float>(d);
    }

    // Takes JSON integers only: 2 passes, while 2.0 is stored as a floating value and is refused.
    // The caller's text in `what` also begins the message about the range.
    std::int32_t whole_number(const json& v, const std::string& path, const std::string& field,
                              const std::string& what) const {
        if (!v.is_number_integer()) fail(path, field, what);
        // Unsigned values are compared as unsigned. Read as signed, 18446744073709551615 would
        // turn into -1 and pass the range check.
        const bool fits = v.is_number_unsigned()
                              ? v.get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max()
                              : v.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                                    v.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
        if (!fits) fail(path, field, what + " from -2147483648 to 2147483647");
        return static_cast<std::int32_t>(v.get<std::int64_t>());
    }

    static constexpr double kLargestNumber = 1e9;

    platform::Color color(const json& j, const std::string& path, const std::string& field) {
        if (!j.is_string()) fail(path, field, "a colour must be a text like \"#RRGGBB\"");
        auto c = engine_.parse_html_color(j.get<std::string>());
        if (!c) fail(path, field, "\"" + j.get<std::string>() + "\" is not a colour (#RRGGBB or #RRGGBBAA)");
        return *c;
    }

    // Refuses keys outside the allowed set, so a misspelt key is reported and not silently
    // ignored. A new key has to be added to the caller's set as well as read there.
    void check_keys(const json& j, const std::set<std::string>& allowed, const std::string& path,
                    const std::string& where) const {
        if (!j.is_object()) fail(path, where, "must be a JSON object");
        for (const auto& [key, value] : j.items())
            if (!allowed.contains(key)) fail(path, where.empty() ? key : where + "." + key, "unknown key");
    }

    // Fills one node and then, by recursion, its children. The node must already hang in the tree,
    // as its path is used in messages and for the children.
    void fill_node(Node& node, const json& j, int depth = 1) {
        const std::string path = node.path();
        // Roots have depth 1, so an object at depth 100 is accepted and one at 101 is refused;
        // this bounds the recursion.
        if (depth > kDeepestObject) {
            fail(path, "children", "objects are nested more than " + std::to_string(kDeepestObject) + " deep");
        }
        // "name" was already read by the caller through node_name(), and "comment" is accepted but
        // not read.
        check_keys(j,
                   {"name", "active", "rect", "stack", "grow", "clip", "modal", "image", "text", "button",
                    "components", "children", "comment"},
                   path, "");
        // Some reads below call get<>() without testing the kind first, and the library then
        // throws its own exception. The catch turns that into a SceneError with this object's
        // path; errors from fail() are of another type and pass straight through.
        try {
            if (auto it = j.find("active"); it != j.end()) {
                if (!it->is_boolean()) fail(path, "active", "must be true or false");
                node.set_active_quietly(it->get<bool>());
            }
            if (auto it = j.find("clip"); it != j.end()) {
                if (!it->is_boolean()) fail(path, "clip", "must be true or false");
                node.clips = it->get<bool>();
            }
            if (auto it = j.find("modal"); it != j.end()) {
                if (!it->is_boolean()) fail(path, "modal", "must be true or false");
                node.modal = it->get<bool>();
            }
            if (auto it = j.find("rect"); it != j.end()) {
                check_keys(*it, {"x", "y", "w", "h"}, path, "rect");
                // A side that is left out counts as 0, so {"w": 200, "h": 50} gives a rect at 0,
                // 0.
                node.rect = Rect{number(*it, "x", 0, path, "rect"), number(*it, "y", 0, path, "rect"),
                                 number(*it, "w", 0, path, "rect"), number(*it, "h", 0, path, "rect")};
            }
            if (auto it = j.find("stack"); it != j.end()) {
                check_keys(*it, {"top", "gap"}, path, "stack");
                // The rect has to be read before the stack and the grow, since both test node.rect
                // and would otherwise refuse valid objects.
                if (!node.rect) fail(path, "stack", "a stack needs the object's own rect to stack its children in");
                node.stack = Stack{number(*it, "top", 0, path, "stack"), number(*it, "gap", 0, path, "stack")};
            }
            if (auto it = j.find("grow"); it != j.end()) {
                check_keys(*it, {"padding"}, path, "grow");
                if (!node.rect) fail(path, "grow", "an object grows from its own rect, and has none");
                node.grow = Grow{number(*it, "padding", 0, path, "grow")};
            }
            if (auto it = j.find("image"); it != j.end()) fill_image(node, *it, path);
            if (auto it = j.find("text"); it != j.end()) fill_text(node, *it, path);
        } catch (const json::exception& e) {
            fail(path, "", std::string("a value has the wrong kind: ") + e.what());
        }
        if (auto it = j.find("button"); it != j.end()) {
            if (!it->is_array()) fail(path, "button", "must be an array of bindings");
            // The element is made even for an empty array, which gives a button without bindings
            // that Button fields can still point at.
            node.button = std::make_unique<ButtonElement>(node);
            // Only queued here: the target may be an object, or carry a component, that has not
            // been made yet.
            for (std::size_t i = 0; i < it->size(); ++i) bindings_.push_back({&node, &(*it)[i], i});
        }
        if (auto it = j.find("components"); it != j.end()) {
            if (!it->is_array()) fail(path, "components", "must be an array");
            for (std::size_t i = 0; i < it->size(); ++i) add_component(node, (*it)[i], path, i);
        }
        if (auto it = j.find("children"); it != j.end()) {
            if (!it->is_array()) fail(path, "children", "must be an array of objects");
            // One set per object: each name is checked once, so that an
            // object of many children costs what their number does.
            std::unordered_set<std::string> names;
            for (const auto& c : *it) {
                const std::string name = node_name(c, path);
                if (!names.insert(name).second)
                    fail(path + "/" + name, "name", "another object on this path has the same name");
                // The child is added before it is filled, so its path is complete when its own
                // fields and children are read.
                fill_node(node.add_child(name), c, depth + 1);
            }
        }
    }

    void fill_image(Node& node, const json& j, const std::string& path) {
        check_keys(j, {"picture", "color", "fill", "fill_method"}, path, "image");
        node.image = std::make_unique<ImageElement>(node);
        auto& image = *node.image;
        // A null picture is treated like an absent one and leaves the element's picture as it was
        // made.
        if (auto it = j.find("picture"); it != j.end() && !it->is_null()) {
            if (!it->is_string()) fail(path, "image.picture", "must be a path below the packed assets");
            image.picture = it->get<std::string>();
            if (!is_packed_picture_path(image.picture))
                fail(path, "image.picture", "\"" + image.picture + "\" must be a relative path inside the packed assets");
        }
        if (auto it = j.find("color"); it != j.end()) image.set_color(color(*it, path, "image.color"));
        // Called even when "fill" is absent, in which case the amount is 1.0.
        image.set_fill_amount(number(j, "fill", 1.0F, path, "image"));
        if (auto it = j.find("fill_method"); it != j.end()) {
            // A value that is not a text makes get<>() throw here, and the catch in fill_node()
            // reports it with the object's path.
            const std::string m = it->get<std::string>();
            if (m == "none")
                image.fill_method = FillMethod::None;
            else if (m == "horizontal")
                image.fill_method = FillMethod::Horizontal;
            else if (m == "vertical")
                image.fill_method = FillMethod::Vertical;
            else
                fail(path, "image.fill_method", "\"" + m + "\" is not none, horizontal or vertical");
        }
    }

    // A text may have a fixed value, a table key, or neither; with neither, its content stays as
    // the element was made.
    void fill_text(Node& node, const json& j, const std::string& path) {
        check_keys(j, {"value", "key", "color", "size", "align", "bold"}, path, "text");
        node.text = std::make_unique<TextElement>(node);
        auto& text = *node.text;
        if (j.contains("value") && j.contains("key")) fail(path, "text", "takes a \"value\" or a \"key\", not both");
        if (auto it = j.find("value"); it != j.end()) text.set_text(it->get<std::string>());
        if (auto it = j.find("key"); it != j.end()) {
            if (!it->is_string() || it->get<std::string>().empty()) fail(path, "text.key", "must be a text table key");
            // Keys are checked against the English table only if that table has entries; while it
            // is empty, any non-empty key is accepted.
            const auto& english = engine_.text_tables().table("en");
            if (!english.empty() && !english.contains(it->get<std::string>()))
                fail(path, "text.key", "\"" + it->get<std::string>() + "\" is in no text table");
            text.set_text_key(it->get<std::string>());
        }
        if (auto it = j.find("color"); it != j.end()) text.set_color(color(*it, path, "text.color"));
        text.size = number(j, "size", 40.0F, path, "text");
        // number() lets zero and negative values through, so the lower bound is kept here; an
        // absent size becomes 40 and passes.
        if (!(text.size > 0.0F)) fail(path, "text.size", "must be above 0");
        if (auto it = j.find("bold"); it != j.end()) text.bold = it->get<bool>();
        if (auto it = j.find("align"); it != j.end()) {
            static const std::pair<const char*, TextAlign> aligns[] = {
                {"top-left", TextAlign::TopLeft}, {"top", TextAlign::Top},         {"top-right", TextAlign::TopRight},
                {"left", TextAlign::Left},        {"center", TextAlign::Center},   {"right", TextAlign::Right},
                {"bottom-left", TextAlign::BottomLeft}, {"bottom", TextAlign::Bottom},
                {"bottom-right", TextAlign::BottomRight}};
            const std::string a = it->get<std::string>();
            bool found = false;
            for (const auto& [name, value] : aligns) {
                if (a == name) {
                    text.align = value;
                    found = true;
                }
            }
            if (!found) fail(path, "text.align", "\"" + a + "\" is not an alignment");
        }
    }

    // Makes the component at once and queues its fields. The component has to exist before
    // resolve(), because fields and bindings elsewhere may point at it.
    void add_component(Node& node, const json& j, const std::string& path, std::size_t index) {
        const std::string where = "components[" + std::to_string(index) + "]";
        check_keys(j, {"type", "fields", "comment"}, path, where);
        auto type_it = j.find("type");
        if (type_it == j.end() || !type_it->is_string()) fail(path, where + ".type", "names no component type");
        const std::string type_name = type_it->get<std::string>();
        const platform::TypeInfo* type = platform::component_registry().find(type_name);
        if (!type) fail(path, where, "unknown component type \"" + type_name + "\"");
        ComponentSlot& slot = node.add_component(*type);
        if (auto f = j.find("fields"); f != j.end()) {
            if (!f->is_object()) fail(path, type_name, "\"fields\" must be a JSON object");
            for (const auto& [name, value] : f->items()) {
                // An unknown field name is refused now, but the value is not checked until
                // field_value() runs. Fields the scene does not list are not set at all.
                const platform::FieldInfo* field = type->field(name);
                if (!field) fail(path, type_name + "." + name, "unknown field");
                fields_.push_back({&slot, field, &value});
            }
        }
    }

    // Finds the object a path names. Null is no string and fails here, so callers that allow "no
    // object" have to test for null first.
    Node& target(Scene& scene, const json& value, const std::string& path, const std::string& field) const {
        if (!value.is_string()) fail(path, field, "must be the path of an object");
        Node* node = scene.find(value.get<std::string>());
        if (!node) fail(path, field, "no object at \"" + value.get<std::string>() + "\"");
        return *node;
    }

    // Shared by the text, image and button fields: `get` picks the wanted element from the node.
    // Null in the JSON gives a null pointer, while an object that lacks the element is a fault.
    template <class T, class Get>
    T* element(Scene& scene, const json& value, const std::string& path, const std::string& field, const char* kind,
               Get get) const {
        if (value.is_null()) return nullptr;
        Node& node = target(scene, value, path, field);
        T* e = get(node);
        if (!e) fail(path, field, "\"" + value.get<std::string>() + "\" carries no " + kind);
        return e;
    }

    // Turns a queued JSON value into the C++ type that the field's kind calls for. References may
    // be null; strings, numbers and booleans may not.
    platform::FieldValue field_value(Scene& scene, const PendingField& p, const std::string& path,
                                     const std::string& name) const {
        using platform::FieldKind;
        const json& v = *p.value;
        auto object = [&](const json& x) -> platform::UiObject* {
            return x.is_null() ? nullptr : &target(scene, x, path, name);
        };
        auto text = [&](const json& x) {
            return element<platform::TextLabel>(scene, x, path, name, "text",
                                                [](Node& n) -> platform::TextLabel* { return n.text.get(); });
        };
        auto image = [&](const json& x) {
            return element<platform::ImageView>(scene, x, path, name, "image",
                                                [](Node& n) -> platform::ImageView* { return n.image.get(); });
        };
        // Applies one of the lambdas above to each item, so a null item becomes a null pointer in
        // the list. The v[0] inside decltype is not evaluated; it only gives the item type, and an
        // empty array does no harm there.
        auto list = [&](auto one) {
            if (!v.is_array()) fail(path, name, "must be an array of object paths");
            std::vector<decltype(one(v[0]))> out;
            for (const auto& x : v) out.push_back(one(x));
            return out;
        };
        switch (p.field->kind) {
            case FieldKind::Object: return object(v);
            case FieldKind::Text: return text(v);
            case FieldKind::Image: return image(v);
            case FieldKind::Button:
                return element<platform::Button>(scene, v, path, name, "button",
                                                 [](Node& n) -> platform::Button* { return n.button.get(); });
            case FieldKind::Component: {
                // The cast makes FieldValue from a null Component pointer, as the non-null case
                // does, and not from a bare nullptr.
                if (v.is_null()) return static_cast<platform::Component*>(nullptr);
                Node& node = target(scene, v, path, name);
                // The first component the field accepts is taken, so the order of the components
                // on the object decides when several would fit.
                for (const auto& slot : node.components())
                    if (p.field->accepts(slot->component())) return &slot->component();
                fail(path, name,
                     "\"" + v.get<std::string>() + "\" carries no " +
                         platform::component_registry().target_of(*p.field));
            }
            case FieldKind::ObjectList:
                if (v.is_array() && v.empty()) return std::vector<platform::UiObject*>{};
                return list(object);
            case FieldKind::TextList:
                if (v.is_array() && v.empty()) return std::vector<platform::TextLabel*>{};
                return list(text);
            case FieldKind::ImageList:
                if (v.is_array() && v.empty()) return std::vector<platform::ImageView*>{};
                return list(image);
            case FieldKind::String:
                if (!v.is_string()) fail(path, name, "must be a text");
                return v.get<std::string>();
            case FieldKind::Int:
                return whole_number(v, path, name, "must be a whole number");
            case FieldKind::Float:
                // Whole numbers are accepted as well, so 3 is as good as 3.0 for this kind.
                return finite_float(v, path, name);
            case FieldKind::Bool:
                if (!v.is_boolean()) fail(path, name, "must be true or false");
                return v.get<bool>();
        }
        // Reached only if the kind matches none of the cases above; as fail() does not return, no
        // value is needed after it.
        fail(path, name, "has a kind the loader does not know");
    }

    // Runs once the whole tree stands. Fields are set in the order the walk met them, parents
    // before their children, and the bindings follow.
    void resolve(Scene& scene) {
        for (const auto& p : fields_) {
            const std::string path = p.slot->node().path();
            const std::string name = p.slot->type_name() + "." + p.field->name;
            p.field->set(p.slot->component(), field_value(scene, p, path, name));
        }
        for (const auto& b : bindings_) resolve_binding(scene, b);
    }

    // Checks one button binding against the component registry and attaches it to its button.
    void resolve_binding(Scene& scene, const PendingBinding& b) {
        const std::string path = b.node->path();
        const std::string where = "button[" + std::to_string(b.index) + "]";
        const json& j = *b.binding;
        check_keys(j, {"target", "component", "operation", "arg", "comment"}, path, where);
        // Reads a required text; a key that is there but holds something else is also reported as
        // missing.
        auto get = [&](const char* key) -> std::string {
            auto it = j.find(key);
            if (it == j.end() || !it->is_string()) fail(path, where + "." + key, "is missing");
            return it->get<std::string>();
        };
        // An absent target is passed on as null, which target() refuses, so that case needs no
        // check of its own.
        Node& target_node = target(scene, j.contains("target") ? j["target"] : json(), path, where + ".target");
        const std::string type_name = get("component");
        const std::string op_name = get("operation");
        platform::Component* component = target_node.component(type_name);
        if (!component) fail(path, where, "\"" + target_node.path() + "\" carries no " + type_name);
        const platform::TypeInfo* type = platform::component_registry().find(type_name);
        const platform::OperationInfo* op = type ? type->operation(op_name) : nullptr;
        if (!op) fail(path, where, type_name + " has no operation \"" + op_name + "\"");
        Binding binding;
        binding.target = component;
        binding.operation = op;
        // For an operation "open" of a component "Door" on "Main/Panel" this reads "Main/Panel
        // Door.open".
        binding.description = target_node.path() + " " + type_name + "." + op_name;
        const auto arg = j.find("arg");
        const std::string arg_where = where + ".arg";
        using platform::ArgKind;
        // The operation decides which argument is legal. Where none is taken, the mere presence of
        // "arg" is a fault, even if it is null.
        switch (op->arg) {
            case ArgKind::None:
                if (arg != j.end()) fail(path, arg_where, op_name + " takes no argument");
                break;
            case ArgKind::Object:
                if (arg == j.end()) fail(path, arg_where, op_name + " needs an object path");
                // Unlike an object field, an object argument may not be null, because target() is
                // called without a null test.
                binding.argument = static_cast<platform::UiObject*>(&target(scene, *arg, path, arg_where));
                break;
            case ArgKind::Int:
                if (arg == j.end()) fail(path, arg_where, op_name + " needs a whole number");
                binding.argument = whole_number(*arg, path, arg_where, op_name + " needs a whole number");
                break;
            case ArgKind::Bool:
                if (arg == j.end() || !arg->is_boolean()) fail(path, arg_where, op_name + " needs true or false");
                binding.argument = arg->get<bool>();
                break;
            case ArgKind::Text:
                if (arg == j.end() || !arg->is_string()) fail(path, arg_where, op_name + " needs a text");
                binding.argument = arg->get<std::string>();
                break;
        }
        // Added after all checks have passed, and in queue order, so the button keeps the order of
        // its array in the file. fill_node() made the button before it queued the binding.
        b.node->button->bindings.push_back(std::move(binding));
    }

    // Held by reference, so the engine has to outlive the Builder.
    Engine& engine_;
    std::string file_;
    std::vector<PendingField> fields_;
    std::vector<PendingBinding> bindings_;
    // Pairs of an object's path and the template file that made it, used only to word errors.
    std::vector<std::pair<std::string, std::string>> made_from_;
};

// Scene files are a few hundred KiB; anything past this is not one (and
// /dev/zero or a stray disk image must not be read into memory).
constexpr std::size_t kLargestSceneFile = std::size_t{16} << 20;

// Reads a whole file of at most 16 MiB (16 << 20 bytes); `what` names the kind of file in the
// message. A non-empty refusal is how the read reports failure.
std::string read_text(const std::string& path, const char* what) {
    const auto cannot = [&](const std::string& why) {
        return SceneError(path + ": cannot read the " + what + ": " + why);
    };
    auto file = read_bounded_file(path, kLargestSceneFile);
    if (!file.refusal.empty()) throw cannot(file.refusal);
    // A member of a local is not moved by a plain return, so without std::move the whole text
    // would be copied.
    return std::move(file.text);
}

}  // namespace

// The file name does more than label errors: templates are looked up in the "templates" folder
// next to it, even though the text itself is already in memory.
std::unique_ptr<Scene> build_scene(Engine& engine, const std::string& json_text, const std::string& file_name) {
    return Builder(engine, file_name).build(parse_scene_json(json_text, file_name));
}

std::unique_ptr<Scene> read_scene_file(Engine& engine, const std::string& path) {
    // The file's text goes once it is parsed: with the document and both
    // scenes it would be held at the largest moment of a scene change.
    json document = parse_scene_json(read_text(path, "scene file"), path);
    // Moved so that there is a single copy of the document while the scene is built.
    return Builder(engine, path).build(std::move(document));
}

// Reads the index and file of each scene, and refuses the whole list at the first bad entry.
BuildListFile read_build_list(const std::string& path) {
    const std::string text = read_text(path, "build list");
    BuildListFile out;
    // For "data/build.json" this is "data"; for a bare file name it is empty.
    out.folder = std::filesystem::path(path).parent_path().string();
    try {
        const auto doc = nlohmann::json::parse(text);
        // at() throws if "scenes" is absent, and the catch below turns that into the message that
        // shows the expected form.
        for (const auto& s : doc.at("scenes")) {
            const auto& at = s.at("index");
            // The kind is tested first, so get<>() sees integers only. An unsigned value too large
            // for int64 comes out negative and is refused by the second test, and the upper bound
            // makes the later read as int lossless.
            if (!at.is_number_integer() || at.get<std::int64_t>() < 0 || at.get<std::int64_t>() > 1'000'000)
                throw SceneError(path + ": scenes: an index must be a whole number from 0 to 1000000");
            const int index = at.get<int>();
            const std::string file = s.at("file").get<std::string>();
            // emplace() leaves an existing entry as it is and returns false, which is how a
            // repeated index is noticed.
            if (!out.scenes.emplace(index, file).second)
                throw SceneError(path + ": scenes: index " + std::to_string(index) + " is listed twice");
        }
    } catch (const nlohmann::json::exception& e) {
        throw SceneError(path + ": not a build list ({\"scenes\": [{\"index\": 0, \"file\": \"...\"}]}): " + e.what());
    }
    // An empty "scenes" array parses without error, so it is refused separately here.
    if (out.scenes.empty()) throw SceneError(path + ": the build list names no scene");
    return out;
}

}  // namespace runtime
