#include "hosts/desktop/skin_model_view.hpp"

#include <stdexcept>
#include <string>

namespace hosts::desktop {

SkinModelCanvas::SkinModelCanvas(int width, int height, SDL_Surface& skin, runtime::ArmStyle arms) {
    if (skin.w != 64 || (skin.h != 64 && skin.h != 32))
        throw std::runtime_error("a skin is 64x64 or 64x32 pixels, not " + std::to_string(skin.w) + "x" +
                                 std::to_string(skin.h));
    surface_.reset(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32));
    if (!surface_) throw SdlError("cannot make the model's picture");
    renderer_.reset(SDL_CreateSoftwareRenderer(surface_.get()));
    if (!renderer_) throw SdlError("cannot start the model's renderer");
    // Which of its pixels are clear, for the outer layer's empty parts.
    const SurfacePtr rgba{SDL_ConvertSurfaceFormat(&skin, SDL_PIXELFORMAT_RGBA32, 0)};
    if (!rgba) throw SdlError("cannot read the skin's pixels");
    // Twice, in the picture's own format (which the renderer copies
    // without converting): the base layer is opaque and replaces what is
    // below; the outer layer's clear pixels leave it, its others replace it.
    for (const auto& [texture, mode] : {std::pair{&base_, SDL_BLENDMODE_NONE}, std::pair{&outer_, SDL_BLENDMODE_BLEND}}) {
        texture->reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, skin.w, skin.h));
        if (!*texture || SDL_UpdateTexture(texture->get(), nullptr, rgba->pixels, rgba->pitch) != 0)
            throw SdlError("cannot make the skin's texture");
        SDL_SetTextureScaleMode(texture->get(), SDL_ScaleModeNearest);
        SDL_SetTextureBlendMode(texture->get(), mode);
    }
    model_.skin_width = skin.w;
    model_.skin_height = skin.h;
    model_.arms = arms;
    model_.clear.assign(static_cast<std::size_t>(skin.w * skin.h), false);
    for (int y = 0; y < rgba->h; ++y)
        for (int x = 0; x < rgba->w; ++x)
            model_.clear[static_cast<std::size_t>(y * rgba->w + x)] =
                static_cast<const Uint8*>(rgba->pixels)[y * rgba->pitch + x * 4 + 3] == 0;
}

void SkinModelCanvas::draw(const runtime::SkinPose& pose, bool outer_layer) {
    SDL_SetRenderDrawBlendMode(renderer_.get(), SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 0);
    SDL_RenderClear(renderer_.get());
    model_.outer_layer = outer_layer;
    const auto triangles = runtime::project_skin_model(model_, pose, surface_->w, surface_->h);
    // In their order, each run of base or of outer faces in one call.
    for (std::size_t from = 0; from < triangles.size();) {
        const bool outer = triangles[from].outer;
        std::size_t to = from;
        vertices_.clear();
        for (; to < triangles.size() && triangles[to].outer == outer; ++to)
            for (const auto& c : triangles[to].corners) vertices_.push_back({{c.x, c.y}, {255, 255, 255, 255}, {c.u, c.v}});
        SDL_RenderGeometry(renderer_.get(), (outer ? outer_ : base_).get(), vertices_.data(),
                           static_cast<int>(vertices_.size()), nullptr, 0);
        from = to;
    }
    SDL_RenderFlush(renderer_.get());
}

}  // namespace hosts::desktop
