#include "hosts/desktop/desktop_host.hpp"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "hosts/shared/app_host.hpp"
#include "hosts/desktop/canvas.hpp"
#include "hosts/desktop/input.hpp"
#include "hosts/desktop/panels.hpp"
#include "hosts/desktop/sdl.hpp"
#include "hosts/desktop/png_file.hpp"
#include "hosts/desktop/view.hpp"
#include "hosts/desktop/window_size.hpp"
#include "hosts/local/local_log.hpp"

namespace hosts {

namespace {

using desktop::Control;
using runtime::Nanos;

// The app's logo as the window's icon (what a task bar and Alt+Tab show).
void set_icon(SDL_Window& window, const std::filesystem::path& assets) {
    desktop::PngReader logo(assets / "images" / "ui" / "logo.png");
    desktop::SurfacePtr icon{SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_RGBA32)};
    if (!logo.ok() || !icon || !logo.read_stretched(*icon)) return;  // a window without an icon still works
    SDL_SetWindowIcon(&window, icon.get());
}

// Ctrl+Q, as desktop programs end.
bool quits(const SDL_KeyboardEvent& e) {
    return e.keysym.sym == SDLK_q && (e.keysym.mod & KMOD_CTRL) != 0 && e.repeat == 0;
}

// The keys that move the keyboard focus and press, as the app reads them;
// held down, the moving ones repeat.
std::optional<desktop::Input::Key> key_of(const SDL_KeyboardEvent& e) {
    using Key = desktop::Input::Key;
    if ((e.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) != 0) return std::nullopt;
    switch (e.keysym.sym) {
        case SDLK_TAB: return (e.keysym.mod & KMOD_SHIFT) != 0 ? Key::Previous : Key::Next;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_SPACE:
            if (e.repeat != 0) return std::nullopt;
            return Key::Press;
        case SDLK_LEFT: return Key::Left;
        case SDLK_RIGHT: return Key::Right;
        case SDLK_UP: return Key::Up;
        case SDLK_DOWN: return Key::Down;
        default: return std::nullopt;
    }
}

int fail(const std::exception& e, int status) {
    std::fprintf(stderr, "emberleaf: %s\n", e.what());
    return status;
}

// ---- the app's start, while the window opens ---------------------------------------

// Lines of a log kept until it is known whether they are wanted, then
// printed on stderr as they would have been, or never.
class HeldLines {
public:
    void write(const std::string& line) {
        std::lock_guard lock(mutex_);
        if (printing_) {
            print(line);
        } else {
            lines_.push_back(line);
        }
    }
    // These and every line after.
    void print_all() {
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_) print(line);
        lines_.clear();
        printing_ = true;
    }

private:
    static void print(const std::string& line) {
        const std::string whole = line + '\n';
        std::fwrite(whole.data(), 1, whole.size(), stderr);
        std::fflush(stderr);
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
    bool printing_ = false;
};

// The app's own start, which needs no window (the catalogue, the texts of
// the language shown, the build list, the first scene): on a thread of its
// own while the window opens, which takes longer. Until it is taken up
// nothing else touches the app or `ui`, so that thread is the app's UI
// thread until then. Its log is held meanwhile: when no window opens, the
// console starts the app afresh and says the same things once; this start,
// and whatever it raised, is let go.
class AppStart {
public:
    AppStart(local::Options options, local::HostUi& ui, const std::string& scene)
        : held_(std::make_shared<HeldLines>()) {
        options.log_writer = [held = held_](const std::string& line) { held->write(line); };
        started_ = std::async(std::launch::async, [options = std::move(options), &ui, scene]() mutable {
            return std::make_unique<AppHost>(std::move(options), ui, scene);
        });
    }
    ~AppStart() {
        if (started_.valid()) started_.wait();
    }
    AppStart(const AppStart&) = delete;
    AppStart& operator=(const AppStart&) = delete;

    // The app, once its start is done; raises what the start raised, after
    // the lines it wrote before.
    std::unique_ptr<AppHost> take() {
        started_.wait();
        held_->print_all();
        auto app = started_.get();
        app->platform().log().print_with({});
        return app;
    }

private:
    std::shared_ptr<HeldLines> held_;
    std::future<std::unique_ptr<AppHost>> started_;
};

// ---- the window ---------------------------------------------------------------

// One line per picture the window shows, for tests and benchmarks: when it
// was on screen (the app's clock, in seconds), what the panels showed, and,
// when a countdown went down, how long after its tick that picture came.
//
//   t=12.034127 frame=41 screen=s18,BannerBack advert=rewarded countdown=14 closable=1 notices=0 tick_delay_ms=0.812
class FrameLog {
public:
    explicit FrameLog(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {
        if (file_ == nullptr) throw std::runtime_error(path + ": cannot write the frame log: " + std::strerror(errno));
    }
    ~FrameLog() { std::fclose(file_); }
    FrameLog(const FrameLog&) = delete;
    FrameLog& operator=(const FrameLog&) = delete;

    void shown(Nanos at, const runtime::Scene* scene, const desktop::PanelsLook& look, std::optional<Nanos> tick_due) {
        std::string screen;
        if (scene != nullptr) {
            for (const auto& root : scene->roots())
                for (const auto& child : root->children())
                    if (child->active_in_hierarchy()) screen += (screen.empty() ? "" : ",") + child->name();
        }
        const char* advert = !look.showing ? (look.banner ? "banner" : "none")
                             : *look.showing == platform::AdKind::Interstitial ? "interstitial"
                                                                              : "rewarded";
        std::fprintf(file_, "t=%.6f frame=%llu screen=%s advert=%s countdown=%d closable=%d notices=%zu", seconds(at),
                     static_cast<unsigned long long>(++frames_), screen.empty() ? "-" : screen.c_str(), advert,
                     look.countdown, look.can_close ? 1 : 0, look.notices);
        if (tick_due) std::fprintf(file_, " tick_delay_ms=%.3f", static_cast<double>((at - *tick_due).count()) / 1e6);
        std::fputc('\n', file_);
        std::fflush(file_);
    }

private:
    static double seconds(Nanos n) { return runtime::to_seconds(n); }
    std::FILE* file_;
    unsigned long long frames_ = 0;
};

// The app in a window, driven by one loop that sleeps until the earliest
// thing due: an event (input, the window, a post to the UI queue from any
// thread, which pushes an event), the engine's next wait or delayed call, the
// advert SDK's next job, a countdown's next tick or a notice's end. Nothing
// polls. A frame runs only when the app has something to do, and a picture is
// drawn only when what it would show differs from the last one.
class DesktopWindow {
public:
    // Over a window already open (see open_window), SDL's video started for
    // it; `fonts` is the lookup begun when the display was found, `app` the
    // app's start begun before, over `panels`.
    DesktopWindow(std::unique_ptr<desktop::SdlLibraries> sdl, desktop::WindowPtr window,
                  std::shared_future<desktop::FontFiles> fonts, desktop::Panels& panels, AppStart& app,
                  const WindowOptions& options_of_window);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    void run();
    const AppHost& app() const { return *app_; }

private:
    // The app's clock: the wall clock since the start, times the time scale.
    Nanos clock() const {
        const auto real = std::chrono::steady_clock::now() - start_;
        return Nanos{std::llround(static_cast<double>(std::chrono::duration_cast<Nanos>(real).count()) * time_scale_)};
    }
    platform::Vector2 to_canvas(float x, float y) const;
    float pixel_ratio() const;
    float scale() const;
    // When the next frame is due, if ever: the earliest of what waits.
    std::optional<Nanos> next_frame(Nanos now) const;
    // Sleeps until an event comes or `until` (never: only an event), then
    // handles every event there is.
    void wait_for_events(std::optional<Nanos> until);
    void handle(const SDL_Event& e);
    platform::GalleryPermission ask_permission();
    void draw(bool force);
    void remember_size();

    std::unique_ptr<desktop::SdlLibraries> sdl_;
    desktop::WindowPtr window_;
    desktop::RendererPtr renderer_;
    desktop::Panels& panels_;
    std::unique_ptr<AppHost> app_;
    std::unique_ptr<desktop::View> view_;
    std::unique_ptr<desktop::Input> input_;
    std::unique_ptr<FrameLog> frame_log_;
    Uint32 wake_event_ = 0;
    runtime::UiQueue::Wakeup wakeup_;  // let go before the queue, in the destructor
    double time_scale_ = 1.0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::optional<Nanos> last_frame_;
    // When the countdown on the last picture was due to go down.
    std::optional<Nanos> tick_due_;
    int countdown_shown_ = 0;
    bool quit_ = false;
    bool resized_ = false;  // by the user, since the window opened
    bool force_draw_ = true;
    bool icon_set_ = false;
    // While the events that were waiting when the first picture was drawn
    // are read.
    bool showing_answered_ = false;
};

DesktopWindow::DesktopWindow(std::unique_ptr<desktop::SdlLibraries> sdl, desktop::WindowPtr window,
                             std::shared_future<desktop::FontFiles> fonts, desktop::Panels& panels, AppStart& app,
                             const WindowOptions& options_of_window)
    : sdl_(std::move(sdl)), window_(std::move(window)), panels_(panels), time_scale_(options_of_window.time_scale) {
    if (!options_of_window.frame_log.empty()) frame_log_ = std::make_unique<FrameLog>(options_of_window.frame_log);
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "1");
    // The software renderer unless SDL_RENDER_DRIVER asks for another: the
    // app is drawn only when it changes, which needs no graphics driver (and
    // its tens of megabytes), and the window then shows exactly the pixels
    // of a screenshot.
    if (SDL_GetHint(SDL_HINT_RENDER_DRIVER) == nullptr) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        // Else SDL backs the window's surface with a graphics-driver texture.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_PRESENTVSYNC));
    if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
    if (!renderer_) throw desktop::SdlError("cannot draw in the window");

    wake_event_ = SDL_RegisterEvents(1);
    if (wake_event_ == static_cast<Uint32>(-1)) throw desktop::SdlError("cannot register SDL events");
    app_ = app.take();
    panels_.set_clock([this] { return clock(); });
    panels_.set_permission_asker([this] { return ask_permission(); });
    panels_.set_system(&app_->platform().system());
    // Work posted from other threads (finished reads, advert events) wakes
    // the loop from its sleep at once; the event itself carries nothing, the
    // queue does.
    wakeup_ = app_->queue().wake_with([type = wake_event_] {
        SDL_Event e{};
        e.type = type;
        SDL_PushEvent(&e);
    });
    view_ = std::make_unique<desktop::View>(*renderer_, *app_, panels_, std::move(fonts));
    input_ = std::make_unique<desktop::Input>(*app_, panels_);
    input_->set_screen([this] { return view_->drawn_adverts(); });
    view_->set_pressed([this] { return input_->held(); });
}

DesktopWindow::~DesktopWindow() {
    wakeup_ = {};
    input_.reset();
    view_.reset();
    app_.reset();
}

float DesktopWindow::pixel_ratio() const {
    int ww = 0;
    int wh = 0;
    int pw = 0;
    int ph = 0;
    SDL_GetWindowSize(window_.get(), &ww, &wh);
    SDL_GetRendererOutputSize(renderer_.get(), &pw, &ph);
    return ww > 0 ? static_cast<float>(pw) / static_cast<float>(ww) : 1.0F;
}

platform::Vector2 DesktopWindow::to_canvas(float x, float y) const {
    int pw = 0;
    int ph = 0;
    SDL_GetRendererOutputSize(renderer_.get(), &pw, &ph);
    const float ratio = pixel_ratio();
    return desktop::Letterbox(pw, ph, app_->engine().language().right_to_left).to_canvas(x * ratio, y * ratio);
}

float DesktopWindow::scale() const {
    int pw = 0;
    int ph = 0;
    SDL_GetRendererOutputSize(renderer_.get(), &pw, &ph);
    return desktop::Letterbox(pw, ph).scale();
}

std::optional<Nanos> DesktopWindow::next_frame(Nanos now) const {
    std::optional<Nanos> at = app_->next_frame();
    const auto consider = [&at](std::optional<Nanos> t) {
        if (t && (!at || *t < *at)) at = t;
    };
    // The countdown's tick needs a frame as well as a picture: the SDK's view
    // moves on only when its clock does, at the frame's update.
    consider(panels_.next_change(app_->platform().advert_view(), now));
    if (input_->has_pending()) consider(now);
    if (at && last_frame_) at = std::max(*at, *last_frame_ + runtime::kFrameInterval);
    return at;
}

void DesktopWindow::wait_for_events(std::optional<Nanos> until) {
    SDL_Event e;
    bool got = false;
    if (!until) {
        got = SDL_WaitEvent(&e) == 1;
    } else {
        // Real milliseconds, rounded up: woken early, the loop would find
        // nothing due and sleep again for a moment.
        const double left_ns = static_cast<double>(std::max(*until - clock(), Nanos{0}).count()) / time_scale_;
        const double ms = std::min(std::ceil(left_ns / 1e6), static_cast<double>(INT_MAX));
        got = SDL_WaitEventTimeout(&e, static_cast<int>(ms)) == 1;
    }
    if (!got) return;
    handle(e);
    while (!quit_ && SDL_PollEvent(&e) == 1) handle(e);
}

void DesktopWindow::run() {
    // The first picture goes out before the window's events are first read:
    // SDL waited for the window to be on the screen, so what its showing
    // sent (shown, exposed, the pointer entering) was sent before that
    // picture, and its asks are answered by it (see handle()).
    bool first = true;
    while (!quit_) {
        if (!first) {
            wait_for_events(next_frame(clock()));
            showing_answered_ = false;
        }
        first = false;
        if (quit_) break;
        const Nanos now = clock();
        if (const auto due = next_frame(now); due && *due <= now) {
            input_->before_frame();
            app_->frame(now);
            last_frame_ = now;
            if (app_->quit_requested()) break;
        }
        draw(false);
    }
    remember_size();
}

// The size the user gave the window is kept for the next start; a maximised
// or full-screen one is the desktop's size, not theirs.
void DesktopWindow::remember_size() {
    const Uint32 flags = SDL_GetWindowFlags(window_.get());
    if (!resized_ || (flags & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0) return;
    Size size;
    SDL_GetWindowSize(window_.get(), &size.width, &size.height);
    try {
        desktop::remember_size(app_->platform().settings(), size);
    } catch (const std::exception& e) {
        app_->platform().log().warning(std::string("The window's size is not kept for next time: ") + e.what());
    }
}

void DesktopWindow::draw(bool force) {
    view_->set_focus_ring(input_->focus_ring());
    int w = 0;
    int h = 0;
    SDL_GetRendererOutputSize(renderer_.get(), &w, &h);
    const Nanos now = clock();
    if (!force && !force_draw_ && !view_->changed(w, h, now)) return;
    view_->draw(w, h, now);
    SDL_RenderPresent(renderer_.get());
    force_draw_ = false;
    // The icon is read once the first picture is out: the window has nothing
    // to show it with before, and the user waits for the picture. So is the
    // smallest size the window may be made (a request to the display's
    // server), which nobody can try before it shows.
    if (!icon_set_) {
        SDL_SetWindowMinimumSize(window_.get(), 90, 160);
        set_icon(*window_, app_->platform().files().packed_assets_path());
        icon_set_ = true;
        showing_answered_ = true;
        // What the app's start and the fonts lookup let go of on their
        // threads stays in those threads' heaps, which the loop's allocations
        // never reuse: given back once both are done.
        malloc_trim(0);
    }
    if (!frame_log_) return;
    const auto& adverts = view_->drawn_adverts();
    const auto look = panels_.look(adverts, now);
    const bool ticked = look.showing && tick_due_ && look.countdown != countdown_shown_;
    frame_log_->shown(clock(), app_->engine().scene(), look, ticked ? tick_due_ : std::nullopt);
    countdown_shown_ = look.countdown;
    tick_due_ = look.showing ? adverts.next_tick : std::nullopt;
}

void DesktopWindow::handle(const SDL_Event& e) {
    if (e.type == wake_event_) return;  // the queue has work: next_frame() says so
    const auto at = [this](Sint32 x, Sint32 y) { return to_canvas(static_cast<float>(x), static_cast<float>(y)); };
    switch (e.type) {
        case SDL_QUIT: quit_ = true; break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) resized_ = true;
            // The window's being shown and exposed, when it opened, asked for
            // the first picture, which was drawn after.
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESTORED ||
                ((e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN) &&
                 !showing_answered_))
                force_draw_ = true;
            break;
        case SDL_KEYDOWN:
            if (quits(e.key)) {
                quit_ = true;
            } else if (e.key.repeat == 0 && (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.scancode == SDL_SCANCODE_AC_BACK)) {
                input_->back();
            } else if (const auto k = key_of(e.key)) {
                input_->key(*k);
            }
            break;
        case SDL_MOUSEWHEEL: {
            int x = 0;
            int y = 0;
            SDL_GetMouseState(&x, &y);
            const int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            input_->wheel(at(x, y), notches);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT)
                input_->down(at(e.button.x, e.button.y), e.button.clicks);
            else if (e.button.button == SDL_BUTTON_X1)
                input_->back();
            break;
        case SDL_MOUSEMOTION:
            if ((e.motion.state & SDL_BUTTON_LMASK) != 0) input_->move(at(e.motion.x, e.motion.y), scale() / pixel_ratio());
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT) input_->up(at(e.button.x, e.button.y));
            break;
        default: break;
    }
}

// Runs inside the app's frame: the app waits for the answer, as it would for
// a phone's permission dialog, while the window keeps drawing.
platform::GalleryPermission DesktopWindow::ask_permission() {
    input_->cancel();
    Control pressed = Control::None;
    draw(true);
    for (;;) {
        SDL_Event e;
        if (SDL_WaitEvent(&e) != 1) return platform::GalleryPermission::Denied;
        if (e.type == wake_event_) continue;  // the queue keeps the work for after the answer
        switch (e.type) {
            case SDL_QUIT: quit_ = true; return platform::GalleryPermission::Denied;
            case SDL_WINDOWEVENT: draw(true); break;
            case SDL_KEYDOWN:
                if (quits(e.key)) {
                    quit_ = true;
                    return platform::GalleryPermission::Denied;
                }
                if (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.scancode == SDL_SCANCODE_AC_BACK)
                    return platform::GalleryPermission::Denied;
                if (const auto k = key_of(e.key)) {
                    if (*k == desktop::Input::Key::Press && input_->focused_control() == Control::Allow)
                        return platform::GalleryPermission::Granted;
                    if (*k == desktop::Input::Key::Press && input_->focused_control() == Control::Deny)
                        return platform::GalleryPermission::Denied;
                    input_->key(*k);
                    draw(true);
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button == SDL_BUTTON_LEFT)
                    pressed = panels_.control_at(to_canvas(static_cast<float>(e.button.x), static_cast<float>(e.button.y)),
                                                 view_->drawn_adverts());
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT) {
                    const auto c = panels_.control_at(
                        to_canvas(static_cast<float>(e.button.x), static_cast<float>(e.button.y)),
                        view_->drawn_adverts());
                    if (c == pressed && c == Control::Allow) return platform::GalleryPermission::Granted;
                    if (c == pressed && c == Control::Deny) return platform::GalleryPermission::Denied;
                }
                break;
            default: break;
        }
    }
}

}  // namespace

// ---- entry points ---------------------------------------------------------------

namespace {

// The usable area of the first display (without panels and docks).
Size usable_area() {
    SDL_Rect r{};
    if (SDL_GetDisplayUsableBounds(0, &r) != 0) return {0, 0};
    return {r.w, r.h};
}

// Device pixels per pixel of a usual (96 dpi) display: GDK_SCALE when the
// desktop sets it, else the display's own density, in whole steps.
int display_scale() {
    if (const char* gdk = std::getenv("GDK_SCALE"); gdk != nullptr && *gdk != '\0') {
        const int s = std::atoi(gdk);
        if (s >= 1 && s <= 4) return s;
    }
    float dpi = 0.0F;
    if (SDL_GetDisplayDPI(0, &dpi, nullptr, nullptr) != 0 || dpi < 144.0F) return 1;
    return static_cast<int>(std::lround(dpi / 96.0F));
}

// Whether the environment names a display a window can be shown on, as far
// as it tells without asking it; false with `why_not` when not.
bool display_named(std::string& why_not) {
    if (const char* driver = std::getenv("SDL_VIDEODRIVER");
        driver != nullptr && (std::string(driver) == "dummy" || std::string(driver) == "offscreen")) {
        why_not = "SDL_VIDEODRIVER=" + std::string(driver) + " shows no window";
        return false;
    }
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) {
        why_not = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        return false;
    }
    return true;
}

// SDL's video on the display the environment names (display_named): started
// once, for the window itself (a probe that started and stopped it first
// cost as long again). Null, with `why_not`, when it cannot be reached.
std::unique_ptr<desktop::SdlLibraries> start_video(std::string& why_not) {
    // Only X is named: SDL need not try Wayland (which complains on stderr).
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland == nullptr || *wayland == '\0')
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    std::unique_ptr<desktop::SdlLibraries> sdl;
    try {
        sdl = std::make_unique<desktop::SdlLibraries>(SDL_INIT_VIDEO);
    } catch (const desktop::SdlError&) {
        why_not = std::string("SDL cannot open it: ") + SDL_GetError();
        SDL_Quit();
        return nullptr;
    }
    // When the display named cannot be reached SDL may settle for a driver
    // that shows nothing on screen.
    const std::string driver = SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "";
    if (driver != "x11" && driver != "wayland") {
        why_not = "SDL found only its " + (driver.empty() ? std::string("no") : driver) + " video driver";
        return nullptr;
    }
    return sdl;
}

// The window, once start_video() has reached the display; null, with
// `why_not`, when SDL cannot open it there.
desktop::WindowPtr open_window(const WindowOptions& options, std::optional<Size> remembered, std::string& why_not) {
    // A size given is taken as it is; only otherwise is the display asked
    // about its area (a round trip to its server, before the window opens).
    const Size size = options.size_given
                          ? options.size
                          : desktop::window_size(std::nullopt, remembered, usable_area(), display_scale());
    desktop::WindowPtr window{SDL_CreateWindow("Emberleaf", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                               size.width, size.height,
                                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI)};
    if (!window) why_not = std::string("SDL cannot open a window on it: ") + SDL_GetError();
    return window;
}

}  // namespace

std::optional<int> run_desktop(const CommandLine& line, std::string& why_not) {
    try {
        if (!display_named(why_not)) return std::nullopt;
        // The size the user left the window at, read before the app starts
        // (which reads the settings again, and says what is wrong with them).
        std::optional<Size> remembered;
        {
            local::LocalLog quiet(nullptr);
            const auto file = line.platform.settings_file.empty() ? local::default_settings_file(line.platform.app_id)
                                                                  : line.platform.settings_file;
            remembered = desktop::remembered_size(local::Settings(file, quiet));
        }
        auto sdl = start_video(why_not);
        if (!sdl) return std::nullopt;
        // The fonts are looked up, and the app starts, while the window opens.
        // Begun before SDL's start, each made that slower by more than it
        // saved (SDL forks a D-Bus launcher when the session has no bus).
        std::shared_future<desktop::FontFiles> fonts = desktop::find_fonts_meanwhile();
        desktop::Panels panels;
        local::Options options = line.platform;
        // A window has a desktop around it, with its own folder chooser.
        options.desktop_folder_chooser = true;
        AppStart app(std::move(options), panels, line.scene);
        desktop::WindowPtr shown = open_window(line.window, remembered, why_not);
        if (!shown) return std::nullopt;
        desktop::give_large_buffers_back();
        DesktopWindow window(std::move(sdl), std::move(shown), std::move(fonts), panels, app, line.window);
        window.run();
        window.app().raise_failure();
        return 0;
    } catch (const std::exception& e) {
        return fail(e, 1);
    }
}

int run_screenshot(const CommandLine& line, const ScreenshotScript& script) {
    try {
        const Size& size = line.window.size;
        // Nothing is opened with the machine's programs while taking a picture.
        local::Options options = line.platform;
        options.start_programs = false;

        // The fonts are looked up (fontconfig reads its configuration) while
        // the app starts and the pictures are read; the first text waits.
        std::shared_future<desktop::FontFiles> fonts = desktop::find_fonts_meanwhile();
        // No display is needed or touched, whatever the environment says.
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
        desktop::give_large_buffers_back();
        desktop::SdlLibraries sdl(SDL_INIT_VIDEO);
        desktop::Panels panels;
        AppHost app(std::move(options), panels, line.scene);
        panels.set_clock([&app] { return app.now(); });
        panels.set_system(&app.platform().system());
        // A failing line ends it before anything is drawn: the picture would
        // show a state the script never reached.
        if (script) script(app);
        app.settle();
        app.raise_failure();

        desktop::Offscreen target(size.width, size.height);
        desktop::View view(target.renderer(), app, panels, std::move(fonts));
        view.draw(size.width, size.height, app.now());
        target.save_png(line.screenshot);
        return 0;
    } catch (const std::exception& e) {
        return fail(e, 1);
    }
}

}  // namespace hosts
