/*
 * Carries the object tree at run time: changes to what is shown, showing and hiding of subtrees,
 * button presses, lookup by path and teardown. An element setter that changes something raises
 * both the element's revision and the scene's. Showing or hiding a node of a live scene walks down
 * its subtree and tells the engine about each component whose effective state flips. Sequences and
 * delayed calls pass through their component's slot to the engine, and their timers come back to
 * it by way of the owner's node and scene. Teardown notifies every component before any node is
 * destroyed.
 */
#include "runtime/scene.hpp"

#include <algorithm>

#include "platform/errors.hpp"
#include "platform/log.hpp"
#include "platform/services.hpp"
#include "runtime/engine.hpp"

namespace runtime {

// The search for ".." looks at the whole string and not at path segments, so "a..b.png" is refused
// as well as "../b.png". A null character is refused because C file functions would end the path
// there.
bool is_packed_picture_path(std::string_view path) {
    return !path.empty() && path.front() != '/' && path.find("..") == std::string_view::npos &&
           path.find('\0') == std::string_view::npos;
}

// ---- elements ---------------------------------------------------------------

platform::UiObject& TextElement::object() { return node_; }

// Clearing the key makes this a fixed text: a later follow_language finds no key and leaves it
// alone.
void TextElement::set_text(std::string_view text) {
    key_.clear();
    show(text);
}

void TextElement::set_text_key(std::string_view key) {
    key_.assign(key);
    follow_language();
}

// With an empty key nothing is shown anew, so set_text_key("") keeps the words on screen and turns
// them into a fixed text.
void TextElement::follow_language() {
    if (!key_.empty()) show(node_.scene().engine().text(key_));
}

// An unchanged text returns before the revisions move, so following the language again costs
// renderers no redraw when the words stay the same.
void TextElement::show(std::string_view text) {
    if (text_ == text) return;
    text_.assign(text);
    ++revision;
    ++node_.scene().revision;
}

void TextElement::set_color(platform::Color color) {
    if (color_ == color) return;
    color_ = color;
    ++revision;
    ++node_.scene().revision;
}

platform::UiObject& ImageElement::object() { return node_; }

void ImageElement::set_color(platform::Color color) {
    if (color_ == color) return;
    color_ = color;
    ++revision;
    ++node_.scene().revision;
}

void ImageElement::set_fill_amount(float fill) {
    // Clamping comes before the comparison, so asking for 1.7 on a full image becomes 1.0, equals
    // the current fill and counts as no change.
    fill = std::clamp(fill, 0.0F, 1.0F);
    if (fill_ == fill) return;
    fill_ = fill;
    ++revision;
    ++node_.scene().revision;
}

// A node without a rect reports the origin, which is its parent's centre. Depth is not kept: z
// reads as 0 whatever was set.
platform::Vector3 ImageElement::local_position() const {
    const Rect r = node_.rect.value_or(Rect{});
    return {r.x, r.y, 0.0F};
}

void ImageElement::set_local_position(platform::Vector3 position) {
    if (!node_.rect) {
        // A node that filled its parent keeps its size once it moves.
        const Node* parent = node_.parent();
        const Rect parent_rect = parent && parent->rect ? *parent->rect : Rect{};
        node_.rect = Rect{0.0F, 0.0F, parent_rect.width, parent_rect.height};
    }
    node_.rect->x = position.x;
    node_.rect->y = position.y;
    ++revision;
    ++node_.scene().revision;
}

void ImageElement::set_picture(std::string_view path) {
    // Checked before anything is assigned, so a refused path leaves the old picture in place. An
    // empty path is refused too, so this setter can't turn a picture back into a plain colour.
    if (!is_packed_picture_path(path))
        throw platform::Error(node_.path() + ": the picture \"" + std::string(path) +
                              "\" must be a relative path inside the packed assets");
    if (picture == path) return;
    picture.assign(path);
    ++revision;
    ++node_.scene().revision;
}

platform::UiObject& ButtonElement::object() { return node_; }

// As a tap delivers it: each binding on its own, a failing one logged and the
// rest still run.
void ButtonElement::press() {
    // Input waits for the next frame, so the button may have been hidden or covered by a modal
    // object since the tap; such a press is dropped silently.
    if (!node_.active_in_hierarchy() || !node_.scene().can_press(node_)) return;
    const std::vector<Binding> copy = bindings;  // a binding may change this button
    for (const Binding& b : copy) {
        try {
            b.operation->invoke(*b.target, b.argument);
        } catch (const std::exception& e) {
            platform::log().error(b.description + ": a button binding failed: " + e.what());
        } catch (...) {
            platform::log().error(b.description + ": a button binding failed with an unknown exception");
        }
    }
}

// ---- nodes ------------------------------------------------------------------

Node::Node(Scene& scene, Node* parent, std::string name)
    : scene_(scene), parent_(parent), name_(std::move(name)), handle_(scene.engine().nodes_.add(*this)) {}

// Its children, slots and component go first (members), then its handle.
Node::~Node() {
    // Cleared by hand because members are destroyed only after this body. Left to that, child and
    // component destructors would run when this node's handle already finds nothing.
    children_.clear();
    components_.clear();
    scene_.engine().nodes_.remove(handle_);
}

std::string Node::path() const {
    // Walked up without recursion: the depth of a tree is its file's to choose.
    std::vector<const std::string*> names;
    for (const Node* n = this; n != nullptr; n = n->parent_) names.push_back(&n->name_);
    std::string out;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        // The second test matters for a root with an empty name: a child "A" below it gives "/A",
        // where testing out alone would give "A".
        if (!out.empty() || it != names.rbegin()) out += '/';
        out += **it;
    }
    return out;
}

Node* Node::child(std::string_view name) const {
    for (const auto& c : children_)
        if (c->name_ == name) return c.get();
    return nullptr;
}

// Walked with a list of its own, as path() is: no recursion as deep as the tree.
void Node::for_each_object(const std::function<void(platform::UiObject&)>& visit) {
    std::vector<Node*> pending{this};
    while (!pending.empty()) {
        Node* n = pending.back();
        pending.pop_back();
        visit(*n);
        // Pushed in reverse, so the first child is popped first and objects are visited parents
        // before children, in tree order. Children are read after the visit, so any that the visit
        // adds to this node are visited too.
        for (auto it = n->children_.rbegin(); it != n->children_.rend(); ++it) pending.push_back(it->get());
    }
}

Node& Node::add_child(std::string name) {
    children_.push_back(std::make_unique<Node>(scene_, this, std::move(name)));
    return *children_.back();
}

ComponentSlot& Node::add_component(const platform::TypeInfo& type) {
    components_.push_back(std::make_unique<ComponentSlot>(*this, type));
    if (components_.back()->drag_handler()) receives_drags = true;
    return *components_.back();
}

platform::Component* Node::component(std::string_view type_name) const {
    for (const auto& slot : components_)
        if (slot->type_name() == type_name) return &slot->component();
    return nullptr;
}

// Outside a live scene only the node's own flag changes and no component is called. A root counts
// as having an active parent.
void Node::set_active(bool active) {
    if (active == active_self_) return;
    active_self_ = active;
    ++scene_.revision;
    if (!scene_.live) return;
    propagate(parent_ ? parent_->active_in_hierarchy_ : true);
}

// Stops where the effective state stays the same, since nothing below can change either: showing a
// child of a hidden parent sets its flag and calls nothing. A node's components hear before its
// children, when hiding as well as when showing. The loops go by index and read the size each
// time, so a callback may add components or children.
void Node::propagate(bool parent_active) {
    const bool now_active = parent_active && active_self_;
    if (now_active == active_in_hierarchy_) return;
    active_in_hierarchy_ = now_active;
    Engine& engine = scene_.engine();
    // A component's activation may show or hide nodes below it; each child
    // then sees its own current state when the walk reaches it, and a child
    // that already changed is left alone.
    for (std::size_t i = 0; i < components_.size(); ++i) {
        if (active_in_hierarchy_ != now_active) return;  // a callback reversed us
        if (now_active)
            engine.activated(*components_[i]);
        else
            engine.deactivated(*components_[i]);
    }
    for (std::size_t i = 0; i < children_.size(); ++i) {
        if (active_in_hierarchy_ != now_active) return;
        children_[i]->propagate(active_in_hierarchy_);
    }
}

// ---- component slots --------------------------------------------------------

ComponentSlot::ComponentSlot(Node& node, const platform::TypeInfo& type)
    : node_(node), type_(type), component_(type.create()) {
    component_->attach(*this);
    // Looked up once here, since the component never changes during the slot's life; each pointer
    // stays null when the component lacks that interface.
    per_frame_ = dynamic_cast<platform::PerFrame*>(component_.get());
    drag_handler_ = dynamic_cast<platform::DragHandler*>(component_.get());
}

ComponentSlot::~ComponentSlot() = default;

namespace {
template <class T>
std::unique_ptr<T> take_from(std::vector<std::unique_ptr<T>>& list, const T& item) {
    // Matched by address. The pointer is moved out before the erase, so erasing destroys nothing
    // and the caller decides when the item ends; an item not in the list gives null.
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == &item; });
    if (it == list.end()) return nullptr;
    std::unique_ptr<T> taken = std::move(*it);
    list.erase(it);
    return taken;
}
}  // namespace

std::unique_ptr<RunningSequence> ComponentSlot::take(const RunningSequence& sequence) {
    return take_from(sequences_, sequence);
}

std::unique_ptr<DelayedCall> ComponentSlot::take(const DelayedCall& call) { return take_from(calls_, call); }

RunningSequence::RunningSequence(ComponentSlot& owner, platform::TimedSequence sequence)
    : owner_(owner), handle_(sequence.release()) {
    // The promise points back here, so code holding only the coroutine handle can reach this
    // object. It must therefore stay at one address, which the slot's unique_ptr provides.
    handle_.promise().runtime_slot = this;
}

RunningSequence::~RunningSequence() {
    cancel();  // before the frame goes: nothing may resume it afterwards
    // The coroutine must be suspended at this point, as destroying a running one is undefined
    // behaviour; a sequence may not be destroyed from inside its own step.
    handle_.destroy();
}

void RunningSequence::fire(Nanos due) { owner_.node().scene().engine().resume_due(*this, due); }

void DelayedCall::fire(Nanos) { owner_.node().scene().engine().run_delayed_call(*this); }

void ComponentSlot::run(platform::TimedSequence sequence) { node_.scene().engine().run_sequence(*this, std::move(sequence)); }

void ComponentSlot::invoke_later(double seconds, std::function<void()> call) {
    node_.scene().engine().add_delayed_call(*this, seconds, std::move(call));
}

std::string ComponentSlot::describe() const { return type_.name + " on " + node_.path(); }

// ---- scenes -----------------------------------------------------------------

Scene::Scene(Engine& engine, std::string file) : engine_(engine), file_(std::move(file)) {}

Scene::~Scene() {
    live = false;  // hiding or showing during teardown activates nothing
    // Every component hears of its end while all of the scene still exists, so
    // on_destroy may still reach the other components it knows.
    std::vector<ComponentSlot*> slots;
    // Collected first and notified afterwards, so no on_destroy runs in the middle of the tree
    // walk. The nodes go after this body, as members, and each still takes its handle out of the
    // engine, which must outlive the scene.
    for_each_node([&](Node& n) {
        for (const auto& s : n.components()) slots.push_back(s.get());
    });
    for (ComponentSlot* s : slots) engine_.destroying(*s);
}

Node& Scene::add_root(std::string name) {
    roots_.push_back(std::make_unique<Node>(*this, nullptr, std::move(name)));
    return *roots_.back();
}

// For "Canvas/s2/Title" the root is "Canvas" and the rest "s2/Title"; the loop then takes "s2" and
// "Title" in turn. A missing step makes node null and ends the search. Hidden nodes are found too.
Node* Scene::find(std::string_view path) const {
    if (path.empty()) return nullptr;
    const auto slash = path.find('/');
    const std::string_view first = path.substr(0, slash);
    Node* node = nullptr;
    for (const auto& r : roots_)
        if (r->name() == first) node = r.get();
    std::string_view rest = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    while (node && !rest.empty()) {
        const auto next = rest.find('/');
        node = node->child(rest.substr(0, next));
        rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
    }
    return node;
}

namespace {
// The visitor may add children to the node it is given, whose list is read afterwards, but not to
// that node's ancestors: their lists are being iterated.
void visit_tree(Node& n, const std::function<void(Node&)>& visit) {
    visit(n);
    for (const auto& c : n.children()) visit_tree(*c, visit);
}
}  // namespace

void Scene::for_each_node(const std::function<void(Node&)>& visit) const {
    for (const auto& r : roots_) visit_tree(*r, visit);
}

}  // namespace runtime

namespace runtime {

// Each shown modal object must be the node itself or one of its ancestors. With modal B inside
// modal A, a button in B passes both tests, while one in A but outside B is blocked by B. The walk
// can't be cut short, so once blocked is set the remaining visits return at once.
bool Scene::can_press(const Node& node) const {
    bool blocked = false;
    for_each_node([&](Node& n) {
        if (blocked || !n.modal || !n.active_in_hierarchy()) return;
        for (const Node* up = &node; up != nullptr; up = up->parent())
            if (up == &n) return;
        blocked = true;
    });
    return !blocked;
}

}  // namespace runtime
