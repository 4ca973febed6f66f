// Every text of every screen the build ships against what lies behind it:
// WCAG AA contrast, 4.5:1, or 3:1 for large text. The background is what the
// software renderer draws behind the text's glyphs when the texts are left
// out, averaged; the text's colour is laid over it with its own alpha. The
// window's own panels (banner, full-screen adverts, notices, share sheet,
// permission question) are checked the same way over the main menu.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/support.hpp"
#include "hosts/shared/app_host.hpp"
#include "hosts/desktop/canvas.hpp"
#include "hosts/desktop/focus.hpp"
#include "hosts/desktop/painter.hpp"
#include "hosts/desktop/panels.hpp"
#include "hosts/desktop/view.hpp"
#include "platform/ads_sdk.hpp"
#include "runtime/scene_loader.hpp"
#include "runtime/texts.hpp"

namespace {

namespace fs = std::filesystem;

struct Rgb {
    double r, g, b;
};

double luminance(const Rgb& c) {
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

double contrast(const Rgb& a, const Rgb& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Large text as WCAG counts it (18 pt, or 14 pt bold), in canvas units: a
// phone shows 411 density-independent pixels over the canvas's 1080.
bool large(double size, bool bold) {
    constexpr double units_per_pt = 1080.0 / 411.0 * (4.0 / 3.0);
    return size >= 18.0 * units_per_pt || (bold && size >= 14.0 * units_per_pt);
}

// An icon's mean colour within `r` (where `with` differs from `without`)
// against the mean of what it covers there.
std::optional<double> icon_contrast(const SDL_Surface& with, const SDL_Surface& without, SDL_Rect r) {
    Rgb fore{0, 0, 0};
    Rgb back{0, 0, 0};
    long n = 0;
    for (int y = std::max(0, r.y); y < std::min(without.h, r.y + r.h); ++y) {
        const auto* under = static_cast<const Uint8*>(without.pixels) + y * without.pitch;
        const auto* drawn = static_cast<const Uint8*>(with.pixels) + y * with.pitch;
        for (int x = std::max(0, r.x); x < std::min(without.w, r.x + r.w); ++x) {
            if (std::equal(under + x * 3, under + x * 3 + 3, drawn + x * 3)) continue;
            fore = {fore.r + drawn[x * 3] / 255.0, fore.g + drawn[x * 3 + 1] / 255.0, fore.b + drawn[x * 3 + 2] / 255.0};
            back = {back.r + under[x * 3] / 255.0, back.g + under[x * 3 + 1] / 255.0, back.b + under[x * 3 + 2] / 255.0};
            ++n;
        }
    }
    if (n == 0) return std::nullopt;
    return contrast({fore.r / n, fore.g / n, fore.b / n}, {back.r / n, back.g / n, back.b / n});
}

// The contrast of a colour laid with its alpha over what lies behind it
// within `r`: the pixels of `without` where `with` differs (those its drawing
// changed), averaged. Nothing when it changed none there (nothing is seen).
std::optional<double> contrast_over(const SDL_Surface& with, const SDL_Surface& without, SDL_Rect r,
                                    platform::Color color) {
    const int x0 = std::max(0, r.x);
    const int y0 = std::max(0, r.y);
    const int x1 = std::min(without.w, r.x + r.w);
    const int y1 = std::min(without.h, r.y + r.h);
    Rgb back{0, 0, 0};
    long n = 0;
    for (int y = y0; y < y1; ++y) {
        const auto* row = static_cast<const Uint8*>(without.pixels) + y * without.pitch;
        const auto* drawn = static_cast<const Uint8*>(with.pixels) + y * with.pitch;
        for (int x = x0; x < x1; ++x) {
            if (std::equal(row + x * 3, row + x * 3 + 3, drawn + x * 3)) continue;
            back.r += row[x * 3] / 255.0;
            back.g += row[x * 3 + 1] / 255.0;
            back.b += row[x * 3 + 2] / 255.0;
            ++n;
        }
    }
    if (n == 0) return std::nullopt;
    back = {back.r / n, back.g / n, back.b / n};
    const double a = color.a;
    const Rgb fore{color.r * a + back.r * (1 - a), color.g * a + back.g * (1 - a), color.b * a + back.b * (1 - a)};
    return contrast(fore, back);
}

Uint32 video_without_display() {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    return SDL_INIT_VIDEO;
}

class Contrast : public ::testing::Test {
protected:
    // Checks every visible text of the scene as it stands, or only those
    // below `within` (a prompt over a dimmed screen).
    void check(const std::string& where, const std::string& within = {}) {
        auto& scene = *app->engine().scene();
        struct Text {
            runtime::Node* node;
            platform::Color color;
        };
        std::vector<Text> texts;
        scene.for_each_node([&](runtime::Node& n) {
            if (n.active_in_hierarchy() && n.text && !n.text->text().empty() && n.text->color().a > 0.0F &&
                n.path().starts_with(within))
                texts.push_back({&n, n.text->color()});
        });
        const auto render = [&] {
            painter.begin(target.width(), target.height());
            painter.draw_scene(scene);
            painter.end();
            return target.rgb();
        };
        const auto with_texts = render();
        for (auto& t : texts) t.node->text->set_color({t.color.r, t.color.g, t.color.b, 0.0F});
        const auto pixels = render();
        for (auto& t : texts) t.node->text->set_color(t.color);

        // Icons are graphics that carry meaning: 3:1 against what is around
        // them, as the pixels they change show it (their mean colour, edges
        // and all, against the mean of what they cover).
        std::vector<Text> icons;
        scene.for_each_node([&](runtime::Node& n) {
            if (n.active_in_hierarchy() && n.image && n.image->picture.find("/icon_") != std::string::npos &&
                n.image->color().a > 0.0F && n.path().starts_with(within))
                icons.push_back({&n, n.image->color()});
        });
        for (auto& i : icons) i.node->image->set_color({i.color.r, i.color.g, i.color.b, 0.0F});
        const auto without_icons = render();
        for (auto& i : icons) i.node->image->set_color(i.color);

        const hosts::desktop::Letterbox box(target.width(), target.height());
        for (const auto& t : texts) {
            const SDL_FRect r = box.to_pixels(hosts::desktop::box_of(*t.node));
            const SDL_Rect within_box{static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.w),
                                      static_cast<int>(r.h)};
            const auto ratio = contrast_over(*with_texts, *pixels, within_box, t.color);
            if (!ratio) continue;
            const double needed = large(t.node->text->size, t.node->text->bold) ? 3.0 : 4.5;
            EXPECT_GE(*ratio, needed) << where << ": " << t.node->path() << " \"" << t.node->text->text() << "\" has "
                                      << *ratio << ":1 against its background";
        }
        for (const auto& i : icons) {
            const SDL_FRect r = box.to_pixels(hosts::desktop::box_of(*i.node));
            const auto ratio = icon_contrast(*with_texts, *without_icons,
                                             {static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.w),
                                              static_cast<int>(r.h)});
            if (!ratio) continue;
            EXPECT_GE(*ratio, 3.0) << where << ": the icon " << i.node->path() << " (" << i.node->image->picture
                                   << ") has " << *ratio << ":1 against its background";
        }
    }

    // Every text the window's own panels draw over the scene as it stands
    // (adverts, the share sheet, the permission question, notices), against
    // the panels and scene behind it; but those of `beneath`, which a modal
    // panel dims (not to be read meanwhile). Gives the texts it drew.
    std::set<std::string> check_panels(const std::string& where, const std::set<std::string>& beneath = {}) {
        auto& scene = *app->engine().scene();
        const auto adverts = app->platform().advert_view();
        panels.arrange(&scene, adverts, app->now());
        std::vector<hosts::desktop::Painter::DrawnText> drawn;
        const auto render = [&](bool texts) {
            painter.begin(target.width(), target.height());
            painter.draw_scene(scene);
            painter.set_texts_drawn(texts);
            painter.set_text_check([&](const hosts::desktop::Painter::DrawnText& d) { drawn.push_back(d); });
            panels.draw(painter, adverts, app->now());
            painter.set_text_check({});
            painter.set_texts_drawn(true);
            painter.end();
            return target.rgb();
        };
        const auto with_texts = render(true);
        drawn.clear();
        const auto pixels = render(false);
        EXPECT_FALSE(drawn.empty()) << where << ": the panels drew no text";
        std::set<std::string> texts;
        for (const auto& d : drawn) {
            texts.insert(d.text);
            if (beneath.contains(d.text)) continue;
            SDL_Rect seen = d.lines;
            if (d.clip.w > 0 && d.clip.h > 0 && SDL_IntersectRect(&d.lines, &d.clip, &seen) == SDL_FALSE) continue;
            const auto ratio = contrast_over(*with_texts, *pixels, seen, d.color);
            if (!ratio) continue;
            const double needed = large(d.size, d.bold) ? 3.0 : 4.5;
            EXPECT_GE(*ratio, needed) << where << ": \"" << d.text << "\" has " << *ratio
                                      << ":1 against its background";
        }
        return texts;
    }

    std::unique_ptr<hosts::AppHost> start(const std::string& scene) {
        auto o = scratch.options();
        return std::make_unique<hosts::AppHost>(o, panels, scene);
    }

    desktop_test::Scratch scratch;
    hosts::desktop::SdlLibraries sdl{video_without_display()};
    hosts::desktop::Panels panels;
    void SetUp() override {
        panels.set_clock([this] { return app ? app->now() : runtime::Nanos{0}; });
        panels.set_measure([this](std::string_view text, float size, float width) {
            return painter.text_height(text, size, width);
        });
    }
    hosts::desktop::Offscreen target{540, 960};
    std::unique_ptr<hosts::AppHost> app;
    hosts::local::LocalLog log{nullptr};
    hosts::desktop::Painter painter{target.renderer(), EMBERLEAF_ASSETS_DIR, log};
};

TEST_F(Contrast, EveryTextOfEveryScreenMeetsWcagAa) {
    const fs::path scenes = fs::path(EMBERLEAF_ASSETS_DIR) / "scenes";
    const auto list = runtime::read_build_list((scenes / "build.json").string());
    for (const auto& [index, file] : list.scenes) {
        const std::string path = (fs::path(list.folder) / file).string();
        // The old one first: the app's services are the process's, and an
        // app that goes after the next one came takes them with it.
        app.reset();
        app = start(path);
        auto& scene = *app->engine().scene();
        if (scene.find("Canvas/s1") == nullptr || scene.find("Canvas/s18") == nullptr) {
            check(file);
            continue;
        }
        // The main scene: each screen alone, and the overlays over one.
        const auto only = [&](int slot) {
            for (int s = 1; s <= 18; ++s) scene.find("Canvas/s" + std::to_string(s))->set_active(s == slot);
        };
        for (int slot = 1; slot <= 18; ++slot) {
            only(slot);
            if (auto* install = scene.find("Canvas/s9/Install"); install != nullptr && slot == 9) install->set_active(true);
            check(file + " s" + std::to_string(slot));
        }
        // Over a screen: the toast beside it, the rating prompt over it
        // (whose dimmed screen is not to be read meanwhile).
        for (const auto& [overlay, modal] : {std::pair{"Canvas/Toast", false}, std::pair{"Canvas/RatePanel", true}}) {
            if (auto* node = scene.find(overlay)) {
                only(10);
                node->set_active(true);
                check(file + " " + overlay, modal ? overlay : "");
                node->set_active(false);
            }
        }
        // The window's own panels, over the main menu past the start
        // sequence, where the banner is up.
        panels.set_system(&app->platform().system());
        app->advance(13.0);
        only(2);
        // Notices wait while the rating prompt is open; the menu alone.
        if (auto* rate = scene.find("Canvas/RatePanel")) rate->set_active(false);
        const auto banner = check_panels(file + " with the banner");
        auto& system = app->platform().system();
        panels.show_notice(system.text("import_started"));
        panels.show_notice(runtime::fill(system.text("import_done"), {{"name", "Emberforge Tools"}}));
        panels.url_opened("https://vorkelmods.example/emberleaf/privacy-policy.html");
        check_panels(file + " with notices");
        EXPECT_EQ(panels.notices_shown(app->now()).size(), 3U) << "the notices were not shown";
        app->advance(5.0);
        auto& manager = app->platform().ads().build_manager().initialize();
        for (const auto kind : {platform::AdKind::Interstitial, platform::AdKind::Rewarded}) {
            const std::string name = kind == platform::AdKind::Rewarded ? "a rewarded advert" : "an interstitial";
            manager.load(kind);
            app->advance(5.0);
            manager.show(kind);
            app->settle();
            check_panels(file + " " + name + ", counting down");
            app->advance(30.0);
            check_panels(file + " " + name + ", at its end");
            app->platform().close();
            app->settle();
        }
        panels.show_share_sheet("market://details?id=com.vorkelmods.emberleaf", "Share");
        check_panels(file + " the share sheet", banner);
        panels.close_share_sheet();
        panels.set_asking(true);
        check_panels(file + " the permission question", banner);
        panels.set_asking(false);
        panels.set_system(nullptr);
    }
}

// The keyboard's focus ring on every button Tab reaches, on every screen and
// over the rating prompt: of its two bands, one at least stands out from
// what it covers by 3:1, as WCAG asks of a control's focus indicator.
TEST_F(Contrast, TheFocusRingStandsOutWhereverItIs) {
    const fs::path scenes = fs::path(EMBERLEAF_ASSETS_DIR) / "scenes";
    const auto list = runtime::read_build_list((scenes / "build.json").string());
    const auto rgb_of = [](platform::Color c) { return Rgb{c.r, c.g, c.b}; };
    const Rgb outer = rgb_of(hosts::desktop::focus_ring_outer);
    const Rgb inner = rgb_of(hosts::desktop::focus_ring_inner);
    const auto distance = [](const Rgb& a, const Rgb& b) {
        return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
    };
    int rings = 0;
    const auto check_rings = [&](const std::string& where) {
        auto& scene = *app->engine().scene();
        const auto render = [&](const std::optional<hosts::desktop::Box>& ring) {
            painter.begin(target.width(), target.height());
            painter.draw_scene(scene);
            if (ring) hosts::desktop::draw_focus_ring(painter, *ring);
            painter.end();
            return target.rgb();
        };
        const auto without = render(std::nullopt);
        for (const auto& t : hosts::desktop::keyboard_targets(&scene, panels, app->platform().advert_view(), false)) {
            const auto with = render(t.box);
            Rgb under[2] = {{0, 0, 0}, {0, 0, 0}};
            long n[2] = {0, 0};
            for (int y = 0; y < with->h; ++y) {
                const auto* a = static_cast<const Uint8*>(with->pixels) + y * with->pitch;
                const auto* b = static_cast<const Uint8*>(without->pixels) + y * without->pitch;
                for (int x = 0; x < with->w; ++x) {
                    if (std::equal(a + x * 3, a + x * 3 + 3, b + x * 3)) continue;
                    const Rgb drawn{a[x * 3] / 255.0, a[x * 3 + 1] / 255.0, a[x * 3 + 2] / 255.0};
                    const int band = distance(drawn, outer) <= distance(drawn, inner) ? 0 : 1;
                    under[band] = {under[band].r + b[x * 3] / 255.0, under[band].g + b[x * 3 + 1] / 255.0,
                                   under[band].b + b[x * 3 + 2] / 255.0};
                    ++n[band];
                }
            }
            const std::string name = app->engine().find(t.button) ? app->engine().find(t.button)->path() : "?";
            ASSERT_GT(n[0] + n[1], 0) << where << ": no ring seen around " << name;
            double best = 0;
            for (int band = 0; band < 2; ++band) {
                if (n[band] == 0) continue;
                const Rgb mean{under[band].r / n[band], under[band].g / n[band], under[band].b / n[band]};
                best = std::max(best, contrast(band == 0 ? outer : inner, mean));
            }
            EXPECT_GE(best, 3.0) << where << ": the ring around " << name << " stands out by only " << best << ":1";
            ++rings;
        }
    };
    for (const auto& [index, file] : list.scenes) {
        app.reset();
        app = start((fs::path(list.folder) / file).string());
        auto& scene = *app->engine().scene();
        if (scene.find("Canvas/s1") == nullptr || scene.find("Canvas/s18") == nullptr) {
            check_rings(file);
            continue;
        }
        const auto only = [&](int slot) {
            for (int s = 1; s <= 18; ++s) scene.find("Canvas/s" + std::to_string(s))->set_active(s == slot);
        };
        for (int slot = 1; slot <= 18; ++slot) {
            only(slot);
            if (auto* install = scene.find("Canvas/s9/Install"); install != nullptr && slot == 9) install->set_active(true);
            check_rings(file + " s" + std::to_string(slot));
        }
        if (auto* rate = scene.find("Canvas/RatePanel")) {
            only(10);
            rate->set_active(true);
            check_rings(file + " the rating prompt");
            rate->set_active(false);
        }
    }
    EXPECT_GT(rings, 20) << "too few rings were looked at for the screens to have been walked";
}

}  // namespace
