#include "hosts/local/local_java.hpp"

#include "platform/errors.hpp"

namespace hosts::local {
namespace {

constexpr std::string_view kIntentClass = "android.content.Intent";
constexpr std::string_view kOpenerClass = EMBERLEAF_CONTENT_OPENER_CLASS;
constexpr std::string_view kActionSend = "android.intent.action.SEND";
constexpr std::string_view kActionChooser = "android.intent.action.CHOOSER";
constexpr std::string_view kExtraText = "android.intent.extra.TEXT";

[[noreturn]] void raise(const std::string& text) { throw platform::JavaError(text); }

const std::string* string_arg(const std::vector<platform::JavaValue>& args, std::size_t i) {
    return i < args.size() ? std::get_if<std::string>(&args[i]) : nullptr;
}

const platform::JavaRef* ref_arg(const std::vector<platform::JavaValue>& args, std::size_t i) {
    return i < args.size() ? std::get_if<platform::JavaRef>(&args[i]) : nullptr;
}

}  // namespace

struct LocalJavaBridge::Object {
    enum class Kind { Class, Activity, Intent } kind;
    std::string class_name;  // a class: its name; an object: its class's
    // An intent's state; a chooser is an intent that wraps another.
    std::string action;
    std::string type;
    std::map<std::string, std::string> extras;
    std::shared_ptr<Object> target;
    std::string title;
};

LocalJavaBridge::LocalJavaBridge(platform::ContentOpener& opener, HostUi& ui, platform::Log& log)
    : opener_(opener), ui_(ui), log_(log) {
    activity_ = std::make_shared<Object>(Object{Object::Kind::Activity, "android.app.Activity", {}, {}, {}, {}, {}});
}

LocalJavaBridge::~LocalJavaBridge() = default;

platform::JavaRef LocalJavaBridge::add_ref(std::shared_ptr<Object> object) {
    const platform::JavaRef ref{next_id_++};
    refs_.emplace(ref.id, std::move(object));
    return ref;
}

std::shared_ptr<LocalJavaBridge::Object> LocalJavaBridge::deref(platform::JavaRef ref, std::string_view use) const {
    if (!ref) raise("java.lang.NullPointerException: " + std::string(use) + " on a null reference");
    const auto it = refs_.find(ref.id);
    if (it == refs_.end()) {
        raise("java.lang.IllegalStateException: " + std::string(use) + " on reference #" + std::to_string(ref.id) +
              ", which is not live");
    }
    return it->second;
}

platform::JavaRef LocalJavaBridge::find_class(std::string_view name) {
    if (name != kIntentClass && name != platform::kPlayerClassName && name != kOpenerClass) {
        raise("java.lang.ClassNotFoundException: " + std::string(name));
    }
    return add_ref(std::make_shared<Object>(Object{Object::Kind::Class, std::string(name), {}, {}, {}, {}, {}}));
}

platform::JavaValue LocalJavaBridge::get_static_field(platform::JavaRef cls, std::string_view field) {
    const auto object = deref(cls, "get_static_field");
    if (object->kind == Object::Kind::Class) {
        if (object->class_name == kIntentClass) {
            if (field == "ACTION_SEND") return std::string(kActionSend);
            if (field == "EXTRA_TEXT") return std::string(kExtraText);
        }
        if (object->class_name == platform::kPlayerClassName && field == platform::kCurrentActivityField) {
            return add_ref(activity_);
        }
    }
    raise("java.lang.NoSuchFieldError: " + object->class_name + "." + std::string(field));
}

platform::JavaRef LocalJavaBridge::new_object(platform::JavaRef cls, const std::vector<platform::JavaValue>& args) {
    const auto object = deref(cls, "new_object");
    if (object->kind == Object::Kind::Class && object->class_name == kIntentClass && args.empty()) {
        return add_ref(std::make_shared<Object>(Object{Object::Kind::Intent, std::string(kIntentClass), {}, {}, {}, {}, {}}));
    }
    raise("java.lang.NoSuchMethodError: " + object->class_name + ".<init> with " + std::to_string(args.size()) +
          " arguments");
}

platform::JavaValue LocalJavaBridge::call(platform::JavaRef ref, std::string_view method,
                                          const std::vector<platform::JavaValue>& args) {
    const auto object = deref(ref, std::string(method));
    if (object->kind == Object::Kind::Intent) {
        // Each setter returns the intent itself, as a new local reference.
        if (method == "setAction" && args.size() == 1 && string_arg(args, 0)) {
            object->action = *string_arg(args, 0);
            return add_ref(object);
        }
        if (method == "putExtra" && args.size() == 2 && string_arg(args, 0) && string_arg(args, 1)) {
            object->extras[*string_arg(args, 0)] = *string_arg(args, 1);
            return add_ref(object);
        }
        if (method == "setType" && args.size() == 1 && string_arg(args, 0)) {
            object->type = *string_arg(args, 0);
            return add_ref(object);
        }
    }
    if (object->kind == Object::Kind::Activity && method == "startActivity") return start_activity(args);
    raise("java.lang.NoSuchMethodError: " + object->class_name + "." + std::string(method) + " with " +
          std::to_string(args.size()) + " arguments of these types");
}

platform::JavaValue LocalJavaBridge::call_static(platform::JavaRef cls, std::string_view method,
                                                 const std::vector<platform::JavaValue>& args) {
    const auto object = deref(cls, std::string(method));
    if (object->kind == Object::Kind::Class && object->class_name == kIntentClass && method == "createChooser" &&
        args.size() == 2 && ref_arg(args, 0) && string_arg(args, 1)) {
        const auto target = deref(*ref_arg(args, 0), "createChooser");
        if (target->kind != Object::Kind::Intent) {
            raise("java.lang.ClassCastException: " + target->class_name + " is not an android.content.Intent");
        }
        auto chooser = std::make_shared<Object>(Object{Object::Kind::Intent, std::string(kIntentClass),
                                                       std::string(kActionChooser), {}, {}, target,
                                                       *string_arg(args, 1)});
        return add_ref(std::move(chooser));
    }
    if (object->kind == Object::Kind::Class && object->class_name == kOpenerClass && method == "OpenContent" &&
        args.size() == 2 && string_arg(args, 1)) {
        const platform::JavaRef* context = ref_arg(args, 0);
        if (context == nullptr || !*context) raise("java.lang.NullPointerException: OpenContent without a context");
        if (deref(*context, "OpenContent")->kind != Object::Kind::Activity) {
            raise("java.lang.ClassCastException: the context of OpenContent is not an activity");
        }
        try {
            opener_.open(*string_arg(args, 1));
        } catch (const platform::Error& e) {
            // The plugin's exception, as the bridge reports any thrown in Java.
            raise(std::string(kOpenerClass) + ".OpenContent: " + e.what());
        }
        return std::monostate{};
    }
    raise("java.lang.NoSuchMethodError: static " + object->class_name + "." + std::string(method) + " with " +
          std::to_string(args.size()) + " arguments of these types");
}

platform::JavaValue LocalJavaBridge::start_activity(const std::vector<platform::JavaValue>& args) {
    if (args.size() != 1 || !ref_arg(args, 0)) {
        raise("java.lang.NoSuchMethodError: android.app.Activity.startActivity with these arguments");
    }
    const auto intent = deref(*ref_arg(args, 0), "startActivity");
    if (intent->kind != Object::Kind::Intent) {
        raise("java.lang.ClassCastException: " + intent->class_name + " is not an android.content.Intent");
    }
    const bool chooser = intent->action == kActionChooser && intent->target;
    const Object& send = chooser ? *intent->target : *intent;
    const auto text = send.extras.find(std::string(kExtraText));
    if (send.action == kActionSend && send.type.starts_with("text/") && text != send.extras.end()) {
        log_.info("Share sheet: " + text->second);
        ui_.show_share_sheet(text->second, chooser ? intent->title : std::string{});
        return std::monostate{};
    }
    raise("android.content.ActivityNotFoundException: No Activity found to handle Intent { act=" + send.action +
          (send.type.empty() ? "" : " typ=" + send.type) + " }");
}

void LocalJavaBridge::release(platform::JavaRef ref) {
    if (!ref) return;
    if (refs_.erase(ref.id) == 0) log_.warning("Java bridge: release of reference #" + std::to_string(ref.id) + ", which is not live");
}

}  // namespace hosts::local
