#include "hosts/desktop/view.hpp"

#include <malloc.h>

#include <stdexcept>
#include <string>

#include "hosts/desktop/focus.hpp"
#include "hosts/desktop/png_file.hpp"

namespace hosts::desktop {

void give_large_buffers_back() {
    constexpr int kOwnMapping = 128 * 1024;
    mallopt(M_MMAP_THRESHOLD, kOwnMapping);
    mallopt(M_TRIM_THRESHOLD, kOwnMapping);
}

View::View(SDL_Renderer& renderer, AppHost& app, Panels& panels, std::shared_future<FontFiles> fonts)
    : app_(app),
      panels_(panels),
      painter_(renderer, app.platform().files().packed_assets_path(), app.platform().log(), std::move(fonts)) {
    painter_.set_skin_models(&app.skin_turn(), &app.platform().catalogue());
    // Notices are measured with the fonts they are drawn with.
    panels_.set_measure(
        [this](std::string_view text, float size, float width) { return painter_.text_height(text, size, width); });
}

// The panels may outlive this view; they must not measure with its painter.
View::~View() { panels_.set_measure({}); }

View::Look View::look(const local::AdvertView& adverts, int width, int height, runtime::Nanos now) const {
    Look l;
    l.scene = app_.engine().scene();
    l.revision = l.scene != nullptr ? l.scene->revision : 0;
    l.panels = panels_.look(adverts, now);
    l.mirrored = app_.engine().language().right_to_left;
    if (pressed_) l.pressed = pressed_();
    l.width = width;
    l.height = height;
    l.ring = ring_;
    l.yaw = app_.skin_turn().yaw();
    l.pitch = app_.skin_turn().pitch();
    return l;
}

bool View::changed(int width, int height, runtime::Nanos now) {
    const auto adverts = app_.platform().advert_view();
    panels_.arrange(app_.engine().scene(), adverts, now);
    return !drawn_ || !(*drawn_ == look(adverts, width, height, now));
}

void View::draw(int width, int height, runtime::Nanos now) {
    // NOTE: One look at the adverts for both the picture and the record of
    // it: the SDK's thread may change them in between, and a record newer
    // than the picture would hide that change until the next one.
    const bool new_scene = drawn_ && drawn_->scene != app_.engine().scene();
    drawn_adverts_ = app_.platform().advert_view();
    panels_.arrange(app_.engine().scene(), drawn_adverts_, now);
    painter_.begin(width, height, app_.engine().language().right_to_left);
    painter_.set_pressed(pressed_ ? pressed_() : runtime::Handle{});
    const auto draws = [&] {
        if (const auto* scene = app_.engine().scene()) painter_.draw_scene(*scene);
        panels_.draw(painter_, drawn_adverts_, now);
        if (ring_) draw_focus_ring(painter_, *ring_);
    };
    painter_.let_go_of_all_but(draws, !new_scene);
    draws();
    painter_.end();
    // A new scene leaves the old one's nodes, texts and pictures freed in
    // the middle of the heap, where the allocator would keep them; so does
    // a new screen its texts and smaller pictures. A frame that only draws
    // again what it holds frees nothing and walks no heap.
    drawn_ = look(drawn_adverts_, width, height, now);
    if (painter_.let_go_since_asked() || new_scene) malloc_trim(0);
}

Offscreen::Offscreen(int width, int height) {
    surface_.reset(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!surface_) throw SdlError("cannot make a " + std::to_string(width) + "x" + std::to_string(height) + " picture");
    renderer_.reset(SDL_CreateSoftwareRenderer(surface_.get()));
    if (!renderer_) throw SdlError("cannot start the software renderer");
}

SurfacePtr Offscreen::rgb() {
    SDL_RenderFlush(renderer_.get());
    SurfacePtr out{SDL_ConvertSurfaceFormat(surface_.get(), SDL_PIXELFORMAT_RGB24, 0)};
    if (!out) throw SdlError("cannot convert the picture");
    return out;
}

void Offscreen::save_png(const std::filesystem::path& file) {
    const SurfacePtr pixels = rgb();
    if (std::string why; !write_png(*pixels, file, why)) throw std::runtime_error(why);
}

}  // namespace hosts::desktop
