#pragma once
// The component registry: how scene files name component types, their fields
// and their operations. Each class declares itself once, beside its code:
//
//     const platform::Registration<Controller> registration{"Controller", [](auto& t) {
//         t.field("saveskin", &Controller::saveskin);
//         t.operation("LoadScene", &Controller::LoadScene);
//     }};
//
// Field kinds follow from the member's type: UiObject*, TextLabel*,
// ImageView*, Button*, a pointer to a registered component type, a
// std::vector of the first three, std::string, std::int32_t, float, bool.
// Operations take nothing, a UiObject*, an int, a bool or a std::string; a
// result is ignored.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "platform/component.hpp"
#include "platform/ui.hpp"

namespace platform {

enum class FieldKind { Object, Text, Image, Button, Component, ObjectList, TextList, ImageList, String, Int, Float, Bool };

using FieldValue = std::variant<UiObject*, TextLabel*, ImageView*, Button*, Component*, std::vector<UiObject*>,
                                std::vector<TextLabel*>, std::vector<ImageView*>, std::string, std::int32_t, float,
                                bool>;

enum class ArgKind { None, Object, Int, Bool, Text };

using Argument = std::variant<std::monostate, UiObject*, std::int32_t, bool, std::string>;

struct FieldInfo {
    std::string name;
    FieldKind kind{};
    // For FieldKind::Component: whether a component may be stored here, and
    // the type it must be, by its C++ type or, for a type that the
    // registering file may only declare, by the name it registered under.
    std::function<bool(Component&)> accepts;
    const std::type_info* component_type = nullptr;
    std::string component_name;
    std::function<void(Component&, FieldValue)> set;
};

struct OperationInfo {
    std::string name;
    ArgKind arg{};
    std::function<void(Component&, const Argument&)> invoke;
};

struct TypeInfo {
    std::string name;
    std::function<std::unique_ptr<Component>()> create;
    std::vector<FieldInfo> fields;
    std::vector<OperationInfo> operations;
    const std::type_info* type = nullptr;
    // The component as this type (its address as a void*), or null when it is
    // not one.
    std::function<void*(Component&)> as_self;

    const FieldInfo* field(const std::string& n) const {
        for (const auto& f : fields)
            if (f.name == n) return &f;
        return nullptr;
    }
    const OperationInfo* operation(const std::string& n) const {
        for (const auto& o : operations)
            if (o.name == n) return &o;
        return nullptr;
    }
};

class ComponentRegistry {
public:
    void add(TypeInfo info) {
        auto name = info.name;
        types_[name] = std::move(info);
    }
    const TypeInfo* find(const std::string& name) const {
        auto it = types_.find(name);
        return it == types_.end() ? nullptr : &it->second;
    }
    const std::map<std::string, TypeInfo>& all() const { return types_; }
    // The registered name of a C++ type, for messages.
    std::string name_of(const std::type_info& type) const {
        for (const auto& [name, info] : types_)
            if (info.type && *info.type == type) return name;
        return type.name();
    }
    // The registered name of the type a component field wants.
    std::string target_of(const FieldInfo& field) const {
        return field.component_type != nullptr ? name_of(*field.component_type) : field.component_name;
    }
    // The component as the type registered as `name`, or null.
    void* as(const std::string& name, Component& component) const {
        const TypeInfo* info = find(name);
        return info != nullptr && info->as_self ? info->as_self(component) : nullptr;
    }

private:
    std::map<std::string, TypeInfo> types_;
};

inline ComponentRegistry& component_registry() {
    static ComponentRegistry registry;
    return registry;
}

namespace detail {
template <class M>
struct FieldKindOf;
template <> struct FieldKindOf<UiObject*> { static constexpr FieldKind value = FieldKind::Object; };
template <> struct FieldKindOf<TextLabel*> { static constexpr FieldKind value = FieldKind::Text; };
template <> struct FieldKindOf<ImageView*> { static constexpr FieldKind value = FieldKind::Image; };
template <> struct FieldKindOf<Button*> { static constexpr FieldKind value = FieldKind::Button; };
template <> struct FieldKindOf<std::vector<UiObject*>> { static constexpr FieldKind value = FieldKind::ObjectList; };
template <> struct FieldKindOf<std::vector<TextLabel*>> { static constexpr FieldKind value = FieldKind::TextList; };
template <> struct FieldKindOf<std::vector<ImageView*>> { static constexpr FieldKind value = FieldKind::ImageList; };
template <> struct FieldKindOf<std::string> { static constexpr FieldKind value = FieldKind::String; };
template <> struct FieldKindOf<std::int32_t> { static constexpr FieldKind value = FieldKind::Int; };
template <> struct FieldKindOf<float> { static constexpr FieldKind value = FieldKind::Float; };
template <> struct FieldKindOf<bool> { static constexpr FieldKind value = FieldKind::Bool; };

template <class A>
struct ArgKindOf;
template <> struct ArgKindOf<UiObject*> { static constexpr ArgKind value = ArgKind::Object; };
template <> struct ArgKindOf<std::int32_t> { static constexpr ArgKind value = ArgKind::Int; };
template <> struct ArgKindOf<bool> { static constexpr ArgKind value = ArgKind::Bool; };
template <> struct ArgKindOf<std::string> { static constexpr ArgKind value = ArgKind::Text; };
template <> struct ArgKindOf<const std::string&> { static constexpr ArgKind value = ArgKind::Text; };
}  // namespace detail

template <class T>
class TypeBuilder {
public:
    explicit TypeBuilder(TypeInfo& info) : info_(info) {}

    template <class M>
    TypeBuilder& field(std::string name, M T::*member) {
        FieldInfo f;
        f.name = std::move(name);
        if constexpr (std::is_pointer_v<M> && std::is_base_of_v<Component, std::remove_pointer_t<M>>) {
            using Target = std::remove_pointer_t<M>;
            f.kind = FieldKind::Component;
            f.accepts = [](Component& c) { return dynamic_cast<Target*>(&c) != nullptr; };
            f.component_type = &typeid(Target);
            f.set = [member](Component& self, FieldValue v) {
                static_cast<T&>(self).*member = dynamic_cast<Target*>(std::get<Component*>(v));
            };
        } else {
            f.kind = detail::FieldKindOf<M>::value;
            f.set = [member](Component& self, FieldValue v) { static_cast<T&>(self).*member = std::get<M>(std::move(v)); };
        }
        info_.fields.push_back(std::move(f));
        return *this;
    }

    // A field of a component type that lives in a layer above the
    // registering file, which may only declare it (SaveSkin's Controller):
    // the type is named as it registered, and checked when the scene sets
    // the field.
    template <class Target>
    TypeBuilder& field(std::string name, Target* T::*member, std::string registered_as) {
        FieldInfo f;
        f.name = std::move(name);
        f.kind = FieldKind::Component;
        f.component_name = registered_as;
        f.accepts = [registered_as](Component& c) { return component_registry().as(registered_as, c) != nullptr; };
        f.set = [member, registered_as](Component& self, FieldValue v) {
            Component* given = std::get<Component*>(v);
            // From the void* the target's own registration made of it.
            static_cast<T&>(self).*member =
                given == nullptr ? nullptr : static_cast<Target*>(component_registry().as(registered_as, *given));
        };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    template <class R>
    TypeBuilder& operation(std::string name, R (T::*fn)()) {
        info_.operations.push_back({std::move(name), ArgKind::None,
                                    [fn](Component& self, const Argument&) { (void)(static_cast<T&>(self).*fn)(); }});
        return *this;
    }

    template <class R, class A>
    TypeBuilder& operation(std::string name, R (T::*fn)(A)) {
        using Stored = std::conditional_t<std::is_same_v<std::decay_t<A>, std::string>, std::string, A>;
        info_.operations.push_back({std::move(name), detail::ArgKindOf<A>::value,
                                    [fn](Component& self, const Argument& arg) {
                                        (void)(static_cast<T&>(self).*fn)(std::get<Stored>(arg));
                                    }});
        return *this;
    }

private:
    TypeInfo& info_;
};

template <class T>
struct Registration {
    Registration(std::string name, const std::function<void(TypeBuilder<T>&)>& describe) {
        TypeInfo info;
        info.name = std::move(name);
        info.type = &typeid(T);
        info.create = [] { return std::unique_ptr<Component>(std::make_unique<T>()); };
        info.as_self = [](Component& c) -> void* { return dynamic_cast<T*>(&c); };
        TypeBuilder<T> builder(info);
        describe(builder);
        component_registry().add(std::move(info));
    }
};

}  // namespace platform
