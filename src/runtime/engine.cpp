#include "runtime/engine.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "runtime/scene_loader.hpp"

namespace runtime {

struct Engine::Sequence {
    platform::TimedSequence::Handle handle;
    ComponentSlot* owner = nullptr;
    std::uint64_t id = 0;
    bool running = false;
    bool discard = false;
};

namespace {
std::string describe_exception(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

void erase_id(std::vector<std::uint64_t>& ids, std::uint64_t id) {
    auto it = std::find(ids.begin(), ids.end(), id);
    if (it != ids.end()) {
        *it = ids.back();
        ids.pop_back();
    }
}
}  // namespace

namespace {
// Names are made only when something failed: a steady frame allocates nothing.
std::string name_of(const std::string& who) { return who; }
std::string name_of(const ComponentSlot& who) { return who.describe(); }
}  // namespace

template <class Who, class F>
void Engine::guarded(const Who& who, const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        log_.error(name_of(who) + ": " + what + " failed: " + e.what());
    } catch (...) {
        log_.error(name_of(who) + ": " + what + " failed with an unknown exception");
    }
}

Engine::Engine(platform::Log& log, SystemServices& system, UiQueue& queue)
    : log_(log),
      system_(system),
      texts_(system.text_tables()),
      language_(&texts_.resolve(system.system_language())),
      queue_(queue) {}

std::string Engine::text(std::string_view language, std::string_view key) { return texts_.text(language, key); }

bool Engine::has_text_table(std::string_view language) { return texts_.has(language); }

std::vector<std::string> Engine::text_table_languages() {
    std::vector<std::string> codes;
    for (const auto& l : texts_.languages()) codes.push_back(l.code);
    return codes;
}

const std::string& Engine::text(std::string_view key) const { return texts_.text(language_->code, key); }

bool Engine::refresh_language() {
    const LanguageInfo& now = texts_.resolve(system_.system_language());
    if (&now == language_) return false;
    language_ = &now;
    if (scene_) {
        scene_->for_each_node([](Node& n) {
            if (n.text) n.text->follow_language();
        });
        ++scene_->revision;
    }
    return true;
}

Engine::~Engine() { shutdown(); }

void Engine::shutdown() {
    scene_.reset();
    // Sequences are owned by their components; by now every one is gone.
    sequences_.clear();
    calls_.clear();
}

void Engine::quit() {
    quit_requested_ = true;
    system_.quit();
}

// ---- scenes -----------------------------------------------------------------

void Engine::set_build_list(BuildList list, std::string folder) {
    build_list_ = std::move(list);
    build_folder_ = std::move(folder);
}

std::string Engine::scene_path(int build_index) const {
    auto it = build_list_.find(build_index);
    if (it == build_list_.end()) return {};
    if (build_folder_.empty() || (!it->second.empty() && it->second.front() == '/')) return it->second;
    return build_folder_ + "/" + it->second;
}

void Engine::load_scene(int build_index) { pending_load_ = build_index; }

void Engine::load_scene_file(const std::string& path) { replace_scene(read_scene_file(*this, path)); }

void Engine::load_scene_text(const std::string& json, const std::string& name) {
    replace_scene(build_scene(*this, json, name));
}

void Engine::replace_scene(std::unique_ptr<Scene> next) {
    scene_.reset();
    to_start_.clear();
    per_frame_.clear();
    scene_ = std::move(next);
    go_live(*scene_);
}

void Engine::go_live(Scene& scene) {
    scene.live = true;
    for (const auto& root : scene.roots()) root->propagate(true);
}

// ---- lifecycle --------------------------------------------------------------

void Engine::activated(ComponentSlot& slot) {
    if (slot.enabled) return;
    if (!slot.created) {
        slot.created = true;
        guarded(slot, "on_create", [&] { slot.component().on_create(); });
    }
    slot.enabled = true;
    guarded(slot, "on_enable", [&] { slot.component().on_enable(); });
    if (!slot.started && !slot.queued_for_start_) {
        slot.queued_for_start_ = true;
        to_start_.push_back(&slot);
    }
    if (slot.per_frame_ && slot.enabled) per_frame_.push_back(&slot);
}

void Engine::deactivated(ComponentSlot& slot) {
    if (!slot.enabled) return;
    discard_sequences_of(slot);
    slot.enabled = false;
    std::replace(per_frame_.begin(), per_frame_.end(), &slot, static_cast<ComponentSlot*>(nullptr));
    guarded(slot, "on_disable", [&] { slot.component().on_disable(); });
}

void Engine::destroying(ComponentSlot& slot) {
    deactivated(slot);
    discard_sequences_of(slot);
    cancel_calls_of(slot);
    std::replace(to_start_.begin(), to_start_.end(), &slot, static_cast<ComponentSlot*>(nullptr));
    if (slot.created) {
        guarded(slot, "on_destroy", [&] { slot.component().on_destroy(); });
        // on_destroy may not start new work that outlives the component.
        discard_sequences_of(slot);
        cancel_calls_of(slot);
    }
}

void Engine::start_components() {
    // Components activated by a start join this same pass.
    for (std::size_t i = 0; i < to_start_.size(); ++i) {
        ComponentSlot* slot = to_start_[i];
        if (!slot) continue;
        if (!slot->enabled) {
            slot->queued_for_start_ = false;  // queued again when it is shown
            continue;
        }
        slot->queued_for_start_ = false;
        slot->started = true;
        guarded(*slot, "on_start", [&] { slot->component().on_start(); });
    }
    to_start_.clear();
}

// ---- sequences and delayed calls -------------------------------------------

void Engine::run_sequence(ComponentSlot& owner, platform::TimedSequence sequence) {
    if (!sequence) return;
    if (!owner.enabled) {
        log_.warning(owner.describe() + ": a sequence was not started because its object is hidden");
        return;  // the unstarted frame is destroyed with `sequence`
    }
    auto record = std::make_unique<Sequence>();
    record->handle = sequence.release();
    record->owner = &owner;
    record->id = next_id_++;
    record->handle.promise().driver = this;
    record->handle.promise().runtime_slot = record.get();
    Sequence& s = *record;
    sequences_.emplace(s.id, std::move(record));
    owner.sequences_.push_back(s.id);
    step(s, now_);
}

void Engine::step(Sequence& sequence, Nanos due) {
    const Nanos saved = current_due_;
    current_due_ = due;
    sequence.running = true;
    const std::uint64_t id = sequence.id;
    sequence.handle.resume();
    sequence.running = false;
    current_due_ = saved;
    finish_if_done(id);
}

void Engine::finish_if_done(std::uint64_t id) {
    auto it = sequences_.find(id);
    if (it == sequences_.end()) return;
    Sequence& s = *it->second;
    if (!s.discard && !s.handle.done()) return;
    if (s.handle.done() && s.handle.promise().error) {
        log_.error(s.owner->describe() + ": a sequence ended by an error: " +
                   describe_exception(s.handle.promise().error));
    }
    // Destroying the frame releases every local still alive in it.
    auto record = std::move(it->second);
    sequences_.erase(it);
    erase_id(record->owner->sequences_, id);
    record->handle.destroy();
}

void Engine::discard_sequences_of(ComponentSlot& slot) {
    // Copy: destroying a frame may run destructors that touch this list.
    const std::vector<std::uint64_t> ids = slot.sequences_;
    for (std::uint64_t id : ids) {
        auto it = sequences_.find(id);
        if (it == sequences_.end()) continue;
        if (it->second->running) {
            it->second->discard = true;  // ended when its current step returns
            continue;
        }
        auto record = std::move(it->second);
        sequences_.erase(it);
        erase_id(slot.sequences_, id);
        record->handle.destroy();
    }
}

Nanos Engine::seconds_to_nanos(double seconds) const {
    if (!(seconds > 0.0)) return Nanos{0};
    // Beyond a century a wait never ends within any run; saturating keeps the
    // sum with the current time far inside the clock's range.
    constexpr double kLongest = 100.0 * 365 * 24 * 3600;
    return Nanos{static_cast<std::int64_t>(std::llround(std::min(seconds, kLongest) * 1e9))};
}

void Engine::resume_after(std::coroutine_handle<> h, double seconds) {
    auto typed = platform::TimedSequence::Handle::from_address(h.address());
    auto* s = static_cast<Sequence*>(typed.promise().runtime_slot);
    const Nanos wait = seconds_to_nanos(seconds);
    timers_.push(Timer{current_due_ + wait, next_order_++, s->id, wait.count() == 0 ? frames_ + 1 : 0});
}

void Engine::resume_now(std::coroutine_handle<> h) {
    auto typed = platform::TimedSequence::Handle::from_address(h.address());
    auto* s = static_cast<Sequence*>(typed.promise().runtime_slot);
    if (s->running) return;  // cannot happen: completions arrive through the queue
    step(*s, now_);
}

void Engine::add_delayed_call(ComponentSlot& owner, double seconds, std::function<void()> call) {
    const std::uint64_t id = next_id_++;
    calls_.emplace(id, DelayedCall{&owner, std::move(call)});
    owner.calls_.push_back(id);
    const Nanos wait = seconds_to_nanos(seconds);
    timers_.push(Timer{now_ + wait, next_order_++, id, wait.count() == 0 ? frames_ + 1 : 0});
}

void Engine::cancel_calls_of(ComponentSlot& slot) {
    for (std::uint64_t id : slot.calls_) calls_.erase(id);
    slot.calls_.clear();
}

void Engine::run_timers() {
    // A late frame catches up on every wait that fell due, so chains of waits
    // stay on time; a zero wait goes to the next frame, so a loop of them
    // cannot hold a frame forever.
    std::vector<Timer> later;
    while (!timers_.empty() && timers_.top().due <= now_) {
        const Timer t = timers_.top();
        timers_.pop();
        if (t.not_before_frame > frames_) {
            later.push_back(t);
            continue;
        }
        if (auto s = sequences_.find(t.id); s != sequences_.end()) {
            step(*s->second, t.due);
        } else if (auto c = calls_.find(t.id); c != calls_.end()) {
            DelayedCall call = std::move(c->second);
            calls_.erase(c);
            erase_id(call.owner->calls_, t.id);
            guarded(*call.owner, "a delayed call", call.call);
        }
    }
    for (const Timer& t : later) timers_.push(t);
}

std::optional<Nanos> Engine::next_due() const {
    // Stale timers (of ended sequences) only make a host wake early.
    if (timers_.empty()) return std::nullopt;
    // Between frames every timer due by now is a zero wait left for the next
    // frame: without the interval a virtual clock would run frames at the
    // same moment for ever.
    const Nanos due = timers_.top().due;
    return due > now_ ? due : now_ + kFrameInterval;
}

bool Engine::has_pending_work() const {
    return !queue_.empty() || !input_.empty() || back_key_next_ || primary_button_next_ || !to_start_.empty() ||
           pending_load_.has_value();
}

// ---- input ------------------------------------------------------------------

void Engine::press(Node& node) { input_.push_back({Input::Kind::Press, node.path(), {}}); }

void Engine::begin_drag(Node& node, const platform::PointerEvent& event) {
    input_.push_back({Input::Kind::BeginDrag, node.path(), event});
}

void Engine::drag(Node& node, const platform::PointerEvent& event) {
    input_.push_back({Input::Kind::Drag, node.path(), event});
}

void Engine::back_key() { back_key_next_ = true; }

void Engine::primary_button() { primary_button_next_ = true; }

void Engine::deliver_input() {
    std::vector<Input> input;
    input.swap(input_);
    for (const Input& in : input) {
        if (!scene_) return;
        Node* node = scene_->find(in.path);
        if (!node || !node->active_in_hierarchy()) continue;
        if (in.kind == Input::Kind::Press) {
            if (!node->button || !scene_->can_press(*node)) continue;
            // Copy: a binding may load a scene or change this button.
            const std::vector<Binding> bindings = node->button->bindings;
            for (const Binding& b : bindings) {
                guarded(b.description, "a button binding", [&] { b.operation->invoke(*b.target, b.argument); });
            }
            continue;
        }
        // Drags go to the nearest object, from the one under the pointer up,
        // that has a drag handler.
        Node* target = node;
        while (target && !target->receives_drags) target = target->parent();
        if (!target) continue;
        for (const auto& slot : target->components()) {
            auto* handler = slot->drag_handler();
            if (!handler || !slot->enabled) continue;
            guarded(*slot, "a drag event", [&] {
                if (in.kind == Input::Kind::BeginDrag)
                    handler->OnBeginDrag(in.event);
                else
                    handler->OnDrag(in.event);
            });
        }
    }
}

// ---- frames -----------------------------------------------------------------

void Engine::frame(Nanos now) {
    now_ = std::max(now, now_);
    ++frames_;
    refresh_language();

    while (true) {
        try {
            queue_.drain();
            break;
        } catch (const std::exception& e) {
            log_.error(std::string("posted work failed: ") + e.what());
        } catch (...) {
            log_.error("posted work failed with an unknown exception");
        }
    }

    back_key_ = std::exchange(back_key_next_, false);
    primary_button_ = std::exchange(primary_button_next_, false);
    deliver_input();
    start_components();

    const std::size_t n = per_frame_.size();
    for (std::size_t i = 0; i < n; ++i) {
        ComponentSlot* slot = per_frame_[i];
        if (!slot || !slot->enabled) continue;
        guarded(*slot, "on_frame", [&] { slot->per_frame()->on_frame(); });
    }
    std::erase(per_frame_, nullptr);

    run_timers();
    back_key_ = false;
    primary_button_ = false;
    // A language chosen by this frame's input shows in this frame's picture.
    refresh_language();

    if (pending_load_) {
        const int index = *pending_load_;
        pending_load_.reset();
        const std::string path = scene_path(index);
        std::optional<std::string> failed;
        if (path.empty()) {
            failed = "Scene " + std::to_string(index) + " is not in the build list";
        } else {
            try {
                load_scene_file(path);
            } catch (const std::exception& e) {
                failed = e.what();
            }
        }
        // The scene that asked has nothing left to do but wait: the app
        // cannot go on, so it ends, and the host says why.
        if (failed) {
            log_.error(*failed);
            failure_ = std::move(failed);
            quit();
        }
    }
}

// ---- helpers ----------------------------------------------------------------

std::optional<platform::Color> Engine::parse_html_color(std::string_view text) {
    if (text.size() < 2 || text.front() != '#') return std::nullopt;
    const std::string_view hex = text.substr(1);
    if (hex.size() != 3 && hex.size() != 4 && hex.size() != 6 && hex.size() != 8) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (char c : hex)
        if (digit(c) < 0) return std::nullopt;
    const bool short_form = hex.size() <= 4;
    const std::size_t channels = short_form ? hex.size() : hex.size() / 2;
    float values[4] = {1.0F, 1.0F, 1.0F, 1.0F};
    for (std::size_t i = 0; i < channels; ++i) {
        const int v = short_form ? digit(hex[i]) * 17 : digit(hex[2 * i]) * 16 + digit(hex[2 * i + 1]);
        values[i] = static_cast<float>(v) / 255.0F;
    }
    return platform::Color{values[0], values[1], values[2], values[3]};
}

}  // namespace runtime
