#pragma once
// Components and their lifecycle.
//
// The runtime calls, for every component, in this fixed order (docs/runtime.md):
//   on_create   once, when its object is first active in the hierarchy; at a
//               scene load every creation of that scene happens before any start
//   on_enable   each time its object becomes active in the hierarchy
//   on_start    once, in the first frame in which it is active, before its
//               first per-frame call
//   on_frame    once per frame while active (only for components that are also
//               a platform::PerFrame)
//   on_disable  each time its object stops being active in the hierarchy
//   on_destroy  once, with its scene
// Hiding the object ends every sequence the component runs.

#include <functional>
#include <string>

#include "platform/timed_sequence.hpp"
#include "platform/ui.hpp"

namespace platform {

class Component;

// Implemented by the runtime; one per live component.
class ComponentContext {
public:
    virtual ~ComponentContext() = default;
    virtual UiObject& object() = 0;
    virtual const std::string& type_name() const = 0;
    virtual void run(TimedSequence sequence) = 0;
    virtual void invoke_later(double seconds, std::function<void()> call) = 0;
};

class Component {
public:
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    virtual ~Component() = default;

    virtual void on_create() {}
    virtual void on_enable() {}
    virtual void on_start() {}
    virtual void on_disable() {}
    virtual void on_destroy() {}

    // The object this component sits on.
    UiObject& object() { return context_->object(); }
    const std::string& type_name() const { return context_->type_name(); }

    // Starts `sequence` as this component's own: its first step runs now, and
    // it ends when this component is destroyed or its object is hidden. The
    // sequence may have been made by another component.
    void run(TimedSequence sequence) { context_->run(std::move(sequence)); }

    // One-shot delayed call, cancelled when this component is destroyed.
    void invoke_later(double seconds, std::function<void()> call) {
        context_->invoke_later(seconds, std::move(call));
    }

    // Set once by the runtime, before on_create.
    void attach(ComponentContext& context) { context_ = &context; }

private:
    ComponentContext* context_ = nullptr;
};

// A component with per-frame work. Only these cost anything in a steady frame.
class PerFrame {
public:
    virtual ~PerFrame() = default;
    virtual void on_frame() = 0;
};

// A component that receives the drag events of its object.
class DragHandler {
public:
    virtual ~DragHandler() = default;
    virtual void OnBeginDrag(const PointerEvent& event) = 0;
    virtual void OnDrag(const PointerEvent& event) = 0;
};

}  // namespace platform
