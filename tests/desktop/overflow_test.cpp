// Every text of every screen, in every language, drawn as the window draws
// it (the system's fonts, off screen, at the full 1080 x 1920 canvas and at
// the window sizes people use, where the fonts' pixel sizes round
// differently): none may reach past its box, be cut by what clips it, run onto
// more lines than its box holds, or use a character the fonts have no glyph
// for; a button's label stays on one line when its button has no room for
// more.
//
// The screens are reached the way the app reaches them: the main scene's
// eighteen slots shown one by one for each add-on, the toast and the rating
// prompt, every other scene before and after its bar has run, and the
// window's own panels (banner, full-screen adverts, share sheet, permission
// dialog, notices).

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/SelectMod.hpp"
#include "catalogue/vorkelmodsstudioemberleaf.hpp"
#include "desktop/support.hpp"
#include "hosts/shared/app_host.hpp"
#include "hosts/desktop/canvas.hpp"
#include "hosts/desktop/panels.hpp"
#include "hosts/desktop/text_layout.hpp"
#include "hosts/desktop/view.hpp"
#include "platform/ads_sdk.hpp"
#include "runtime/scene_loader.hpp"
#include "runtime/scene_templates.hpp"
#include "runtime/texts.hpp"
#include "support/assets_folder.hpp"

namespace {

namespace fs = std::filesystem;
using hosts::desktop::Painter;

const fs::path assets = support::assets_folder();

std::string describe(const SDL_Rect& r) {
    return std::to_string(r.w) + "x" + std::to_string(r.h) + " at " + std::to_string(r.x) + "," + std::to_string(r.y);
}

// What is wrong with one drawn text, or nothing.
std::string fault_of(const Painter::DrawnText& d) {
    std::ostringstream out;
    // A pixel either way is rounding, not a fault.
    if (d.widest > d.wrap + 1)
        out << "a line is " << d.widest << " px wide in a box " << d.wrap << " px wide; ";
    if (d.lines.h > d.box.h + 1)
        out << "its lines take " << d.lines.h << " px in a box " << d.box.h << " px high; ";
    SDL_Rect seen{};
    if (SDL_IntersectRect(&d.lines, &d.clip, &seen) == SDL_FALSE || seen.w < d.lines.w - 1 || seen.h < d.lines.h - 1)
        out << "its lines (" << describe(d.lines) << ") are cut by the clip (" << describe(d.clip) << "); ";
    if (!d.missing.empty()) out << "no font has a glyph for \"" << hosts::desktop::encode_utf8(d.missing) << "\"; ";
    return out.str();
}

// Every "key" of a text element in the shipped scenes, as the loader builds
// them (a template's keys as its uses make them).
std::set<std::string> scene_keys() {
    std::set<std::string> keys;
    std::function<void(const nlohmann::json&)> visit = [&](const nlohmann::json& node) {
        if (auto t = node.find("text"); t != node.end() && t->contains("key")) keys.insert(t->at("key"));
        if (auto c = node.find("children"); c != node.end())
            for (const auto& child : *c) visit(child);
    };
    const auto scenes = assets / "scenes";
    for (const auto& [index, file] : runtime::read_build_list((scenes / "build.json").string()).scenes) {
        // Held: a range over a part of the temporary would outlive it.
        const auto scene = runtime::read_scene_document((scenes / file).string());
        for (const auto& root : scene.at("roots")) visit(root);
    }
    return keys;
}

// What an install tells on its notice, and what the main scene's toast
// tells of a save as well.
constexpr const char* kInstallNotices[] = {"install_no_space",  "install_cannot_write",  "install_failed",
                                           "hand_off_no_space", "hand_off_cannot_write", "hand_off_failed",
                                           "install_already",   "install_unreadable"};
constexpr const char* kToasts[] = {"saved_to_gallery",     "save_no_space",        "save_cannot_write",
                                   "save_failed",          "save_denied",          "install_no_space",
                                   "install_cannot_write", "install_failed",       "hand_off_no_space",
                                   "hand_off_cannot_write", "hand_off_failed",     "install_already",
                                   "install_unreadable"};

// Window sizes people use, where the fonts' pixel sizes round differently
// from the canvas's own.
const std::pair<int, int> kWindowSizes[] = {{450, 800}, {360, 640}};

class Overflow : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        auto options = scratch.options();
        options.language = GetParam();
        options.gallery_permission = platform::GalleryPermission::Granted;
        app = std::make_unique<hosts::AppHost>(options, panels, (assets / "scenes" / "main.json").string());
        panels.set_clock([this] { return app->now(); });
        panels.set_system(&app->platform().system());
        target = std::make_unique<hosts::desktop::Offscreen>(1080, 1920);
        view = std::make_unique<hosts::desktop::View>(target->renderer(), *app, panels);
        check_texts(*view, "1080x1920");
        for (const auto& [w, h] : kWindowSizes) {
            auto& small = small_views.emplace_back();
            small.target = std::make_unique<hosts::desktop::Offscreen>(w, h);
            small.view = std::make_unique<hosts::desktop::View>(small.target->renderer(), *app, panels);
            check_texts(*small.view, std::to_string(w) + "x" + std::to_string(h));
        }
    }
    // Every text at every size: its width, its height and its clip, where
    // the fonts' rounding shows most at the small sizes.
    void check_texts(hosts::desktop::View& v, std::string size_name) {
        v.painter().set_text_check([this, &v, size_name](const Painter::DrawnText& d) {
            drawn.insert(d.text);
            const auto label = button_labels.find(d.text);
            std::string fault = fault_of(d);
            // A button too low for three lines has no room for a second one
            // clear of its edges; two lines are at least twice the drawn
            // size high.
            const float pixels = std::round(d.size * v.painter().letterbox().scale());
            if (label != button_labels.end() && label->second < 3 * hosts::desktop::line_spacing * d.size &&
                static_cast<float>(d.lines.h) >= 2 * pixels)
                fault += "the label runs onto a second line of its button; ";
            if (!fault.empty()) faults.emplace("\"" + d.text + "\" at " + size_name + ": " + fault, screen);
        });
    }
    void TearDown() override {
        // Each fault once, with the first screen it showed on.
        for (const auto& [fault, where] : faults) ADD_FAILURE() << GetParam() << ", " << where << ": " << fault;
    }

    // At the canvas's own size and at two common window sizes.
    void draw(const std::string& name) {
        screen = name;
        app->settle();
        draw_sizes();
    }
    void draw_sizes() {
        find_button_labels();
        view->draw(1080, 1920, app->now());
        for (std::size_t i = 0; i < small_views.size(); ++i)
            small_views[i].view->draw(kWindowSizes[i].first, kWindowSizes[i].second, app->now());
    }
    // The words on every visible button, its own or its children's.
    void find_button_labels() {
        button_labels.clear();
        app->engine().scene()->for_each_node([&](runtime::Node& n) {
            if (!n.active_in_hierarchy() || n.find_text() == nullptr || n.find_text()->text().empty()) return;
            for (const runtime::Node* up = &n; up != nullptr; up = up->parent())
                if (up->button) {
                    auto& height = button_labels[n.find_text()->text()];
                    height = std::max(height, hosts::desktop::box_of(*up).height);
                    return;
                }
        });
    }
    runtime::Node& node(const std::string& path) {
        auto* n = app->engine().scene()->find(path);
        if (n == nullptr) throw std::runtime_error("no object at " + path);
        return *n;
    }
    void press(const std::string& path) {
        app->engine().press(node(path));
        app->settle();
    }
    void show_only_slot(int slot) {
        for (int i = 1; i <= 18; ++i) node("Canvas/s" + std::to_string(i)).set_active(i == slot);
    }

    // No display is needed or touched.
    static Uint32 video_without_display() {
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
        return SDL_INIT_VIDEO;
    }

    hosts::desktop::SdlLibraries sdl{video_without_display()};
    desktop_test::Scratch scratch;
    hosts::desktop::Panels panels;
    std::unique_ptr<hosts::AppHost> app;
    std::unique_ptr<hosts::desktop::Offscreen> target;
    std::unique_ptr<hosts::desktop::View> view;
    std::string screen;
    struct SmallView {
        std::unique_ptr<hosts::desktop::Offscreen> target;
        std::unique_ptr<hosts::desktop::View> view;
    };
    std::vector<SmallView> small_views;
    std::map<std::string, float> button_labels;  // -> the height of the tallest button it is on
    std::map<std::string, std::string> faults;  // what is wrong -> where it was first seen
    std::set<std::string> drawn;
};

TEST_P(Overflow, EveryTextOfEveryScreenFitsItsBox) {
    // The main scene, past its start sequence: the banner is up.
    app->advance(13.0);
    for (int mod = 1; mod <= vorkelmodsstudioemberleaf::addon_count(); ++mod) {
        Tallowick::Ads::SelectMod::MOD = mod;
        for (int slot = 1; slot <= 18; ++slot) {
            // Only the add-on's own screens change with the add-on.
            if (mod > 1 && slot != 2 && slot != 4 && slot != 9 && slot != 10) continue;
            show_only_slot(slot);
            draw("s" + std::to_string(slot) + " (add-on " + std::to_string(mod) + ")");
        }
        {
            // Shown only when no video can be had; its words must fit too.
            show_only_slot(18);
            app->settle();
            node("Canvas/s18/NoVideo").set_active(true);
            // And what says that no video could be shown, over the hint.
            node("Canvas/s18/Text").set_active(false);
            node("Canvas/s18/Unavailable").set_active(true);
            screen = "s18 without a video (add-on " + std::to_string(mod) + ")";
            draw_sizes();
        }
    }
    // The installed page where the add-on did not reach Minecraft: handed to
    // another program, or Minecraft not found (InstalledPage), in the words
    // of each entry (an add-on's, the skin pack's).
    for (int mod = 1; mod <= vorkelmodsstudioemberleaf::addon_count(); ++mod) {
        Tallowick::Ads::SelectMod::MOD = mod;
        const std::string entry = " (add-on " + std::to_string(mod) + ")";
        show_only_slot(10);
        app->settle();
        node("Canvas/s10/Missing").set_active(true);
        node("Canvas/s10/Missing/File").find_text()->set_text(
            "/home/a.user.with.a.long.name/.local/share/com.vorkelmods.emberleaf/2EmberleafEmberforgeTools.mcaddon");
        draw("s10, Minecraft not found" + entry);
        node("Canvas/s10/Missing").set_active(false);
        node("Canvas/s10/HandedOn").set_active(true);
        node("Canvas/s10/HandedOn/Program").find_text()->set_text("io.mrarm.mcpelauncher.desktop");
        draw("s10, handed on" + entry);
        node("Canvas/s10/HandedOn").set_active(false);
    }
    show_only_slot(8);
    node("Canvas/Toast").set_active(true);
    for (const char* key : kToasts) {
        node("Canvas/Toast").find_text()->set_text_key(key);
        draw(std::string("the toast ") + key);
    }
    node("Canvas/Toast").set_active(false);
    node("Canvas/RatePanel").set_active(true);
    // The store button appears once high stars are given.
    node("Canvas/RatePanel/Card/Market").set_active(true);
    draw("the rating prompt");
    node("Canvas/RatePanel").set_active(false);

    // The window's own panels.
    auto& manager = app->platform().ads().build_manager().initialize();
    for (const auto kind : {platform::AdKind::Interstitial, platform::AdKind::Rewarded}) {
        manager.load(kind);
        app->advance(5.0);
        manager.show(kind);
        draw(kind == platform::AdKind::Rewarded ? "a rewarded advert" : "an interstitial advert");
        app->advance(30.0);
        draw(kind == platform::AdKind::Rewarded ? "a rewarded advert, paid" : "an interstitial, closable");
        app->platform().close();
    }
    panels.show_share_sheet("market://details?id=com.vorkelmods.emberleaf", "Share");
    draw("the share sheet");
    panels.close_share_sheet();
    panels.set_asking(true);
    draw("the permission dialog");
    panels.set_asking(false);
    auto& system = app->platform().system();
    panels.show_notice(system.text("import_started"));
    panels.show_notice(runtime::fill(system.text("import_done"),
                                     {{"name", "Emberforge Tools (behaviour), Emberforge Tools (resources)"}}));
    panels.show_notice(system.text("import_waiting"));
    draw("three notices");
    panels.url_opened("https://vorkelmods.example/emberleaf/privacy-policy.html");
    draw("a link notice");

    // Every other scene, before and after its bar has run.
    const auto list = runtime::read_build_list((assets / "scenes" / "build.json").string());
    for (const auto& [index, file] : list.scenes) {
        if (file == "main.json") continue;
        // The selected add-on's ready page says what follows Install for
        // each entry of the table: the add-ons' packs, or the skin pack's.
        if (file == "ready.json") {
            for (int mod = 2; mod <= vorkelmodsstudioemberleaf::addon_count(); ++mod) {
                Tallowick::Ads::SelectMod::MOD = mod;
                app->engine().load_scene_file((fs::path(list.folder) / file).string());
                draw(file + " (add-on " + std::to_string(mod) + ")");
            }
            Tallowick::Ads::SelectMod::MOD = 1;
        }
        app->engine().load_scene_file((fs::path(list.folder) / file).string());
        draw(file);
        app->advance(6.0);
        draw(file + " after 6 s");
        // A ready page where Minecraft was not found (InstalledPage).
        if (auto* missing = app->engine().scene()->find("Canvas/Missing")) {
            missing->set_active(true);
            draw(file + ", Minecraft not found");
            missing->set_active(false);
        }
        // A ready page's notice says how an install ended.
        if (auto* notice = app->engine().scene()->find("Canvas/Notice")) {
            notice->set_active(true);
            for (const char* key : kInstallNotices) {
                notice->find_text()->set_text_key(key);
                draw(file + ", notice " + key);
            }
            notice->set_active(false);
        }
        // A ready page's word that the install completed.
        if (auto* done = app->engine().scene()->find("Canvas/Done")) {
            done->set_active(true);
            draw(file + ", installed");
            done->set_active(false);
        }
        // The install page's rating prompt offers the store after high stars.
        if (auto* star = app->engine().scene()->find("Canvas/RatePanel/Star5"); star && star->active_in_hierarchy()) {
            press("Canvas/RatePanel/Star5");
            draw(file + " after five stars");
        }
    }
    // The walk reached every screen: each text the scenes show was drawn.
    const auto& tables = app->engine().text_tables();
    for (const auto& key : scene_keys()) {
        const auto& text = tables.text(GetParam(), key);
        EXPECT_TRUE(drawn.contains(text)) << GetParam() << ": \"" << key << "\" (" << text << ") was never drawn";
    }
}

TEST_P(Overflow, EveryNoticeTextWrapsInsideItsBox) {
    // Each notice text of the tables, filled with the longest of what it is
    // given: an add-on's packs' names, the policy's address as a copy
    // unpacked deep in a user's folders has it (four lines).
    const std::string name = "Emberforge Tools (behaviour), Emberforge Tools (resources)";
    const std::string url =
        "file:///home/a.user.with.a.long.name/Downloads/emberleaf-1.0.0-linux-x86_64/emberleaf-1.0.0/usr/share/"
        "emberleaf/assets/privacy-policy.html";
    const std::string file =
        "/home/a.user.with.a.long.name/.local/share/com.vorkelmods.emberleaf/2EmberleafEmberforgeTools.mcaddon";
    const std::string folder = "/home/a.user.with.a.long.name/.var/app/io.mrarm.mcpelauncher/data/mcpelauncher";
    auto& system = app->platform().system();
    const std::vector<std::pair<std::string, std::string>> cases{
        {"import_started", system.text("import_started")},
        {"import_waiting", system.text("import_waiting")},
        {"import_done", runtime::fill(system.text("import_done"), {{"name", name}})},
        {"link_opened", runtime::fill(system.text("link_opened"), {{"url", url}})},
        {"import_not_found", runtime::fill(system.text("import_not_found"), {{"file", file}})},
        {"handed_to", runtime::fill(system.text("handed_to"), {{"program", "io.mrarm.mcpelauncher.desktop"}})},
        {"choose_folder_console", system.text("choose_folder_console")},
        {"choose_folder_unavailable", system.text("choose_folder_unavailable")},
        {"minecraft_folder_refused",
         runtime::fill(system.text("minecraft_folder_refused"),
                       {{"folder", folder}, {"reason", system.text("minecraft_refused_no_game_data")}})},
        {"minecraft_folder_chosen", runtime::fill(system.text("minecraft_folder_chosen"), {{"folder", folder}})}};
    // Over the main menu, where the privacy notice was seen cut.
    app->advance(13.0);
    show_only_slot(2);
    for (const auto& [key, text] : cases) {
        panels.show_notice(text);
        std::vector<Painter::DrawnText> seen;
        view->painter().set_text_check([&](const Painter::DrawnText& d) {
            if (d.text == text) seen.push_back(d);
        });
        draw("the notice " + key);
        ASSERT_EQ(seen.size(), 1U) << GetParam() << ": the notice " << key << " was not drawn";
        const auto boxes = panels.notices_shown(app->now());
        ASSERT_EQ(boxes.size(), 1U);
        const SDL_FRect b = view->painter().letterbox().to_pixels(boxes.front());
        const SDL_Rect notice{static_cast<int>(std::lround(b.x)), static_cast<int>(std::lround(b.y)),
                              static_cast<int>(std::lround(b.w)), static_cast<int>(std::lround(b.h))};
        SDL_Rect inside{};
        const auto& d = seen.front();
        const std::string fault = fault_of(d);
        EXPECT_TRUE(fault.empty()) << GetParam() << ", " << key << " \"" << text << "\": " << fault;
        EXPECT_TRUE(SDL_IntersectRect(&d.lines, &notice, &inside) == SDL_TRUE && inside.w >= d.lines.w - 1 &&
                    inside.h >= d.lines.h - 1)
            << GetParam() << ", " << key << " \"" << text << "\": its lines (" << describe(d.lines)
            << ") reach past the notice (" << describe(notice) << ")";
        // Gone before the next, so that each is placed alone.
        app->advance(std::chrono::duration<double>(hosts::desktop::Panels::notice_time).count() + 0.1);
        app->settle();
        view->draw(1080, 1920, app->now());
    }
    view->painter().set_text_check({});
    // Every notice text of the tables is among the cases.
    for (const auto& entry : app->engine().text_tables().table(GetParam())) {
        const auto& key = entry.first;
        if (!key.starts_with("import_") && key != "link_opened") continue;
        EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [&](const auto& c) { return c.first == key; }))
            << "the notice " << key << " is not checked";
    }
}

// The how-to steps stand one under the other as high as their words come out
// at each size, so the gaps between them are even (a pixel of rounding
// either way) and the last ends inside the panel.
TEST_P(Overflow, TheHowToStepsAreEvenlyApartInsideTheirPanelAtEverySize) {
    app->advance(13.0);
    struct Size {
        hosts::desktop::View* view;
        int width, height;
    };
    std::vector<Size> sizes{{view.get(), 1080, 1920}};
    for (std::size_t i = 0; i < small_views.size(); ++i)
        sizes.push_back({small_views[i].view.get(), kWindowSizes[i].first, kWindowSizes[i].second});
    for (const int slot : {3, 5}) {
        show_only_slot(slot);
        app->settle();
        const std::string panel = "Canvas/s" + std::to_string(slot) + "/Panel";
        std::vector<std::string> steps;
        for (int n = 1; n <= 4; ++n) steps.push_back(node(panel + "/Step" + std::to_string(n)).find_text()->text());
        for (const auto& size : sizes) {
            SCOPED_TRACE(panel + " at " + std::to_string(size.width) + "x" + std::to_string(size.height));
            std::map<std::string, SDL_Rect> lines;
            size.view->painter().set_text_check([&](const Painter::DrawnText& d) { lines[d.text] = d.lines; });
            size.view->draw(size.width, size.height, app->now());
            std::vector<int> gaps;
            for (std::size_t i = 0; i < steps.size(); ++i) {
                ASSERT_TRUE(lines.contains(steps[i])) << "step " << i + 1 << " was not drawn";
                if (i > 0) {
                    const SDL_Rect& above = lines[steps[i - 1]];
                    gaps.push_back(lines[steps[i]].y - (above.y + above.h));
                }
            }
            const auto [fewest, most] = std::minmax_element(gaps.begin(), gaps.end());
            EXPECT_LE(*most - *fewest, 2) << "gaps " << ::testing::PrintToString(gaps) << " px";
            EXPECT_GT(*fewest, 0) << "steps touch or overlap";
            const SDL_FRect box = size.view->painter().letterbox().to_pixels(hosts::desktop::box_of(node(panel)));
            const SDL_Rect& last = lines[steps.back()];
            EXPECT_LE(last.y + last.h, std::lround(box.y + box.h)) << "the last step ends below its panel";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryLanguage, Overflow, ::testing::ValuesIn([] {
                             std::vector<std::string> codes;
                             const auto tables = runtime::TextTables::load(assets / "texts");
                             for (const auto& l : tables.languages()) codes.push_back(l.code);
                             return codes;
                         }()),
                         [](const auto& param_info) { return param_info.param; });

}  // namespace
