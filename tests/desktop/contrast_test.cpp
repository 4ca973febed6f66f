// Every text of every screen the build ships against what lies behind it:
// WCAG AA contrast, 4.5:1, or 3:1 for large text. The background is what the
// software renderer draws behind the text's glyphs when the texts are left
// out, averaged; the text's colour is laid over it with its own alpha.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/support.hpp"
#include "hosts/console/app_host.hpp"
#include "hosts/desktop/canvas.hpp"
#include "hosts/desktop/painter.hpp"
#include "hosts/desktop/panels.hpp"
#include "hosts/desktop/view.hpp"
#include "runtime/scene_loader.hpp"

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
bool large(const runtime::TextElement& t) {
    constexpr double units_per_pt = 1080.0 / 411.0 * (4.0 / 3.0);
    return t.size >= 18.0 * units_per_pt || (t.bold && t.size >= 14.0 * units_per_pt);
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

        const hosts::desktop::Letterbox box(target.width(), target.height());
        for (const auto& t : texts) {
            const SDL_FRect r = box.to_pixels(hosts::desktop::box_of(*t.node));
            const int x0 = std::max(0, static_cast<int>(r.x));
            const int y0 = std::max(0, static_cast<int>(r.y));
            const int x1 = std::min(pixels->w, static_cast<int>(r.x + r.w));
            const int y1 = std::min(pixels->h, static_cast<int>(r.y + r.h));
            // Behind the glyphs: where drawing the texts changed the picture.
            Rgb back{0, 0, 0};
            long n = 0;
            for (int y = y0; y < y1; ++y) {
                const auto* row = static_cast<const Uint8*>(pixels->pixels) + y * pixels->pitch;
                const auto* glyphs = static_cast<const Uint8*>(with_texts->pixels) + y * with_texts->pitch;
                for (int x = x0; x < x1; ++x) {
                    if (std::equal(row + x * 3, row + x * 3 + 3, glyphs + x * 3)) continue;
                    back.r += row[x * 3] / 255.0;
                    back.g += row[x * 3 + 1] / 255.0;
                    back.b += row[x * 3 + 2] / 255.0;
                    ++n;
                }
            }
            if (n == 0) continue;  // nothing of it is seen
            back = {back.r / n, back.g / n, back.b / n};
            const double a = t.color.a;
            const Rgb fore{t.color.r * a + back.r * (1 - a), t.color.g * a + back.g * (1 - a),
                           t.color.b * a + back.b * (1 - a)};
            const double ratio = contrast(fore, back);
            const double needed = large(*t.node->text) ? 3.0 : 4.5;
            EXPECT_GE(ratio, needed) << where << ": " << t.node->path() << " \"" << t.node->text->text() << "\" has "
                                     << ratio << ":1 against its background";
        }
    }

    std::unique_ptr<hosts::AppHost> start(const std::string& scene) {
        auto o = scratch.options();
        return std::make_unique<hosts::AppHost>(o, panels, scene);
    }

    desktop_test::Scratch scratch;
    hosts::desktop::SdlLibraries sdl{video_without_display()};
    hosts::desktop::Panels panels;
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
    }
}

}  // namespace
