/*
 * Drives the current scene frame by frame. Input, key presses and scene loads are only recorded
 * when they are asked for, and frame takes them up in a fixed order. The scene tree reports
 * components through activated, deactivated and destroying, which keep the to_start_ and
 * per_frame_ lists that frame walks. Sequences and delayed calls belong to their component's slot,
 * wait on timers_, and continue through step and run_delayed_call. A component that goes away is
 * nulled in those lists, not erased, so that a walk in progress keeps its indexes.
 */
#include "runtime/engine.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "runtime/scene_loader.hpp"

namespace runtime {

namespace {
// Rethrows the stored exception to get at its type and message. The pointer must not be null,
// which step checks before it calls.
std::string describe_exception(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}
}  // namespace

namespace {
// Names are made only when something failed: a steady frame allocates nothing.
std::string name_of(const ComponentSlot& who) { return who.describe(); }
}  // namespace

// Keeps one throwing callback from stopping the work of other components: the exception goes to
// the log and the caller carries on as if the call had returned.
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

// language_ is looked up through texts_, so texts_ must stay declared before it: members are
// initialized in declaration order.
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
    // Languages are compared by address, which relies on the tables giving the same entry for the
    // same language each time. A new system language that resolves to the same entry counts as no
    // change.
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

// Runs in the destructor's body, while every member is still alive for the components that go with
// the scene. After an earlier shutdown it finds no scene and does nothing.
Engine::~Engine() { shutdown(); }

void Engine::shutdown() {
    // Sequences and delayed calls go with their components, and their timers
    // with them.
    scene_.reset();
}

// Records the request and passes it to the host; a frame in progress still runs to its end.
void Engine::quit() {
    quit_requested_ = true;
    system_.quit();
}

// ---- scenes -----------------------------------------------------------------

void Engine::set_build_list(BuildList list, std::string folder) {
    build_list_ = std::move(list);
    build_folder_ = std::move(folder);
}

// Empty for an index that is not listed, which frame reports as a failure. With the folder
// "build", an entry "a.json" becomes "build/a.json", while "/data/a.json" is kept as it is.
std::string Engine::scene_path(int build_index) const {
    auto it = build_list_.find(build_index);
    if (it == build_list_.end()) return {};
    if (build_folder_.empty() || (!it->second.empty() && it->second.front() == '/')) return it->second;
    return build_folder_ + "/" + it->second;
}

// Requests made before the end of a frame overwrite each other, so the last one wins.
void Engine::load_scene(int build_index) { pending_load_ = build_index; }

// The file is read and the new scene built before replace_scene is entered, so an exception leaves
// the current scene untouched.
void Engine::load_scene_file(const std::string& path) { replace_scene(read_scene_file(*this, path)); }

void Engine::load_scene_text(const std::string& json, const std::string& name) {
    replace_scene(build_scene(*this, json, name));
}

// The old scene goes first, while the two lists still exist for destroying to null its slots in;
// only then are they cleared. The new scene is stored before it goes live, so components that are
// created now already find it through scene().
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
    // on_create runs once in a slot's life, on_enable at each showing. The slot is marked enabled
    // before on_enable, so that a sequence started there is accepted by run_sequence; one started
    // in on_create is refused. The two start flags keep the slot from being queued twice, and
    // enabled is tested again at the end because on_enable may have hidden the component.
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
    // Hiding ends the component's sequences but leaves its delayed calls waiting; only destroying
    // cancels those. The slot is already marked disabled when on_disable runs, so a sequence
    // started there is refused.
    if (!slot.enabled) return;
    discard_sequences_of(slot);
    slot.enabled = false;
    std::replace(per_frame_.begin(), per_frame_.end(), &slot, static_cast<ComponentSlot*>(nullptr));
    guarded(slot, "on_disable", [&] { slot.component().on_disable(); });
}

// An enabled component gets on_disable before on_destroy, and one that was never created gets
// neither. Its place in to_start_ is nulled because the slot is about to disappear.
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

// Walks by index because a start may append to to_start_ and move its storage.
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
        // Set before the call, so a component that is hidden and shown again inside its own
        // on_start is not queued a second time.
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
    // The first step runs right here, up to the first wait. The driver and the slot's ownership
    // must be in place before it, since that step may already ask for a wait, finish, or hide its
    // owner.
    sequence.handle().promise().driver = this;
    owner.sequences_.push_back(std::make_unique<RunningSequence>(owner, std::move(sequence)));
    step(*owner.sequences_.back(), now_);
}

void Engine::step(RunningSequence& sequence, Nanos due) {
    // Steps can nest, as when a sequence starts another one, so the outer step's due time is put
    // back afterwards for the waits it has still to arm.
    const Nanos saved = current_due_;
    current_due_ = due;
    sequence.running = true;
    sequence.handle().resume();
    sequence.running = false;
    current_due_ = saved;
    // Still waiting and not discarded: its timer brings it back. Otherwise the sequence is taken
    // from its owner and destroyed, and must not be touched after that.
    if (!sequence.discard && !sequence.handle().done()) return;
    if (sequence.handle().done() && sequence.handle().promise().error) {
        log_.error(sequence.owner().describe() + ": a sequence ended by an error: " +
                   describe_exception(sequence.handle().promise().error));
    }
    // Destroying the frame releases every local still alive in it.
    sequence.owner().take(sequence).reset();
}

void Engine::discard_sequences_of(ComponentSlot& slot) {
    std::vector<std::unique_ptr<RunningSequence>> ended;
    for (auto& s : slot.sequences_) {
        // A coroutine may not be destroyed while it is executing, so one that hides its own
        // component is only marked here, and step removes it.
        if (s->running)
            s->discard = true;  // ended when its current step returns
        else
            ended.push_back(std::move(s));
    }
    std::erase(slot.sequences_, nullptr);
    // Destroyed out of the slot's list: a frame's locals may reach the slot.
    ended.clear();
}

void Engine::arm(Timer& timer, Nanos from, double seconds) {
    // Zero, negative and NaN seconds all become a zero wait. Armed while frames_ is 10, it asks
    // for frame 11; a wait of 0.25 s from 2 s is simply due at 2.25 s.
    const Nanos wait = to_nanos(seconds);
    // A zero wait resumes in the next frame, so a loop of them cannot hold one.
    timers_.arm(timer, from + wait, wait.count() == 0 ? frames_ + 1 : 0);
}

void Engine::resume_after(std::coroutine_handle<> h, double seconds) {
    auto typed = platform::TimedSequence::Handle::from_address(h.address());
    // Counts from when the step was due, not from when it ran: a step due at 1.0 s but run at 1.3
    // s that waits 0.2 s is due again at 1.2 s.
    arm(*static_cast<RunningSequence*>(typed.promise().runtime_slot), current_due_, seconds);
}

void Engine::resume_now(std::coroutine_handle<> h) {
    auto typed = platform::TimedSequence::Handle::from_address(h.address());
    auto* s = static_cast<RunningSequence*>(typed.promise().runtime_slot);
    if (s->running) return;  // cannot happen: completions arrive through the queue
    step(*s, now_);
}

// The delay counts from the current frame's time. Unlike run_sequence, this accepts a hidden
// owner.
void Engine::add_delayed_call(ComponentSlot& owner, double seconds, std::function<void()> call) {
    owner.calls_.push_back(std::make_unique<DelayedCall>(owner, std::move(call)));
    arm(*owner.calls_.back(), now_, seconds);
}

void Engine::run_delayed_call(DelayedCall& call) {
    // Out of the slot while it runs: it is one-shot, and may end its component.
    std::unique_ptr<DelayedCall> taken = call.owner().take(call);
    guarded(taken->owner(), "a delayed call", taken->call());
}

void Engine::cancel_calls_of(ComponentSlot& slot) {
    // Moved out first, so that anything destroyed along with a call sees the slot already without
    // them.
    std::vector<std::unique_ptr<DelayedCall>> cancelled = std::move(slot.calls_);
    slot.calls_.clear();
}

void Engine::run_timers() {
    // A late frame catches up on every wait that fell due, so chains of waits
    // stay on time.
    timers_.fire_due(now_, frames_);
}

std::optional<Nanos> Engine::next_due() const {
    const std::optional<Nanos> due = timers_.next_due();
    if (!due) return std::nullopt;
    // Between frames every timer due by now is a zero wait left for the next
    // frame: without the interval a virtual clock would run frames at the
    // same moment for ever.
    return *due > now_ ? *due : now_ + kFrameInterval;
}

LiveCounts Engine::live_counts() const {
    LiveCounts counts;
    counts.timers = timers_.size();
    counts.nodes = nodes_.size();
    if (!scene_) return counts;
    scene_->for_each_node([&](Node& n) {
        for (const auto& slot : n.components()) {
            counts.sequences += slot->sequences().size();
            counts.delayed_calls += slot->delayed_calls().size();
        }
    });
    return counts;
}

bool Engine::has_pending_work() const {
    return !queue_.empty() || !input_.empty() || back_key_next_ || primary_button_next_ || !to_start_.empty() ||
           pending_load_.has_value();
}

// ---- input ------------------------------------------------------------------

void Engine::press(Node& node) { input_.push_back({Input::Kind::Press, node.handle(), {}}); }

void Engine::begin_drag(Node& node, const platform::PointerEvent& event) {
    input_.push_back({Input::Kind::BeginDrag, node.handle(), event});
}

void Engine::drag(Node& node, const platform::PointerEvent& event) {
    input_.push_back({Input::Kind::Drag, node.handle(), event});
}

void Engine::back_key() { back_key_next_ = true; }

void Engine::primary_button() { primary_button_next_ = true; }

void Engine::deliver_input() {
    std::vector<Input> input;
    // Swapped out before delivery, so input added by a handler waits for the next frame. Each node
    // is looked up only when its turn comes, because earlier input may have hidden or destroyed
    // it.
    input.swap(input_);
    for (const Input& in : input) {
        Node* node = find(in.node);
        if (!node || !node->active_in_hierarchy()) continue;
        if (in.kind == Input::Kind::Press) {
            if (node->button) node->button->press();
            continue;
        }
        // Drags go to the nearest object, from the one under the pointer up,
        // that has a drag handler.
        Node* target = node;
        while (target && !target->receives_drags) target = target->parent();
        if (!target) continue;
        // The search has settled on this object: if its handlers are all disabled, the event is
        // dropped and does not travel further up.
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
    // Counted before any work is done, so a zero wait armed during this frame asks for a later
    // one.
    ++frames_;
    refresh_language();

    // An exception leaves drain early, so it is called again until it returns normally; one failed
    // job does not hold up the rest until the next frame.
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

    // A key is seen as down for one frame only. A press reported during this frame sets the next
    // flag and shows in the following one.
    back_key_ = std::exchange(back_key_next_, false);
    primary_button_ = std::exchange(primary_button_next_, false);
    deliver_input();
    start_components();

    // The count is fixed before the walk: components enabled by an on_frame are appended behind it
    // and get their first call in the next frame.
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

    // Comes last, when this frame's callbacks have returned and the old scene can be destroyed.
    // The request is cleared before loading, so one made by the new scene's components is kept for
    // the next frame.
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
            // failure_ is filled before quit, so the host can already read the reason when it is
            // told to stop.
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
    // Short digits are doubled by multiplying by 17: in "#F80" the 8 becomes 136, the same as
    // "88". In "#FF8000" the pair "80" gives 8 * 16 + 0 = 128. With three or six digits alpha is
    // not given and stays 1.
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
