// The process the window's memory figure measures: the app's own libraries
// and code, and nothing of the benchmark library, drawing every scene of the
// build, every screen of a scene one at a time, as the app's switch shows
// them, and the host's panels, each once, at 540 x 960 on the software
// renderer without a display (as the bare window it is compared with).
//
//   walk_every_scene ASSETS_DIR SCRATCH_DIR
//
// Writes SCRATCH_DIR/done at the end.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "hosts/shared/app_host.hpp"
#include "hosts/desktop/panels.hpp"
#include "hosts/desktop/sdl.hpp"
#include "hosts/desktop/view.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 540;
constexpr int kHeight = 960;
constexpr int kScreenSlots = 18;

int walk(const fs::path& assets, const fs::path& folder) {
    fs::create_directories(folder);
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    hosts::desktop::give_large_buffers_back();  // as the program does
    hosts::desktop::SdlLibraries sdl{SDL_INIT_VIDEO};
    hosts::local::Options options;
    options.assets_dir = assets;
    options.data_dir = folder / "data";
    options.gallery_dir = folder / "gallery";
    options.minecraft_dir = folder / "minecraft";
    options.start_programs = false;
    options.log_to_stderr = false;
    hosts::desktop::Panels panels;
    hosts::AppHost app{options, panels};
    panels.set_clock([&app] { return app.now(); });
    hosts::desktop::Offscreen target{kWidth, kHeight};
    hosts::desktop::View view{target.renderer(), app, panels};
    const auto draw = [&] {
        view.draw(kWidth, kHeight, app.now());
        SDL_RenderFlush(&target.renderer());
    };

    for (const auto& [index, file] : app.engine().build_list()) {
        app.engine().load_scene(index);
        app.settle();
        app.advance(13);  // past every start sequence
        draw();
        auto* scene = app.engine().scene();
        for (int slot = 1; slot <= kScreenSlots && scene != nullptr; ++slot) {
            auto* node = scene->find("Canvas/s" + std::to_string(slot));
            if (node == nullptr) continue;
            for (int other = 1; other <= kScreenSlots; ++other) {
                if (auto* o = scene->find("Canvas/s" + std::to_string(other)); o != nullptr && o != node) o->hide();
            }
            node->show();
            app.settle();
            draw();
        }
    }
    panels.show_share_sheet("market://details?id=" EMBERLEAF_APP_ID, "Share via");
    panels.show_notice("Import started");
    draw();
    std::ofstream(folder / "done") << "visited\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: walk_every_scene ASSETS_DIR SCRATCH_DIR\n");
        return 2;
    }
    try {
        return walk(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "walk_every_scene: %s\n", e.what());
        return 1;
    }
}
