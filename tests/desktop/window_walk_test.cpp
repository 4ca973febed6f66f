// The app walked in its real window, beside the same walk on the console.
//
// The built program runs on a virtual X server of the test's own (Xvfb), gets
// real mouse input through the XTest extension, and is read back from the
// server's screen. In this process the same steps run as console commands on
// virtual time, each drawn the way the window draws. After every step the
// window must come to show exactly the console's picture, without any input
// of ours in between, and its log must say what the console's log says.
//
// With EMBERLEAF_WALK_FRAMES=DIR the window's pictures are kept there, one
// PNG per step (tools/refresh-screenshots takes the README's from them).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/support.hpp"
#include "desktop/x_client.hpp"
#include "support/process.hpp"
#include "hosts/shared/app_host.hpp"
#include "hosts/console/console_session.hpp"
#include "hosts/desktop/canvas.hpp"
#include "hosts/desktop/input.hpp"
#include "hosts/desktop/panels.hpp"
#include "hosts/desktop/sdl.hpp"
#include "hosts/desktop/view.hpp"
#include "runtime/skin_turn.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using desktop_test::Frame;
using hosts::desktop::Box;

constexpr int width = 450;
constexpr int height = 800;
// How long the window may take to come to a picture. Generous: the machine
// may be busy; a window that is right gets there in a frame.
constexpr auto patience = 40s;

// One step of a walk: what is done, in the window and on the console, and
// the name of what both show afterwards.
struct Step {
    enum class Kind {
        Wait,   // the console runs `command`; the window is left alone
        Tap,    // both tap the button at the object path `command`
        DoubleTap,  // the window double-clicks it; the console taps it once
        Panel,  // the window clicks `panel`; the console runs `command`
        Keys,   // the window gets the keys of `command` (X names, by blanks); the console's keyboard the same
    };
    Kind kind;
    std::string command;
    std::string shows;
    Box panel{};
    // Shown for less than a second at real speed before the next picture
    // covers it: a starved test may read the screen only after that.
    bool fleeting = false;
    // Not read from the screen: what it shows depends on real time in each
    // program, not on the step. The logs are still held to agree.
    bool unread = false;
};

Step wait(std::string command, std::string shows) { return {Step::Kind::Wait, std::move(command), std::move(shows)}; }
Step tap(std::string path, std::string shows) { return {Step::Kind::Tap, std::move(path), std::move(shows)}; }
Step double_tap(std::string path, std::string shows) {
    return {Step::Kind::DoubleTap, std::move(path), std::move(shows)};
}
Step panel(Box box, std::string command, std::string shows) {
    return {Step::Kind::Panel, std::move(command), std::move(shows), box};
}
Step keys(std::string keys, std::string shows) { return {Step::Kind::Keys, std::move(keys), std::move(shows)}; }
Step fleeting(Step step) {
    step.fleeting = true;
    return step;
}
Step unread(Step step) {
    step.unread = true;
    return step;
}

std::vector<std::string> lines_of(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string joined(const std::vector<std::string>& lines, std::size_t last = 1000) {
    std::string out;
    for (std::size_t i = lines.size() > last ? lines.size() - last : 0; i < lines.size(); ++i) out += lines[i] + "\n";
    return out;
}

// SDL's video without a display, for the console's pictures.
Uint32 video_without_display() {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    return SDL_INIT_VIDEO;
}

class Walk {
public:
    // `scene`: empty for the build's first; `time_scale`: the window's clock.
    Walk(const desktop_test::Scratch& scratch, const std::string& scene, double time_scale)
        : scratch_(scratch), x_(width, height) {
        if (!x_.installed() || x_.display().empty()) return;
        const fs::path window = scratch / "window";
        fs::create_directories(window);
        std::vector<std::string> argv{std::string(EMBERLEAF_BINARY_DIR) + "/src/emberleaf"};
        for (const auto& a : support::scratch_arguments(window)) argv.push_back(a);
        // --verbose: the walk compares every log line, info lines included.
        argv.insert(argv.end(), {"--frame-log", (window / "frames.log").string(), "--time-scale",
                                 std::to_string(time_scale), "--verbose"});
        if (!scene.empty()) argv.push_back(scene);
        client_ = std::make_unique<desktop_test::XClient>(x_.display());
        app_.emplace(argv, support::environment_with(x_.display()), window / "output.log");
        output_ = std::make_unique<support::FileWatch>(window / "output.log");

        console_ = std::make_unique<hosts::AppHost>(support::scratch_options(scratch / "console"), panels_, scene);
        panels_.set_system(&console_->platform().system());
        panels_.set_clock([this] { return console_->now(); });
        // The console's user grants the gallery at once; the picture of the
        // question is kept for the window, whose user answers it later.
        panels_.set_permission_asker([this] {
            asked_ = render();
            return platform::GalleryPermission::Granted;
        });
        session_ = std::make_unique<hosts::ConsoleSession>(*console_, session_output_);
        keyboard_ = std::make_unique<hosts::desktop::Input>(*console_, panels_);
        console_->settle();
    }

    bool ready() const { return app_.has_value(); }
    bool installed() const { return x_.installed(); }
    const fs::path& scratch() const { return scratch_.path(); }

    // Does the step on both sides, then waits for the window to show what the
    // console shows. Fails the test, saying why, when it does not.
    void run(const Step& step) {
        SCOPED_TRACE("step \"" + step.shows + "\"");
        const std::size_t frames_before = lines_of(scratch_ / "window" / "frames.log").size();
        switch (step.kind) {
            case Step::Kind::Wait: console(step.command); break;
            case Step::Kind::Tap:
            case Step::Kind::DoubleTap: {
                auto* scene = console_->engine().scene();
                auto* node = scene != nullptr ? scene->find(step.command) : nullptr;
                ASSERT_TRUE(node != nullptr && node->active_in_hierarchy()) << step.command << " is not on screen";
                const SDL_FRect r = hosts::desktop::Letterbox(width, height).to_pixels(hosts::desktop::box_of(*node));
                console("tap " + step.command);
                if (step.kind == Step::Kind::DoubleTap)
                    client_->double_click(static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2));
                else
                    click(r.x + r.w / 2, r.y + r.h / 2);
                break;
            }
            case Step::Kind::Panel: {
                if (!step.command.empty()) console(step.command);
                const SDL_FRect r = hosts::desktop::Letterbox(width, height).to_pixels(step.panel);
                click(r.x + r.w / 2, r.y + r.h / 2);
                break;
            }
            case Step::Kind::Keys: {
                using Key = hosts::desktop::Input::Key;
                const std::map<std::string, Key> meaning{{"Tab", Key::Next},     {"shift+Tab", Key::Previous},
                                                         {"Return", Key::Press}, {"space", Key::Press},
                                                         {"Left", Key::Left},    {"Right", Key::Right},
                                                         {"Up", Key::Up},        {"Down", Key::Down}};
                std::istringstream in(step.command);
                for (std::string k; in >> k;) {
                    client_->key(k);
                    if (k == "Escape") {
                        keyboard_->back();
                    } else if (auto it = meaning.find(k); it != meaning.end()) {
                        keyboard_->key(it->second);
                    }
                }
                console_->settle();
                break;
            }
        }
        // A question the console answered inside the step: the window shows
        // it and waits for its answer, while the console has gone on (its
        // log is ahead until the next step).
        if (!asked_.empty()) {
            ASSERT_NO_FATAL_FAILURE(window_shows(std::exchange(asked_, {}), step.shows));
            return;
        }
        if (!step.unread) {
            const Frame want = render();
            ASSERT_NO_FATAL_FAILURE(
                window_shows(want, step.shows, step.fleeting ? std::optional{frames_before} : std::nullopt));
        }
        ASSERT_NO_FATAL_FAILURE(logs_agree());
    }

    hosts::AppHost& console_app() { return *console_; }
    hosts::ConsoleSession& console_session() { return *session_; }

    // The window's pointer pressed on the middle of the object `path`, moved
    // by (dx, dy) output pixels in `steps` steps and held there; where it
    // went down, in output pixels.
    SDL_Point press_and_move(const std::string& path, int dx, int dy, int steps) {
        auto* node = console_->engine().scene()->find(path);
        const SDL_FRect r = hosts::desktop::Letterbox(width, height).to_pixels(hosts::desktop::box_of(*node));
        const SDL_Point at{static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2)};
        client_->press(at.x, at.y);
        for (int i = 1; i <= steps; ++i) client_->move_to(at.x + dx * i / steps, at.y + dy * i / steps);
        held_ = {at.x + dx, at.y + dy};
        return at;
    }
    // Moves the held pointer on by (dx, dy) in `steps` steps.
    void press_and_move_on(int dx, int dy, int steps = 1) {
        for (int i = 1; i <= steps; ++i) client_->move_to(held_.x + dx * i / steps, held_.y + dy * i / steps);
        held_ = {held_.x + dx, held_.y + dy};
    }
    void release() { client_->release(); }
    // Waits for the window to show what the console shows now, to within
    // `tolerance` pixels, and keeps its picture as `name`.
    void shows_nearly(const std::string& name, long long tolerance) {
        const Frame want = render();
        window_shows(want, name, std::nullopt, tolerance);
    }
    std::vector<std::string> frame_log() const { return lines_of(scratch_ / "window" / "frames.log"); }
    // Keys given to the window alone (ones that end it, say), and how the
    // program then ended, if it did within `limit`.
    std::optional<int> keys_to_window_then_exit(const std::string& keys, std::chrono::milliseconds limit) {
        std::istringstream in(keys);
        for (std::string k; in >> k;) client_->key(k);
        return app_->wait_for_exit(limit);
    }

private:
    void console(const std::string& commands) {
        std::istringstream in(commands);
        for (std::string line; std::getline(in, line, ';');) {
            const auto before = session_output_.str().size();
            session_->execute(line);
            const std::string said = session_output_.str().substr(before);
            ASSERT_EQ(said.find("error:"), std::string::npos) << "the console's " << line << ": " << said;
        }
    }

    void click(float x, float y) { client_->click(static_cast<int>(x), static_cast<int>(y)); }

    Frame render() {
        hosts::desktop::Offscreen target(width, height);
        hosts::desktop::View view(target.renderer(), *console_, panels_);
        view.set_focus_ring(keyboard_->focus_ring());
        view.draw(width, height, console_->now());
        const auto look = panels_.look(view.drawn_adverts(), console_->now());
        rendered_look_ = frame_look(console_->engine().scene(), look.notices);
        const auto rgb = target.rgb();
        Frame f;
        f.width = rgb->w;
        f.height = rgb->h;
        for (int y = 0; y < rgb->h; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(rgb->pixels) + y * rgb->pitch;
            f.rgb.insert(f.rgb.end(), row, row + rgb->w * 3);
        }
        return f;
    }

    static std::chrono::milliseconds left(std::chrono::steady_clock::time_point until) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    }

    // What the window's frame log says of a frame with this scene and this
    // many notices: its screens and its notices.
    static std::string frame_look(const runtime::Scene* scene, std::size_t notices) {
        std::string screen;
        if (scene != nullptr)
            for (const auto& root : scene->roots())
                for (const auto& child : root->children())
                    if (child->active_in_hierarchy()) screen += (screen.empty() ? "" : ",") + child->name();
        return " screen=" + (screen.empty() ? std::string("-") : screen) + " " + "notices=" + std::to_string(notices);
    }
    static std::string look_of_logged(const std::string& line) {
        const auto screen = line.find(" screen=");
        const auto advert = line.find(" advert=");
        const auto notices = line.find(" notices=");
        if (screen == line.npos || advert == line.npos || notices == line.npos) return {};
        const auto end = line.find(' ', notices + 1);
        return line.substr(screen, advert - screen) + line.substr(notices, end - notices);
    }
    // For a fleeting picture: whether the window drew a frame of its look
    // after `from` (the frame log's line count before the step) and has
    // drawn another since, which the screen now shows.
    bool drew_and_moved_on(std::size_t from, const std::string& look) const {
        const auto lines = lines_of(scratch_ / "window" / "frames.log");
        for (std::size_t i = from; i + 1 < lines.size(); ++i)
            if (look_of_logged(lines[i]) == look) return look_of_logged(lines.back()) != look;
        return false;
    }

    // Looks at the screen again each time the X server says something was
    // drawn. A fleeting picture also counts as shown when the window's frame
    // log has it and the window has moved on before the screen was read:
    // the steps after it are read from the screen again.
    void window_shows(const Frame& want, const std::string& name, std::optional<std::size_t> fleeting_from = {},
                      long long tolerance = 0) {
        const std::string want_look = rendered_look_;
        Frame closest;
        long long closest_off = -1;
        const auto until = std::chrono::steady_clock::now() + patience;
        do {
            ASSERT_TRUE(app_->running()) << "the program ended, status " << app_->wait_for_exit(0ms).value_or(-1)
                                         << "\n"
                                         << joined(lines_of(scratch_ / "window" / "output.log"), 20);
            Frame seen = client_->screen();
            const long long off = seen.pixels_differing_from(want);
            if (off <= tolerance) {
                keep(seen, name);
                return;
            }
            if (closest_off < 0 || off < closest_off) {
                closest_off = off;
                closest = std::move(seen);
            }
            if (fleeting_from && drew_and_moved_on(*fleeting_from, want_look)) {
                std::printf("[ NOTE     ] \"%s\" was on the screen too briefly to be read; the window's frame log "
                            "has it\n",
                            name.c_str());
                return;
            }
        } while (client_->wait_for_change(left(until)));
        const fs::path dir = fs::path(EMBERLEAF_BINARY_DIR) / "tests" / "desktop-walk";
        fs::create_directories(dir);
        const std::string file = file_name(name);
        want.save_png(dir / (file + "-console.png"));
        if (!closest.empty()) closest.save_png(dir / (file + "-window.png"));
        FAIL() << "the window never showed \"" << name << "\" as the console does: at best " << closest_off
               << " pixels differ (see " << (dir / file).string() << "-{console,window}.png). Its last frames:\n"
               << joined(lines_of(scratch_ / "window" / "frames.log"), 8);
    }

    // Log lines, with each side's folder written the same way. A banner's
    // refresh comes at a time of its own, not at a step: it is left out.
    std::vector<std::string> normal(std::vector<std::string> lines, const fs::path& dir) const {
        std::vector<std::string> out;
        for (auto& line : lines) {
            if (line.size() < 2 || line[1] != '/' || line.find("Banner is loaded") != std::string::npos) continue;
            for (std::size_t at; (at = line.find(dir.string())) != std::string::npos;)
                line.replace(at, dir.string().size(), "<folder>");
            out.push_back(line);
        }
        return out;
    }

    void logs_agree() {
        std::vector<std::string> console_lines;
        for (const auto& e : console_->platform().log().recent())
            console_lines.push_back(hosts::local::LocalLog::format(e.level, e.text));
        const auto want = normal(console_lines, scratch_ / "console");
        std::vector<std::string> seen;
        const auto until = std::chrono::steady_clock::now() + patience;
        do {
            seen = normal(lines_of(scratch_ / "window" / "output.log"), scratch_ / "window");
            if (seen == want) return;
        } while (output_->wait_for_write(left(until)));
        FAIL() << "the window's log:\n" << joined(seen) << "the console's:\n" << joined(want);
    }

    static std::string file_name(std::string name) {
        for (auto& c : name)
            if (c == ' ' || c == '/') c = '_';
        return name;
    }

    void keep(const Frame& frame, const std::string& name) const {
        const char* dir = std::getenv("EMBERLEAF_WALK_FRAMES");
        if (dir == nullptr || *dir == '\0') return;
        fs::create_directories(dir);
        frame.save_png(fs::path(dir) / (file_name(name) + ".png"));
    }

    const desktop_test::Scratch& scratch_;
    hosts::desktop::SdlLibraries sdl_{video_without_display()};
    support::XServer x_;
    std::optional<support::Child> app_;
    std::unique_ptr<desktop_test::XClient> client_;
    std::unique_ptr<support::FileWatch> output_;
    hosts::desktop::Panels panels_;
    std::unique_ptr<hosts::AppHost> console_;
    std::ostringstream session_output_;
    std::unique_ptr<hosts::ConsoleSession> session_;
    // The console's side of the keyboard: the same keys, as the window's
    // input gets them.
    std::unique_ptr<hosts::desktop::Input> keyboard_;
    Frame asked_;
    std::string rendered_look_;  // of the console's last render()
    SDL_Point held_{};           // where the held pointer is
};

using support::read_all;

// Every file below `dir`, by its path inside it.
std::vector<std::string> files_below(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) out.push_back(fs::relative(it->path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

#define START_WALK(walk)                                                                                 \
    if (!(walk).installed()) GTEST_SKIP() << "Xvfb is not installed (tools/setup.sh installs xvfb)"; \
    ASSERT_TRUE((walk).ready()) << "Xvfb did not start"

// From the first splash to the installed page, at the speed a user sees: the
// interstitial's and the rewarded video's countdowns go down a second at a
// time with nobody touching anything.
TEST(WindowWalk, InstallsAnAddOnAtRealSpeedAsTheConsoleDoes) {
    const desktop_test::Scratch scratch;
    Walk walk(scratch, "", 1.0);
    START_WALK(walk);
    std::vector<Step> steps{
        wait("", "splash"),
        wait("wait 5", "second splash"),
        wait("wait 5", "start screen"),
        wait("wait 12", "main menu"),
        tap("Canvas/s2/Addon1/Open", "interstitial 5"),
    };
    for (int left = 4; left >= 0; --left) steps.push_back(wait("wait 1", "interstitial " + std::to_string(left)));
    steps.push_back(panel(hosts::desktop::advert_close_box(), "advert close", "add-on"));
    steps.push_back(tap("Canvas/s4/Download", "watch a video"));
    steps.push_back(tap("Canvas/s18/Watch", "rewarded 15"));
    for (int left = 14; left >= 0; --left) steps.push_back(wait("wait 1", "rewarded " + std::to_string(left)));
    // Its close starts the install bar and the first skin's save, which asks
    // for the gallery first.
    steps.push_back(panel(hosts::desktop::advert_close_box(), "advert close", "gallery permission"));
    // The bar ran on while the window asked: the two meet again at its end.
    steps.push_back(panel(hosts::desktop::dialog_allow_box(), "wait 6", "install button"));
    // Double-clicked, as many do: the second half must neither install again
    // (the logs would part) nor press what the installed page has under it
    // (How to install, which the next picture would show). The picture while
    // it installs is not read: "Import started" shows only when an import is
    // still going after half a second of real time, which the two programs,
    // each importing on its own, need not agree on, and the rating prompt
    // covers the page half a second after the import. The notices themselves
    // are held by the tests on the virtual clock.
    steps.push_back(unread(double_tap("Canvas/s9/Install", "installing")));
    steps.push_back(wait("wait 4", "installed, notices gone"));
    for (const auto& step : steps) ASSERT_NO_FATAL_FAILURE(walk.run(step));

    const fs::path copy = walk.scratch() / "window" / "data" / "1EmberleafHearthRecipes.mcpack";
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_EQ(read_all(copy), read_all(fs::path(EMBERLEAF_ASSETS_DIR) / "1EmberleafHearthRecipes.mcpack"));
    const auto imported = files_below(walk.scratch() / "window" / "minecraft");
    EXPECT_FALSE(imported.empty());
    EXPECT_EQ(imported, files_below(walk.scratch() / "console" / "minecraft"));
    EXPECT_EQ(files_below(walk.scratch() / "window" / "gallery"), files_below(walk.scratch() / "console" / "gallery"));
}

// From the main scene to a skin in the gallery, on a clock running twice as
// fast.
TEST(WindowWalk, SavesASkinIntoTheGalleryAsTheConsoleDoes) {
    const desktop_test::Scratch scratch;
    Walk walk(scratch, (fs::path(EMBERLEAF_ASSETS_DIR) / "scenes" / "main.json").string(), 2.0);
    START_WALK(walk);
    const std::vector<Step> steps{
        wait("", "start screen"),
        wait("wait 12", "main menu"),
        tap("Canvas/s2/Skins", "interstitial 5"),
        wait("wait 5", "interstitial 0"),
        panel(hosts::desktop::advert_close_box(), "advert close", "skins"),
        tap("Canvas/s8/Skin4", "skin 4"),
        tap("Canvas/s14/Save", "rewarded 15"),
        wait("wait 15", "rewarded 0"),
        panel(hosts::desktop::advert_close_box(), "advert close", "gallery permission"),
        panel(hosts::desktop::dialog_allow_box(), "", "skin saved"),
        wait("wait 4", "skin 4 again"),
    };
    for (const auto& step : steps) ASSERT_NO_FATAL_FAILURE(walk.run(step));

    const fs::path saved = walk.scratch() / "window" / "gallery" / "Skins Minecraft" / "emberleaf_skin4.png";
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(read_all(saved), read_all(fs::path(EMBERLEAF_ASSETS_DIR) / "emberleaf_skin4.png"));
    EXPECT_EQ(files_below(walk.scratch() / "window" / "gallery"), files_below(walk.scratch() / "console" / "gallery"));
}

// From the Skins screen to the skin pack in Minecraft's skin_packs, along
// the add-on road, on a clock running twice as fast.
TEST(WindowWalk, AddsTheSkinPackToMinecraftAsTheConsoleDoes) {
    const desktop_test::Scratch scratch;
    Walk walk(scratch, (fs::path(EMBERLEAF_ASSETS_DIR) / "scenes" / "main.json").string(), 2.0);
    START_WALK(walk);
    const std::vector<Step> steps{
        wait("", "start screen"),
        wait("wait 12", "main menu"),
        tap("Canvas/s2/Skins", "interstitial 5"),
        wait("wait 5", "interstitial 0"),
        panel(hosts::desktop::advert_close_box(), "advert close", "skins"),
        tap("Canvas/s8/AddToMinecraft", "watch a video"),
        tap("Canvas/s18/Watch", "rewarded 15"),
        wait("wait 15", "rewarded 0"),
        // As after an add-on's video, the first skin's save asks for the
        // gallery while the bar runs.
        panel(hosts::desktop::advert_close_box(), "advert close", "gallery permission"),
        panel(hosts::desktop::dialog_allow_box(), "wait 6", "install button"),
        // The rating prompt covers the page half a second after the import.
        fleeting(tap("Canvas/s9/Install", "skin pack installing")),
        wait("wait 1", "skin pack installed"),
    };
    for (const auto& step : steps) ASSERT_NO_FATAL_FAILURE(walk.run(step));

    const fs::path packs = walk.scratch() / "window" / "minecraft" / "games" / "com.mojang";
    EXPECT_TRUE(fs::is_regular_file(packs / "skin_packs" / "Emberleaf Skins" / "skins.json"));
    EXPECT_FALSE(fs::exists(packs / "behavior_packs"));
    EXPECT_EQ(files_below(walk.scratch() / "window" / "minecraft"), files_below(walk.scratch() / "console" / "minecraft"));
}

// The skin card dragged with the mouse: the model turns with the pointer
// (the window shows what the console's `turn` to the same angle shows),
// holds while the button is held, and once let go goes back to rest over a
// run of frames, ending on the very picture it started from.
TEST(WindowWalk, DraggingTheSkinCardTurnsTheModelAndLetGoItComesBackToRest) {
    const desktop_test::Scratch scratch;
    Walk walk(scratch, (fs::path(EMBERLEAF_ASSETS_DIR) / "scenes" / "main.json").string(), 2.0);
    START_WALK(walk);
    const std::vector<Step> steps{
        wait("", "start screen"),
        wait("wait 12", "main menu"),
        tap("Canvas/s2/Skins", "interstitial 5"),
        wait("wait 5", "interstitial 0"),
        panel(hosts::desktop::advert_close_box(), "advert close", "skins"),
        tap("Canvas/s8/Skin3", "skin 3"),
    };
    for (const auto& step : steps) ASSERT_NO_FATAL_FAILURE(walk.run(step));

    // Degrees for a drag of `pixels` across this window, as the card turns.
    const float units_per_pixel = hosts::desktop::canvas_width / static_cast<float>(width);
    const auto degrees = [&](int pixels) { return static_cast<float>(pixels) * units_per_pixel * runtime::SkinTurn::kDegreesPerUnit; };
    // Three angles along one drag, each read back from the window while
    // the button is held. A handful of pixels may round otherwise than the
    // console's turn to the same angle (the drag adds its moves up in a
    // different order): far fewer than a turn of a degree changes.
    constexpr long long rounding = 200;
    int moved = 0;
    int number = 0;
    for (const int to : {24, 60, -40}) {
        if (moved == 0)
            walk.press_and_move("Canvas/s13/Views/one2", to, 0, 6);
        else
            walk.press_and_move_on(to - moved, 0, 6);
        moved = to;
        walk.console_session().execute("turn " + std::to_string(degrees(moved)));
        ASSERT_NO_FATAL_FAILURE(walk.shows_nearly("skin 3 turned " + std::to_string(++number), rounding));
    }
    const std::size_t frames_before = walk.frame_log().size();
    walk.release();
    walk.console_session().execute("turn 0");
    ASSERT_NO_FATAL_FAILURE(walk.shows_nearly("skin 3 back at rest", 0));
    // On its way back the model was drawn in between, not put back at once.
    EXPECT_GE(walk.frame_log().size(), frames_before + 3) << "frames while it went back to rest";
}

// The same screens driven by the keyboard alone, through the X server's
// keyboard: the ring shows where the focus is (the console draws its ring
// where its own keyboard put it, and the two pictures must agree), Enter
// presses, a scene's prompt keeps the focus to itself, Ctrl+Q ends the app.
TEST(WindowWalk, TheKeyboardAloneDrivesTheScreens) {
    const desktop_test::Scratch scratch;
    Walk walk(scratch, (fs::path(EMBERLEAF_ASSETS_DIR) / "scenes" / "main.json").string(), 2.0);
    START_WALK(walk);
    const std::vector<Step> steps{
        wait("", "start screen"),
        wait("wait 12", "main menu"),
        keys("Tab", "focus on the first add-on"),
        keys("Tab Tab Tab Tab", "focus on Rate"),
        keys("Right Right", "focus on Privacy"),
        keys("shift+Tab", "focus on Share"),
        keys("Left Left", "focus on Rate, the row's start"),
        keys("Return", "rating prompt"),
        keys("Tab Tab Tab", "focus on the third star"),
        keys("Tab Tab Tab", "focus on Not now"),
        keys("space", "main menu after the prompt"),
        keys("Tab Tab Tab Tab", "focus on Skins"),
        keys("Return", "interstitial 5"),
    };
    for (const auto& step : steps) ASSERT_NO_FATAL_FAILURE(walk.run(step));
    EXPECT_EQ(walk.keys_to_window_then_exit("ctrl+q", 20s), 0) << "Ctrl+Q did not end the window";
}

}  // namespace
