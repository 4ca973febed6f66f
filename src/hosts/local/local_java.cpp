/*
 * Answers a small fixed set of Java calls in memory, without a JVM: building a text share intent,
 * wrapping it in a chooser, starting it from the current activity, and opening content. Callers
 * receive numbered references, and later calls look the number up in one table until release drops
 * it. A request outside the set raises a JavaError worded like the matching Java exception. One
 * constructor passes results on to the host's share sheet and content opener; the other has no
 * host and records what was called, opened and started.
 */
#include "hosts/local/local_java.hpp"

#include <algorithm>

#include "platform/errors.hpp"

namespace hosts::local {
namespace {

constexpr std::string_view kIntentClass = "android.content.Intent";
constexpr std::string_view kOpenerClass = EMBERLEAF_CONTENT_OPENER_CLASS;
// get_static_field hands out this same constant and start_activity compares against it, so an
// intent built from the field's value is recognised as a share.
constexpr std::string_view kActionSend = "android.intent.action.SEND";
constexpr std::string_view kActionChooser = "android.intent.action.CHOOSER";
constexpr std::string_view kExtraText = "android.intent.extra.TEXT";

// Being noreturn, it can end the value-returning methods below without a return statement after
// it.
[[noreturn]] void raise(const std::string& text) { throw platform::JavaError(text); }

// Null means either too few arguments or one of another type, so a single test covers both. The
// pointer points into `args` and lives no longer than it.
const std::string* string_arg(const std::vector<platform::JavaValue>& args, std::size_t i) {
    return i < args.size() ? std::get_if<std::string>(&args[i]) : nullptr;
}

const platform::JavaRef* ref_arg(const std::vector<platform::JavaValue>& args, std::size_t i) {
    return i < args.size() ? std::get_if<platform::JavaRef>(&args[i]) : nullptr;
}

// The journal's form of an argument: a string as it is, reference 7 as "ref:7", any other value as
// "null".
std::string text_of(const platform::JavaValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* r = std::get_if<platform::JavaRef>(&v)) return "ref:" + std::to_string(r->id);
    return "null";
}

}  // namespace

struct LocalJavaBridge::Object {
    enum class Kind { Class, Activity, Intent } kind;
    std::string class_name;  // a class: its name; an object: its class's
    // An intent's state; a chooser is an intent that wraps another.
    std::string action;
    std::string type;
    std::map<std::string, std::string> extras;
    // Shared ownership keeps the wrapped intent alive after the caller has released its own
    // reference to it.
    std::shared_ptr<Object> target;
    std::string title;
};

LocalJavaBridge::LocalJavaBridge(platform::ContentOpener& opener, HostUi& ui, platform::Log& log)
    : opener_(&opener), ui_(&ui), log_(log), journal_(false) {
    // One activity object serves the whole life of the bridge; each read of the current-activity
    // field adds a new reference to it.
    activity_ = std::make_shared<Object>(Object{Object::Kind::Activity, "android.app.Activity", {}, {}, {}, {}, {}});
}

LocalJavaBridge::LocalJavaBridge(platform::Log& log) : opener_(nullptr), ui_(nullptr), log_(log), journal_(true) {
    activity_ = std::make_shared<Object>(Object{Object::Kind::Activity, "android.app.Activity", {}, {}, {}, {}, {}});
}

LocalJavaBridge::~LocalJavaBridge() = default;

// The number counts up and release does not hand it back, so a stale reference is noticed instead
// of reaching a newer object. Several references may share one object, and each needs its own
// release.
platform::JavaRef LocalJavaBridge::add_ref(std::shared_ptr<Object> object) {
    const platform::JavaRef ref{next_id_++};
    refs_.emplace(ref.id, std::move(object));
    return ref;
}

// Runs before a method does its work. The call is journalled first, so one that is made to fail
// still shows up in `calls`.
void LocalJavaBridge::enter(std::string target, std::string_view method, const std::vector<platform::JavaValue>& args,
                            const std::string& step) {
    if (journal_) {
        Call c{std::move(target), std::string(method), {}};
        for (const auto& a : args) c.args.push_back(text_of(a));
        calls.push_back(std::move(c));
    }
    // Erasing the step makes the failure happen once: the next call of the same step goes through
    // unless it is added again.
    if (fail.erase(step) > 0) raise("java.lang.RuntimeException: injected failure in " + step);
}

// Constructor calls are counted under "new". Without the journal `calls` is not filled here, so
// the count stays at zero.
std::size_t LocalJavaBridge::count(std::string_view method) const {
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.method == method; }));
}

// Returns a shared pointer, not a plain one, so the object outlasts the table entry while a call
// is using it. Methods call this before `enter`, so a null or released receiver raises without a
// journal entry.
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
    // The step carries the class name, so a failure can be set for one class alone; the other
    // methods use the bare field or method name.
    enter(std::string(name), "find_class", {}, "find_class:" + std::string(name));
    if (name != kIntentClass && name != platform::kPlayerClassName && name != kOpenerClass) {
        raise("java.lang.ClassNotFoundException: " + std::string(name));
    }
    return add_ref(std::make_shared<Object>(Object{Object::Kind::Class, std::string(name), {}, {}, {}, {}, {}}));
}

platform::JavaValue LocalJavaBridge::get_static_field(platform::JavaRef cls, std::string_view field) {
    const auto object = deref(cls, "get_static_field");
    enter(object->class_name, "get_static_field", {std::string(field)}, std::string(field));
    if (object->kind == Object::Kind::Class) {
        if (object->class_name == kIntentClass) {
            if (field == "ACTION_SEND") return std::string(kActionSend);
            if (field == "EXTRA_TEXT") return std::string(kExtraText);
        }
        if (object->class_name == platform::kPlayerClassName && field == platform::kCurrentActivityField) {
            // The empty value plays Java's null. Passed on as the context of OpenContent it is no
            // reference, and ends in the NullPointerException there.
            if (activity_absent) return std::monostate{};
            return add_ref(activity_);
        }
    }
    raise("java.lang.NoSuchFieldError: " + object->class_name + "." + std::string(field));
}

platform::JavaRef LocalJavaBridge::new_object(platform::JavaRef cls, const std::vector<platform::JavaValue>& args) {
    const auto object = deref(cls, "new_object");
    enter(object->class_name, "new", args, "new");
    if (object->kind == Object::Kind::Class && object->class_name == kIntentClass && args.empty()) {
        return add_ref(std::make_shared<Object>(Object{Object::Kind::Intent, std::string(kIntentClass), {}, {}, {}, {}, {}}));
    }
    raise("java.lang.NoSuchMethodError: " + object->class_name + ".<init> with " + std::to_string(args.size()) +
          " arguments");
}

platform::JavaValue LocalJavaBridge::call(platform::JavaRef ref, std::string_view method,
                                          const std::vector<platform::JavaValue>& args) {
    const auto object = deref(ref, std::string(method));
    enter(object->class_name, method, args, std::string(method));
    if (object->kind == Object::Kind::Intent) {
        // Each setter returns the intent itself, as a new local reference.
        if (method == "setAction" && args.size() == 1 && string_arg(args, 0)) {
            object->action = *string_arg(args, 0);
            return add_ref(object);
        }
        if (method == "putExtra" && args.size() == 2 && string_arg(args, 0) && string_arg(args, 1)) {
            // A second putExtra with the same key replaces the first value.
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
    enter(object->class_name, method, args, std::string(method));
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
        // An argument that is not a reference at all is treated like a null one.
        const platform::JavaRef* context = ref_arg(args, 0);
        if (context == nullptr || !*context) raise("java.lang.NullPointerException: OpenContent without a context");
        if (deref(*context, "OpenContent")->kind != Object::Kind::Activity) {
            raise("java.lang.ClassCastException: the context of OpenContent is not an activity");
        }
        try {
            if (opener_ != nullptr) opener_->open(*string_arg(args, 1));
        } catch (const platform::Error& e) {
            // The plugin's exception, as the bridge reports any thrown in Java.
            raise(std::string(kOpenerClass) + ".OpenContent: " + e.what());
        }
        // Reached only when the opener did not raise, so `opened` holds no failed attempts.
        if (journal_) opened.push_back(*string_arg(args, 1));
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
    // An intent merely given the chooser action has no target and is judged as itself, which ends
    // in the error below. Only one layer is unwrapped, so a chooser around a chooser fails too.
    const bool chooser = intent->action == kActionChooser && intent->target;
    // Refers into an object that `intent` keeps alive, directly or through its target.
    const Object& send = chooser ? *intent->target : *intent;
    const auto text = send.extras.find(std::string(kExtraText));
    // Type "text/plain" with a text extra is shown; "image/png", an unset type or a missing text
    // extra raises ActivityNotFoundException.
    if (send.action == kActionSend && send.type.starts_with("text/") && text != send.extras.end()) {
        const std::string title = chooser ? intent->title : std::string{};
        log_.info("Share sheet: " + text->second);
        if (ui_ != nullptr) ui_->show_share_sheet(text->second, title);
        if (journal_) started.push_back({send.action, text->second, send.type, title});
        return std::monostate{};
    }
    raise("android.content.ActivityNotFoundException: No Activity found to handle Intent { act=" + send.action +
          (send.type.empty() ? "" : " typ=" + send.type) + " }");
}

// Drops one reference; the object itself goes when nothing else shares it. A null reference is
// ignored and not journalled, while an unknown or already released one is journalled and gives a
// warning, not an exception.
void LocalJavaBridge::release(platform::JavaRef ref) {
    if (!ref) return;
    if (journal_) calls.push_back({"", "release", {std::to_string(ref.id)}});
    if (refs_.erase(ref.id) == 0) log_.warning("Java bridge: release of reference #" + std::to_string(ref.id) + ", which is not live");
}

}  // namespace hosts::local
