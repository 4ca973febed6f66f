#include "hosts/desktop/panels.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "runtime/texts.hpp"

namespace hosts::desktop {

namespace {

using runtime::TextAlign;

constexpr platform::Color rgb(unsigned hex, float alpha = 1.0F) {
    return {static_cast<float>((hex >> 16) & 0xFF) / 255.0F, static_cast<float>((hex >> 8) & 0xFF) / 255.0F,
            static_cast<float>(hex & 0xFF) / 255.0F, alpha};
}

constexpr platform::Color white = rgb(0xFFFFFF);
constexpr platform::Color ink = rgb(0x202124);
constexpr platform::Color grey_ink = rgb(0x5F6368);
constexpr platform::Color accent = rgb(0x1A73E8);
constexpr platform::Color backdrop = rgb(0x000000, 0.55F);
constexpr platform::Color test_badge = rgb(0xFBBC04);
// The app's own colours, as its scenes use them.
constexpr platform::Color app_red = rgb(0x9E0808);
constexpr platform::Color salmon = rgb(0xEB7760);
constexpr platform::Color brown_ink = rgb(0x3A1208);
constexpr platform::Color share_paper = rgb(0xFFF1E8);

constexpr float notice_padding = 20.0F;  // above and below a notice's words

// A shared text's first address (up to the next space) apart from the rest.
std::pair<std::string, std::string> split_link(const std::string& text) {
    const auto scheme = text.find("://");
    if (scheme == std::string::npos) return {text, {}};
    auto start = text.rfind(' ', scheme);
    start = start == std::string::npos ? 0 : start + 1;
    auto end = text.find(' ', scheme);
    if (end == std::string::npos) end = text.size();
    std::string message = text.substr(0, start) + (end < text.size() ? text.substr(end + 1) : std::string());
    while (!message.empty() && (message.back() == ' ' || message.back() == ':')) message.pop_back();
    return {message, text.substr(start, end - start)};
}

// A phone 1080 pixels wide shows 411 density-independent pixels.
constexpr float canvas_per_dp = canvas_width / 411.0F;

int whole_seconds_left(const local::AdvertView& adverts) { return adverts.countdown; }

}  // namespace

// ---- layout -----------------------------------------------------------------

Box banner_box(const local::AdvertView& adverts) {
    const float w = static_cast<float>(adverts.banner_width) * canvas_per_dp;
    const float h = static_cast<float>(adverts.banner_height) * canvas_per_dp;
    const float y = adverts.banner_position == platform::BannerPosition::TopCenter ? canvas_height / 2 - h / 2
                                                                                   : -canvas_height / 2 + h / 2;
    return {0.0F, y, w, h};
}

Box advert_close_box() { return {440.0F, 840.0F, 140.0F, 140.0F}; }
Box advert_click_box() { return {0.0F, 0.0F, 860.0F, 600.0F}; }
Box share_panel_box() { return {0.0F, -canvas_height / 2 + 400.0F, canvas_width, 800.0F}; }
Box share_close_box() { return {0.0F, share_panel_box().bottom() + 110.0F, 400.0F, 120.0F}; }
Box dialog_box() { return {0.0F, 0.0F, 900.0F, 560.0F}; }
Box dialog_deny_box() { return {-200.0F, -170.0F, 320.0F, 120.0F}; }
Box dialog_allow_box() { return {200.0F, -170.0F, 320.0F, 120.0F}; }

// ---- HostUi -----------------------------------------------------------------

platform::GalleryPermission Panels::ask_gallery_permission() {
    if (!ask_) return platform::GalleryPermission::Denied;
    set_asking(true);
    const auto answer = ask_();
    set_asking(false);
    return answer;
}

void Panels::show_share_sheet(const std::string& text, const std::string& title) {
    share_ = Share{text, title, SDL_SetClipboardText(text.c_str()) == 0};
    ++revision_;
}

void Panels::show_notice(const std::string& text) {
    notices_.push_back({text, std::nullopt});
    // The oldest goes first when they pile up: the newest tells the outcome.
    while (notices_.size() > 3) notices_.pop_front();
    ++revision_;
}

std::vector<std::string> Panels::notice_texts() const {
    std::vector<std::string> texts;
    for (const auto& n : notices_) texts.push_back(n.text);
    return texts;
}

void Panels::url_opened(const std::string& url) { show_notice(runtime::fill(text("link_opened"), {{"url", url}})); }

void Panels::set_asking(bool asking) {
    if (asking_ == asking) return;
    asking_ = asking;
    ++revision_;
}

void Panels::close_share_sheet() {
    if (!share_) return;
    share_.reset();
    ++revision_;
}

// ---- state ------------------------------------------------------------------

PanelsLook Panels::look(const local::AdvertView& adverts, runtime::Nanos now) const {
    PanelsLook l;
    l.revision = revision_;
    l.banner = adverts.banner_visible;
    l.showing = adverts.showing;
    if (adverts.showing) {
        l.countdown = whole_seconds_left(adverts);
        l.can_close = adverts.can_close;
        l.completed = adverts.completed;
    }
    l.notices = static_cast<std::size_t>(
        std::count_if(notices_.begin(), notices_.end(), [&](const Notice& n) { return shown(n, now); }));
    return l;
}

std::optional<runtime::Nanos> Panels::next_change(const local::AdvertView& adverts, runtime::Nanos now) const {
    std::optional<runtime::Nanos> next;
    const auto consider = [&next](runtime::Nanos t) {
        if (!next || t < *next) next = t;
    };
    for (const auto& n : notices_)
        if (n.until && *n.until > now) consider(*n.until);
    // NOTE: The advert's own time, not `now` plus what is left: the view
    // describes the SDK's clock as of its last update, which may be behind.
    if (adverts.showing && adverts.next_tick) consider(*adverts.next_tick);
    return next;
}

Control Panels::control_at(platform::Vector2 p, const local::AdvertView& adverts) const {
    if (asking_) {
        if (dialog_allow_box().contains(p)) return Control::Allow;
        if (dialog_deny_box().contains(p)) return Control::Deny;
        return Control::Blocked;
    }
    if (share_) {
        if (share_close_box().contains(p) || !share_panel_box().contains(p)) return Control::ShareClose;
        return Control::Blocked;
    }
    if (adverts.showing) {
        if (adverts.can_close && advert_close_box().contains(p)) return Control::AdvertClose;
        if (advert_click_box().contains(p)) return Control::AdvertClick;
        return Control::Blocked;
    }
    if (adverts.banner_visible && banner_box(adverts).contains(p)) return Control::BannerClick;
    return Control::None;
}

// ---- drawing ----------------------------------------------------------------

void Panels::draw(Painter& painter, const local::AdvertView& adverts, runtime::Nanos now) const {
    if (adverts.showing)
        draw_full_screen(painter, adverts);
    else if (adverts.banner_visible) {
        draw_banner(painter, adverts);
        painter.fill(banner_box(adverts), backdrop_);
    }
    if (share_) draw_share(painter);
    draw_notices(painter, now);
    if (asking_) draw_dialog(painter);
}

void Panels::draw_banner(Painter& painter, const local::AdvertView& adverts) const {
    const Box b = banner_box(adverts);
    painter.fill(b, rgb(0xF1F3F4));
    painter.frame_box(b, rgb(0xDADCE0), 4.0F);
    // Room for the badge's word in every language ("Ad", "Реклама"); the
    // label sits below the badge's line, so it may take the whole width, and
    // the size stays in one piece (no-break spaces around the "×").
    const Box badge{b.left() + 95.0F, b.top() - 30.0F, 150.0F, 44.0F};
    painter.fill(badge, test_badge);
    painter.text(badge, text("ad_badge"), 28.0F, ink, TextAlign::Center, true);
    const std::string label = text(adverts.test_mode ? "test_advert" : "advert") + " · " +
                              std::to_string(adverts.banner_width) + "\u00A0×\u00A0" +
                              std::to_string(adverts.banner_height);
    painter.text({b.x, b.top() - 80.0F, b.width - 40.0F, 50.0F}, label, 36.0F, ink);
}

void Panels::draw_full_screen(Painter& painter, const local::AdvertView& adverts) const {
    const bool rewarded = adverts.showing == platform::AdKind::Rewarded;
    painter.fill(whole_canvas, rgb(0x202124));
    if (adverts.test_mode)
        painter.text({-290.0F, 840.0F, 440.0F, 100.0F}, text("test_mode"), 40.0F, test_badge, TextAlign::Left, true);
    painter.text({0.0F, 480.0F, 960.0F, 140.0F}, text(rewarded ? "rewarded_video" : "interstitial_advert"), 72.0F, white,
                 TextAlign::Center, true);

    const Box click = advert_click_box();
    painter.fill(click, rgb(0x3C4043));
    painter.frame_box(click, rgb(0x5F6368), 6.0F);
    painter.text(click, text("learn_more"), 60.0F, white, TextAlign::Center, true);

    const Box close = advert_close_box();
    if (adverts.can_close) {
        painter.fill(close, rgb(0x3C4043));
        painter.text(close, "×", 96.0F, white);
    } else {
        painter.frame_box(close, rgb(0x9AA0A6), 6.0F);
        painter.text(close, std::to_string(whole_seconds_left(adverts)), 60.0F, white);
    }

    std::string status;
    platform::Color color = white;
    if (rewarded && adverts.completed) {
        status = text("reward_earned");
        color = rgb(0x81C995);
    } else if (rewarded && adverts.countdown > 0) {
        status = runtime::fill(text("reward_in"), {{"seconds", std::to_string(whole_seconds_left(adverts))}});
    } else if (!adverts.can_close) {
        status = runtime::fill(text("can_close_in"), {{"seconds", std::to_string(whole_seconds_left(adverts))}});
    }
    painter.text({0.0F, -460.0F, 960.0F, 120.0F}, status, 52.0F, color);
}

void Panels::draw_share(Painter& painter) const {
    // The app's own look: its warm panel, its red, its salmon button.
    painter.fill(whole_canvas, backdrop);
    const Box panel = share_panel_box();
    painter.fill(panel, share_paper);
    painter.fill({panel.x, panel.top() - 8.0F, panel.width, 16.0F}, app_red);
    painter.text({0.0F, panel.top() - 90.0F, 960.0F, 100.0F},
                 share_->title.empty() ? text("icon_share") : share_->title, 52.0F, app_red, TextAlign::Left, true);
    // The message, and the address it carries on a line of its own, so that
    // it can be read (and copied by eye) whole.
    const auto [message, link] = split_link(share_->text);
    const Box first{0.0F, panel.y + 110.0F, 960.0F, 260.0F};
    if (!message.empty()) painter.text(first, message, 42.0F, brown_ink, TextAlign::TopLeft);
    if (!link.empty()) {
        const Box below{0.0F, panel.y - 60.0F, 960.0F, 120.0F};
        painter.text(message.empty() ? first : below, link, 40.0F, app_red, TextAlign::TopLeft, true);
    }
    painter.text({0.0F, panel.bottom() + 240.0F, 960.0F, 80.0F},
                 text(share_->copied ? "copied" : "clipboard_failed"), 38.0F, brown_ink, TextAlign::Left);
    painter.fill(share_close_box(), salmon);
    painter.text(share_close_box(), text("close"), 46.0F, brown_ink, TextAlign::Center, true);
}

void Panels::draw_dialog(Painter& painter) const {
    painter.fill(whole_canvas, backdrop);
    painter.fill(dialog_box(), white);
    painter.text({0.0F, 80.0F, 800.0F, 300.0F}, text("gallery_permission"), 46.0F,
                 ink);
    painter.frame_box(dialog_deny_box(), accent, 5.0F);
    painter.text(dialog_deny_box(), text("deny"), 46.0F, accent, TextAlign::Center, true);
    painter.fill(dialog_allow_box(), accent);
    painter.text(dialog_allow_box(), text("allow"), 46.0F, white, TextAlign::Center, true);
}

std::vector<Box> Panels::notices_shown(runtime::Nanos now) const {
    std::vector<Box> out;
    for (const auto& n : notices_)
        if (shown(n, now)) out.push_back(n.box);
    return out;
}

void Panels::draw_notices(Painter& painter, runtime::Nanos now) const {
    for (const auto& n : notices_) {
        if (!shown(n, now)) continue;
        painter.fill(n.box, rgb(0x323232, 0.95F));
        painter.text({n.box.x, n.box.y, notice_text_width, n.box.height - 2 * notice_padding}, n.text,
                     notice_text_size, white);
    }
}

// ---- where notices go ---------------------------------------------------------

namespace {

constexpr float notice_width = 960.0F;
constexpr float notice_gap = 20.0F;

bool overlap(const Box& a, const Box& b) {
    return a.left() < b.right() && b.left() < a.right() && a.bottom() < b.top() && b.bottom() < a.top();
}

bool covers_canvas(const Box& b) {
    return b.left() <= whole_canvas.left() && b.right() >= whole_canvas.right() && b.bottom() <= whole_canvas.bottom() &&
           b.top() >= whole_canvas.top();
}

// What a notice must not cover: every visible button and object taking
// drags, and every heading (a title, an add-on's name); and what it should
// not cover where there is room: the screen's other words and pictures.
// And whether a scene's own modal is open: a second object over the whole
// canvas that catches the pointer, drawn over the screen below it.
constexpr float heading_size = 56.0F;

struct SceneControls {
    std::vector<Box> boxes;
    std::vector<Box> headings;
    std::vector<Box> content;
    // The screen under the notices: the scene and its visible top-level
    // objects, a modal left out (it covers the screen, it does not replace it).
    std::vector<runtime::Handle> screen;
    bool modal = false;
    platform::Color backdrop{0, 0, 0, 0};  // the modal's, over the whole canvas
};

SceneControls scene_controls(const runtime::Scene& scene) {
    SceneControls out;
    int full_screen_layers = 0;
    scene.for_each_node([&](runtime::Node& n) {
        if (!n.active_in_hierarchy()) return;
        const Box b = box_of(n);
        const bool words = n.text && !n.text->text().empty();
        if (n.button || n.receives_drags)
            out.boxes.push_back(b);
        else if (words && n.text->size >= heading_size)
            out.headings.push_back(b);
        else if (words || (n.image && !n.image->picture.empty() && !covers_canvas(b)))
            out.content.push_back(b);
        if (n.parent() != nullptr && n.parent()->parent() == nullptr && !n.modal) out.screen.push_back(n.handle());
        if ((n.image || n.button) && covers_canvas(b) && n.parent() != nullptr && n.parent()->parent() == nullptr) {
            ++full_screen_layers;
            if (n.image && n.image->picture.empty()) out.backdrop = n.image->color();
        }
    });
    out.modal = full_screen_layers >= 2;
    if (!out.modal) out.backdrop = {0, 0, 0, 0};
    return out;
}

}  // namespace

float notice_height_for(float text_height) {
    return std::min(std::ceil(text_height) + 2 * notice_padding, whole_canvas.height - 2 * notice_gap);
}

std::vector<Box> notice_boxes(const std::vector<float>& heights, const std::vector<Box>& obstacles) {
    std::vector<Box> placed;
    float top = whole_canvas.top() - notice_gap;  // of the next notice
    while (placed.size() < heights.size() && top - heights[placed.size()] >= whole_canvas.bottom() + notice_gap) {
        const float notice_height = heights[placed.size()];
        const Box b{0.0F, top - notice_height / 2, notice_width, notice_height};
        // A gap above and below, from controls and from other notices alike.
        const Box room{b.x, b.y, b.width, b.height + 2 * notice_gap};
        // Lower than here, the first place free of everything in the way is
        // no higher than a gap below the lowest of it. Going straight there,
        // not in fixed steps, a notice that comes a frame later lands exactly
        // where it would have had it come with the others, whatever the
        // heights of the notices above it.
        std::optional<float> below;
        const auto in_the_way = [&](const Box& o) {
            if (overlap(room, o)) below = std::min(below.value_or(o.bottom()), o.bottom());
        };
        std::for_each(obstacles.begin(), obstacles.end(), in_the_way);
        std::for_each(placed.begin(), placed.end(), in_the_way);
        if (!below) {
            placed.push_back(b);
            top -= notice_height + notice_gap;
        } else {
            // Never the same place twice, however the sums round.
            top = std::min(*below - notice_gap, std::nextafter(top, whole_canvas.bottom()));
        }
    }
    return placed;
}

void Panels::arrange(const runtime::Scene* scene, const local::AdvertView& adverts, runtime::Nanos now) {
    const auto before = notices_.size();
    std::erase_if(notices_, [now](const Notice& n) { return n.until && *n.until <= now; });
    bool changed = notices_.size() != before;

    SceneControls controls = scene != nullptr ? scene_controls(*scene) : SceneControls{};
    // A notice told on one screen is not carried onto the next; those still
    // waiting are the news of what comes (an import's outcome on the page it
    // opens).
    if (scene != screen_scene_ || controls.screen != screen_) {
        const auto shown_before = notices_.size();
        std::erase_if(notices_, [](const Notice& n) { return n.until.has_value(); });
        changed = changed || notices_.size() != shown_before;
        screen_scene_ = scene;
        screen_ = controls.screen;
    }
    const bool modal = asking_ || share_ || adverts.showing || controls.modal;
    if (!(controls.backdrop == backdrop_)) {
        backdrop_ = controls.backdrop;
        changed = true;
    }
    if (modal != modal_) {
        modal_ = modal;
        changed = true;
        // Those on show wait behind it and come back, for their whole time,
        // once it has gone.
        if (modal)
            for (auto& n : notices_) n.until.reset();
    }
    if (!modal && !notices_.empty()) {
        if (adverts.banner_visible) controls.boxes.push_back(banner_box(adverts));
        // Those already shown keep their place; the rest take what is left.
        std::vector<Box> taken = controls.boxes;
        std::vector<float> heights;
        for (auto& n : notices_) {
            if (n.until) {
                taken.push_back(n.box);
                continue;
            }
            if (n.height == 0.0F) {
                const float three_lines = 3 * line_spacing * notice_text_size;
                n.height = notice_height_for(
                    measure_ ? measure_(n.text, notice_text_size, notice_text_width) : three_lines);
            }
            heights.push_back(n.height);
        }
        // Clear of the screen's words and pictures where there is room for
        // all; where there is not, clear of its headings; never over a
        // control.
        std::vector<Box> clear_of_headings = taken;
        clear_of_headings.insert(clear_of_headings.end(), controls.headings.begin(), controls.headings.end());
        std::vector<Box> clear_of_all = clear_of_headings;
        clear_of_all.insert(clear_of_all.end(), controls.content.begin(), controls.content.end());
        auto boxes = notice_boxes(heights, clear_of_all);
        if (boxes.size() < heights.size()) boxes = notice_boxes(heights, clear_of_headings);
        if (boxes.size() < heights.size()) boxes = notice_boxes(heights, taken);
        std::size_t next = 0;
        for (auto& n : notices_) {
            if (n.until || next == boxes.size()) continue;
            n.box = boxes[next++];
            n.until = now + notice_time;
            changed = true;
        }
    }
    if (changed) ++revision_;
}

}  // namespace hosts::desktop
