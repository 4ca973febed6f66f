#pragma once
// What the desktop draws over the app besides its scene: the simulated SDK's
// adverts (the banner, full-screen interstitial and rewarded adverts with
// their countdown and close control), the share sheet, the gallery permission
// dialog and short notices. Also the platform's HostUi for the desktop.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hosts/desktop/canvas.hpp"
#include "hosts/desktop/painter.hpp"
#include "hosts/local/host_ui.hpp"
#include "hosts/local/local_system.hpp"
#include "hosts/local/simulated_ads.hpp"
#include "runtime/engine.hpp"

namespace hosts::desktop {

// What a press at a point of the canvas means to the panels.
enum class Control {
    None,     // nothing of the panels there: the scene's
    Blocked,  // a panel covers the scene there
    BannerClick,
    AdvertClick,
    AdvertClose,
    ShareClose,
    Allow,
    Deny,
};

// Everything the panels draw depends on, to tell whether a frame must be
// drawn again.
struct PanelsLook {
    std::uint64_t revision = 0;
    bool banner = false;
    std::optional<platform::AdKind> showing;
    int countdown = 0;  // whole seconds left, rounded up
    bool can_close = false;
    bool completed = false;
    std::size_t notices = 0;
    friend bool operator==(const PanelsLook&, const PanelsLook&) = default;
};

class Panels final : public local::HostUi {
public:
    // How long a notice stays.
    static constexpr runtime::Nanos notice_time{std::chrono::seconds(3)};

    // HostUi
    platform::GalleryPermission ask_gallery_permission() override;
    void show_share_sheet(const std::string& text, const std::string& title) override;
    void show_notice(const std::string& text) override;
    void url_opened(const std::string& url) override;

    // Who answers the permission dialog (the window's modal loop). Without
    // one, as for screenshots, nobody can answer and the answer is Denied.
    void set_permission_asker(std::function<platform::GalleryPermission()> ask) { ask_ = std::move(ask); }
    // The host's clock, for how long notices stay.
    void set_clock(std::function<runtime::Nanos()> clock) { clock_ = std::move(clock); }
    // Where the panels' own words come from, in the user's language; without
    // it every text shows its key.
    void set_system(local::LocalSystem* system) { system_ = system; }
    // How high a text comes out (text, size, wrap width; canvas units), so
    // that a notice is as high as its words; without it every notice has
    // room for three lines.
    using Measure = std::function<float(std::string_view, float, float)>;
    void set_measure(Measure measure) { measure_ = std::move(measure); }
    void set_asking(bool asking);
    bool asking() const { return asking_; }
    bool share_sheet_open() const { return share_.has_value(); }
    void close_share_sheet();

    // Finds notices their place before a picture is drawn: each in the first
    // band from the top that covers none of the scene's visible controls
    // (buttons, what takes drags) nor the banner. A notice that has no room,
    // or arrives while something modal is open (an advert on the whole
    // screen, the share sheet, the permission question, a scene's own
    // prompt over its screen), waits; its time starts once it is shown.
    void arrange(const runtime::Scene* scene, const local::AdvertView& adverts, runtime::Nanos now);
    void draw(Painter& painter, const local::AdvertView& adverts, runtime::Nanos now) const;
    // Where the notices on show at `now` lie.
    std::vector<Box> notices_shown(runtime::Nanos now) const;
    // The words of the notices on show or waiting, oldest first.
    std::vector<std::string> notice_texts() const;
    Control control_at(platform::Vector2 p, const local::AdvertView& adverts) const;
    PanelsLook look(const local::AdvertView& adverts, runtime::Nanos now) const;
    // When the look next changes with time alone (a notice leaving, an
    // advert's countdown ticking), if ever.
    std::optional<runtime::Nanos> next_change(const local::AdvertView& adverts, runtime::Nanos now) const;

private:
    struct Share {
        std::string text;
        std::string title;
        bool copied = false;
    };
    struct Notice {
        std::string text;
        std::optional<runtime::Nanos> until;  // unset: not shown yet
        Box box{};
        float height = 0.0F;  // 0: not measured yet
    };
    bool shown(const Notice& n, runtime::Nanos now) const { return !modal_ && n.until && *n.until > now; }

    runtime::Nanos now() const { return clock_ ? clock_() : runtime::Nanos{0}; }
    std::string text(std::string_view key) const { return system_ ? system_->text(key) : std::string(key); }
    void draw_banner(Painter& painter, const local::AdvertView& adverts) const;
    void draw_full_screen(Painter& painter, const local::AdvertView& adverts) const;
    void draw_share(Painter& painter) const;
    void draw_dialog(Painter& painter) const;
    void draw_notices(Painter& painter, runtime::Nanos now) const;

    std::function<platform::GalleryPermission()> ask_;
    std::function<runtime::Nanos()> clock_;
    Measure measure_;
    local::LocalSystem* system_ = nullptr;
    std::optional<Share> share_;
    std::deque<Notice> notices_;
    bool modal_ = false;  // as of the last arrange()
    // The screen the notices on show were told on.
    const runtime::Scene* screen_scene_ = nullptr;
    std::vector<runtime::Handle> screen_;
    platform::Color backdrop_{0, 0, 0, 0};  // a scene's modal's, for the banner
    bool asking_ = false;
    std::uint64_t revision_ = 0;
};

// Where the panels' parts lie on the canvas.
Box banner_box(const local::AdvertView& adverts);
Box advert_close_box();
Box advert_click_box();
Box share_panel_box();
Box share_close_box();
Box dialog_box();
Box dialog_deny_box();
Box dialog_allow_box();
// Notices' words: their size, and the width they wrap to inside a notice.
inline constexpr float notice_text_size = 36.0F;
inline constexpr float notice_text_width = 900.0F;
// The height of a notice whose wrapped words take `text_height`: never
// taller than the canvas leaves room for.
float notice_height_for(float text_height);
// Where notices of these heights would go, top down, avoiding `obstacles`;
// fewer when not all find room.
std::vector<Box> notice_boxes(const std::vector<float>& heights, const std::vector<Box>& obstacles);

}  // namespace hosts::desktop
