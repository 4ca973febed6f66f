#pragma once
// One picture of the running app: its current scene with the host's panels
// over it, drawn onto a renderer, and the off-screen target that screenshots
// are drawn on (the software renderer over a plain surface: no display, and
// the same pixels on every machine).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>

#include "hosts/shared/app_host.hpp"
#include "hosts/desktop/painter.hpp"
#include "hosts/desktop/panels.hpp"
#include "hosts/desktop/sdl.hpp"

namespace hosts::desktop {

// Sets the C library's allocator for a window's life: a buffer of 128 KiB
// or more (a picture, a text, a frame) is a mapping of its own, given back
// to the system when it is freed. By default the allocator raises that line
// to the largest buffer freed so far, after which a screen's 2 MiB pictures
// come from the heap and stay there once let go. Call before the first
// picture.
void give_large_buffers_back();

class View {
public:
    // `fonts` as the painter takes them.
    View(SDL_Renderer& renderer, AppHost& app, Panels& panels, std::shared_future<FontFiles> fonts = {});
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Whether a frame of width x height at `now` would differ from the last
    // one drawn. Both find the panels' notices their places first.
    bool changed(int width, int height, runtime::Nanos now);
    void draw(int width, int height, runtime::Nanos now);
    // What the adverts were in the last picture drawn.
    const local::AdvertView& drawn_adverts() const { return drawn_adverts_; }

    Painter& painter() { return painter_; }
    // Which button the user holds down, drawn pressed (the window's input).
    void set_pressed(std::function<runtime::Handle()> pressed) { pressed_ = std::move(pressed); }
    // Where the keyboard focus ring goes on the next picture; none: no ring.
    void set_focus_ring(std::optional<Box> ring) { ring_ = ring; }

private:
    struct Look {
        const runtime::Scene* scene = nullptr;
        std::uint64_t revision = 0;
        PanelsLook panels;
        bool mirrored = false;
        runtime::Handle pressed;
        int width = 0;
        int height = 0;
        std::optional<Box> ring;
        float yaw = 0.0F;  // the skin card's model
        float pitch = 0.0F;
        friend bool operator==(const Look&, const Look&) = default;
    };
    Look look(const local::AdvertView& adverts, int width, int height, runtime::Nanos now) const;

    AppHost& app_;
    Panels& panels_;
    Painter painter_;
    std::optional<Look> drawn_;
    std::function<runtime::Handle()> pressed_;
    std::optional<Box> ring_;
    local::AdvertView drawn_adverts_;
};

class Offscreen {
public:
    // Raises SdlError when SDL cannot make the surface or the renderer.
    Offscreen(int width, int height);

    SDL_Renderer& renderer() { return *renderer_; }
    int width() const { return surface_->w; }
    int height() const { return surface_->h; }
    // The pixels drawn so far, as 8-bit RGB.
    SurfacePtr rgb();
    // Writes the picture as a PNG, atomically: the file is replaced whole or
    // left as it was. Raises std::runtime_error naming the file.
    void save_png(const std::filesystem::path& file);

private:
    SurfacePtr surface_;
    RendererPtr renderer_;
};

}  // namespace hosts::desktop
