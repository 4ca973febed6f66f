#pragma once
// The engine runs frames: the UI-thread queue, input, component starts,
// per-frame work, due waits and delayed calls, then a requested scene load.
// Time is whatever the host says it is: virtual in tests and scripts, the
// wall clock in interactive hosts. See docs/runtime.md for the frame order.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_services.hpp"
#include "platform/log.hpp"
#include "platform/timed_sequence.hpp"
#include "runtime/scene.hpp"
#include "runtime/texts.hpp"
#include "runtime/timers.hpp"
#include "runtime/ui_queue.hpp"

namespace runtime {

// The shortest time between two frames (60 a second): a wait of zero seconds
// resumes in the next frame, and on a virtual clock that frame is this much
// later, so a loop of zero waits lets time pass instead of holding it.
inline constexpr Nanos kFrameInterval{16'666'667};

// What a host supplies of platform::App; the engine adds the rest.
class SystemServices {
public:
    virtual ~SystemServices() = default;
    virtual std::string system_language() = 0;
    virtual std::string app_identifier() = 0;
    virtual platform::PlatformKind platform_kind() = 0;
    virtual void open_url(std::string_view url) = 0;
    virtual void quit() = 0;
    // The build's text tables; they outlive the engine.
    virtual const TextTables& text_tables() = 0;
    // The language the app is shown in from now on instead of the device's.
    virtual void set_app_language(std::string_view language) = 0;
};

// What is alive in the engine: every sequence, delayed call and timer belongs
// to a component of the current scene, so after a scene change only the new
// scene's are left, and after shutdown none.
struct LiveCounts {
    std::size_t sequences = 0;      // running, owned by components
    std::size_t delayed_calls = 0;  // waiting, owned by components
    std::size_t timers = 0;         // armed: waiting sequences and delayed calls
    std::size_t nodes = 0;          // of the current scene
    bool operator==(const LiveCounts&) const = default;
};

// Build index to scene file.
using BuildList = std::map<int, std::string>;

class Engine final : public platform::App, public platform::SequenceDriver {
public:
    // The host owns the queue: its platform services post to it from their
    // threads, and each frame drains it.
    Engine(platform::Log& log, SystemServices& system, UiQueue& queue);
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    // Destroys the current scene; its components may still use the services.
    void shutdown();

    // platform::App
    std::string system_language() override { return system_.system_language(); }
    std::string app_identifier() override { return system_.app_identifier(); }
    platform::PlatformKind platform_kind() override { return system_.platform_kind(); }
    void open_url(std::string_view url) override { system_.open_url(url); }
    void quit() override;
    // At the end of the frame. A scene that cannot be loaded ends the app:
    // the error is logged, kept in failure() and quit is requested.
    void load_scene(int build_index) override;
    bool back_key_down() override { return back_key_; }
    bool primary_button_down() override { return primary_button_; }
    std::optional<platform::Color> parse_html_color(std::string_view text) override;
    std::string text(std::string_view language, std::string_view key) override;
    bool has_text_table(std::string_view language) override;
    std::vector<std::string> text_table_languages() override;
    void set_app_language(std::string_view language) override { system_.set_app_language(language); }

    // The language texts are shown in, as of the last refresh_language: the
    // system language when the build has its table, English otherwise.
    const LanguageInfo& language() const { return *language_; }
    // The text of `key` in that language.
    const std::string& text(std::string_view key) const;
    const TextTables& text_tables() const { return texts_; }
    // Reads the system language again; when the language texts are shown in
    // changes, every keyed text of the scene follows at once. Each frame
    // starts with it and runs it again after its input and timers; true when
    // the language changed.
    bool refresh_language();

    // platform::SequenceDriver
    void resume_after(std::coroutine_handle<> h, double seconds) override;
    void resume_now(std::coroutine_handle<> h) override;

    UiQueue& ui_queue() { return queue_; }
    platform::Log& log() { return log_; }

    // Scenes. Loading outside a frame takes effect at once; a bad file raises
    // SceneError and the current scene stays.
    void set_build_list(BuildList list, std::string folder);
    const BuildList& build_list() const { return build_list_; }
    std::string scene_path(int build_index) const;  // empty when not in the list
    void load_scene_file(const std::string& path);
    void load_scene_text(const std::string& json, const std::string& name);
    Scene* scene() const { return scene_.get(); }
    // The node while it lives; null for a stale handle, even when its slot
    // now holds another node (of the same path in a newer scene, say).
    Node* find(Handle node) const { return nodes_.find(node); }

    // Input, delivered in the next frame.
    void press(Node& node);
    void begin_drag(Node& node, const platform::PointerEvent& event);
    void drag(Node& node, const platform::PointerEvent& event);
    void back_key();
    void primary_button();

    // Runs one frame at time `now` (never earlier than the previous frame).
    void frame(Nanos now);
    Nanos now() const { return now_; }
    // The earliest wait or delayed call, if any; one that can only resume in
    // the next frame (a zero wait) is due a frame interval from now.
    std::optional<Nanos> next_due() const;
    // Whether the next frame has work regardless of time (posted work, input,
    // components to start, a scene to load). Per-frame components do not
    // count: they react to input and to what other work changes, and each of
    // those brings a frame of its own, so a host may sleep while they wait.
    bool has_pending_work() const;
    // Components shown since the last frame that still need their start.
    bool has_pending_starts() const { return !to_start_.empty(); }
    bool quit_requested() const { return quit_requested_; }
    // Why the app cannot go on, if it cannot (a scene that failed to load).
    const std::optional<std::string>& failure() const { return failure_; }
    std::uint64_t frame_count() const { return frames_; }
    LiveCounts live_counts() const;

    // Called by the scene tree.
    void activated(ComponentSlot& slot);
    void deactivated(ComponentSlot& slot);
    void destroying(ComponentSlot& slot);
    void run_sequence(ComponentSlot& owner, platform::TimedSequence sequence);
    void add_delayed_call(ComponentSlot& owner, double seconds, std::function<void()> call);
    // Called by their timers.
    void resume_due(RunningSequence& sequence, Nanos due) { step(sequence, due); }
    void run_delayed_call(DelayedCall& call);

private:
    // Runs `f` and logs, naming `who` and `what`, any exception it throws.
    template <class Who, class F>
    void guarded(const Who& who, const char* what, F&& f);

    void replace_scene(std::unique_ptr<Scene> next);
    void go_live(Scene& scene);
    void step(RunningSequence& sequence, Nanos due);
    void arm(Timer& timer, Nanos from, double seconds);
    void discard_sequences_of(ComponentSlot& slot);
    void cancel_calls_of(ComponentSlot& slot);
    void deliver_input();
    void start_components();
    void run_timers();

    platform::Log& log_;
    SystemServices& system_;
    const TextTables& texts_;
    const LanguageInfo* language_;
    UiQueue& queue_;
    BuildList build_list_;
    std::string build_folder_;
    // Before the scene: the scene's timers and handles are taken out of them
    // as it goes.
    friend class Node;
    HandleTable<Node> nodes_;
    TimerQueue timers_;
    std::unique_ptr<Scene> scene_;
    std::optional<int> pending_load_;
    bool quit_requested_ = false;
    std::optional<std::string> failure_;

    Nanos now_{0};
    Nanos current_due_{0};
    std::uint64_t frames_ = 0;

    // Components waiting for their start, in activation order.
    std::vector<ComponentSlot*> to_start_;
    std::vector<ComponentSlot*> per_frame_;

    struct Input {
        enum class Kind { Press, BeginDrag, Drag } kind;
        Handle node;  // input meant for a scene that has gone finds nothing
        platform::PointerEvent event;
    };
    std::vector<Input> input_;
    bool back_key_ = false;
    bool primary_button_ = false;
    bool back_key_next_ = false;
    bool primary_button_next_ = false;
};

}  // namespace runtime
