#pragma once
// The object tree. A Scene owns its Nodes; a Node owns its children, its UI
// elements and its component slots; a slot owns its component and the
// sequences and delayed calls that component runs, each with its own timer.
// Everything handed to app code is a non-owning pointer that dies with the
// scene.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/component.hpp"
#include "platform/registry.hpp"
#include "platform/ui.hpp"
#include "runtime/handles.hpp"
#include "runtime/timers.hpp"

namespace runtime {

class Engine;
class Node;
class Scene;

// Position of a rect's centre relative to its parent's centre (y upward) and
// its size, in canvas units. A node without a rect of its own fills its parent.
struct Rect {
    float x = 0.0F;
    float y = 0.0F;
    float width = 0.0F;
    float height = 0.0F;
};

// Children shown one under the other, each as high as its words: a child
// keeps its own x and width, and its top lies `gap` below the bottom of the
// shown child before it (the first child's `top` below this object's top
// edge). A child with a text is as high as the text's lines as the host that
// draws them measures them (lay_out_stacks); one without keeps its height,
// and a hidden child takes no room. So the gaps stay even whatever the
// language and the window size make of the words.
struct Stack {
    float top = 0.0F;
    float gap = 0.0F;
};

// An object as tall as its rect, or taller where its text needs more: its
// lines as the host draws them and `padding` above and below, about the same
// centre (a toast whose words wrap onto one more line in a small window).
struct Grow {
    float padding = 0.0F;
};

// A picture's path as scenes and the catalogue give it: relative, and never
// climbing out of the packed-assets folder.
bool is_packed_picture_path(std::string_view path);

enum class TextAlign { TopLeft, Top, TopRight, Left, Center, Right, BottomLeft, Bottom, BottomRight };
enum class FillMethod { None, Horizontal, Vertical };

class TextElement final : public platform::TextLabel {
public:
    explicit TextElement(Node& node) : node_(node) {}
    platform::UiObject& object() override;
    const std::string& text() const override { return text_; }
    void set_text(std::string_view text) override;
    void set_text_key(std::string_view key) override;
    const std::string& text_key() const override { return key_; }
    platform::Color color() const override { return color_; }
    void set_color(platform::Color color) override;
    // The key it shows, or empty for a fixed text.
    const std::string& key() const { return key_; }
    // Shows its key's text in the engine's language again.
    void follow_language();

    float size = 40.0F;
    TextAlign align = TextAlign::Center;
    bool bold = false;
    // Bumped on every visible change, so renderers can cache what they drew.
    std::uint64_t revision = 0;

private:
    void show(std::string_view text);

    Node& node_;
    std::string text_;
    std::string key_;
    platform::Color color_{0.0F, 0.0F, 0.0F, 1.0F};
};

class ImageElement final : public platform::ImageView {
public:
    explicit ImageElement(Node& node) : node_(node) {}
    platform::UiObject& object() override;
    platform::Color color() const override { return color_; }
    void set_color(platform::Color color) override;
    float fill_amount() const override { return fill_; }
    void set_fill_amount(float fill) override;
    platform::Vector3 local_position() const override;
    void set_local_position(platform::Vector3 position) override;
    const std::string& shown_picture() const override { return picture; }
    void set_picture(std::string_view path) override;

    std::string picture;  // path below the packed-assets folder; empty: a plain colour
    FillMethod fill_method = FillMethod::None;
    std::uint64_t revision = 0;

private:
    Node& node_;
    platform::Color color_;
    float fill_ = 1.0F;
};

// One binding of a button: an operation of a component with its argument.
struct Binding {
    platform::Component* target = nullptr;
    const platform::OperationInfo* operation = nullptr;
    platform::Argument argument;
    std::string description;  // "Canvas/Main Controller.LoadScene" for messages
};

class ButtonElement final : public platform::Button {
public:
    explicit ButtonElement(Node& node) : node_(node) {}
    platform::UiObject& object() override;
    void press() override;
    std::vector<Binding> bindings;

private:
    Node& node_;
};

class ComponentSlot;

class Node final : public platform::UiObject {
public:
    Node(Scene& scene, Node* parent, std::string name);
    ~Node() override;

    const std::string& name() const override { return name_; }
    void set_active(bool active) override;
    bool active_self() const override { return active_self_; }
    bool active_in_hierarchy() const override { return active_in_hierarchy_; }
    platform::TextLabel* find_text() override { return text.get(); }
    platform::ImageView* find_image() override { return image.get(); }
    platform::Button* find_button() override { return button.get(); }
    void for_each_object(const std::function<void(platform::UiObject&)>& visit) override;

    Node* parent() const { return parent_; }
    Scene& scene() const { return scene_; }
    // Finds this node through Engine::find while it lives, and nothing after.
    Handle handle() const { return handle_; }
    const std::vector<std::unique_ptr<Node>>& children() const { return children_; }
    const std::vector<std::unique_ptr<ComponentSlot>>& components() const { return components_; }
    std::string path() const;
    Node* child(std::string_view name) const;

    Node& add_child(std::string name);
    ComponentSlot& add_component(const platform::TypeInfo& type);
    // The first component of this type on the node, or nullptr.
    platform::Component* component(std::string_view type_name) const;

    std::optional<Rect> rect;  // absent: fills the parent
    std::optional<Stack> stack;  // its children stacked (needs a rect)
    std::optional<Grow> grow;    // taller where its text needs it (needs a rect)
    // Where its parent's stack or its own growth put it when the host last
    // laid it out; absent:
    // where its rect puts it (and in hosts that lay nothing out).
    std::optional<Rect> placed;
    bool clips = false;        // children are drawn and hit only inside this rect
    // While shown, only buttons inside it can be pressed (a prompt over the
    // screen, whose backdrop takes every other tap).
    bool modal = false;
    std::unique_ptr<TextElement> text;
    std::unique_ptr<ImageElement> image;
    std::unique_ptr<ButtonElement> button;
    bool receives_drags = false;  // some component here is a DragHandler

    // Set while building a scene, before it goes live.
    void set_active_quietly(bool active) { active_self_ = active; }

private:
    friend class Scene;
    friend class Engine;
    void propagate(bool parent_active);

    Scene& scene_;
    Node* parent_;
    std::string name_;
    Handle handle_;
    bool active_self_ = true;
    bool active_in_hierarchy_ = false;
    std::vector<std::unique_ptr<Node>> children_;
    std::vector<std::unique_ptr<ComponentSlot>> components_;
};

// One sequence a component runs, owned by the component's slot. It owns the
// coroutine frame and, as a timer, the wait it is in: destroying it destroys
// the frame (every local in it) and takes the wait out of the queue at once.
class RunningSequence final : public Timer {
public:
    RunningSequence(ComponentSlot& owner, platform::TimedSequence sequence);
    ~RunningSequence() override;
    ComponentSlot& owner() const { return owner_; }
    platform::TimedSequence::Handle handle() const { return handle_; }
    bool running = false;  // a step is in progress
    bool discard = false;  // ends as soon as its step returns

private:
    void fire(Nanos due) override;
    ComponentSlot& owner_;
    platform::TimedSequence::Handle handle_;
};

// One delayed call, owned by its component's slot, with its timer.
class DelayedCall final : public Timer {
public:
    DelayedCall(ComponentSlot& owner, std::function<void()> call) : owner_(owner), call_(std::move(call)) {}
    ~DelayedCall() override = default;
    ComponentSlot& owner() const { return owner_; }
    std::function<void()>& call() { return call_; }

private:
    void fire(Nanos due) override;
    ComponentSlot& owner_;
    std::function<void()> call_;
};

// The runtime's side of one component.
class ComponentSlot final : public platform::ComponentContext {
public:
    ComponentSlot(Node& node, const platform::TypeInfo& type);
    ~ComponentSlot() override;

    platform::UiObject& object() override { return node_; }
    const std::string& type_name() const override { return type_.name; }
    void run(platform::TimedSequence sequence) override;
    void invoke_later(double seconds, std::function<void()> call) override;

    Node& node() const { return node_; }
    const platform::TypeInfo& type() const { return type_; }
    platform::Component& component() const { return *component_; }
    platform::PerFrame* per_frame() const { return per_frame_; }
    platform::DragHandler* drag_handler() const { return drag_handler_; }
    std::string describe() const;  // "Controller on Canvas/Main"
    const std::vector<std::unique_ptr<RunningSequence>>& sequences() const { return sequences_; }
    const std::vector<std::unique_ptr<DelayedCall>>& delayed_calls() const { return calls_; }

    bool created = false;
    bool enabled = false;
    bool started = false;

private:
    friend class Engine;
    Node& node_;
    const platform::TypeInfo& type_;
    std::unique_ptr<platform::Component> component_;
    platform::PerFrame* per_frame_ = nullptr;
    platform::DragHandler* drag_handler_ = nullptr;
    // Taken out of the lists before they are destroyed: destroying a frame or
    // a call may run code that reaches this slot again.
    std::unique_ptr<RunningSequence> take(const RunningSequence& sequence);
    std::unique_ptr<DelayedCall> take(const DelayedCall& call);
    // Declared after the component, so they go before it.
    std::vector<std::unique_ptr<RunningSequence>> sequences_;
    std::vector<std::unique_ptr<DelayedCall>> calls_;
    bool queued_for_start_ = false;
};

class Scene {
public:
    Scene(Engine& engine, std::string file);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    Engine& engine() const { return engine_; }
    const std::string& file() const { return file_; }
    const std::vector<std::unique_ptr<Node>>& roots() const { return roots_; }
    Node& add_root(std::string name);
    // "Canvas/s2/Title": root name first, then child names.
    Node* find(std::string_view path) const;
    // Every node, parents before children, in tree order.
    void for_each_node(const std::function<void(Node&)>& visit) const;
    // Whether a press on `node` reaches it: no modal object is shown, or
    // `node` is inside the one that is.
    bool can_press(const Node& node) const;
    // Bumped whenever anything visible changes.
    std::uint64_t revision = 0;
    // Set when the scene goes live; before that, building it calls no component.
    bool live = false;

private:
    Engine& engine_;
    std::string file_;
    std::vector<std::unique_ptr<Node>> roots_;
};

}  // namespace runtime
