#include "hosts/desktop/skin_model_view.hpp"

#include <vector>

namespace hosts::desktop {

std::optional<SkinViewPicture> skin_view_picture(std::string_view path) {
    constexpr std::string_view folder = "images/skins/";
    struct View {
        std::string_view ending;
        bool back;
    };
    static constexpr View views[] = {{"_front.png", false}, {"_back.png", true}};
    if (!path.starts_with(folder)) return std::nullopt;
    const std::string_view name = path.substr(folder.size());
    for (const View& v : views)
        if (name.size() > v.ending.size() && name.ends_with(v.ending) &&
            name.find('/') == std::string_view::npos)
            return SkinViewPicture{std::string(name.substr(0, name.size() - v.ending.size())) + ".png", v.back};
    return std::nullopt;
}

SkinModelCanvas::SkinModelCanvas(int width, int height, SDL_Surface& skin, runtime::ArmStyle arms) {
    if (skin.w != 64 || (skin.h != 64 && skin.h != 32))
        throw std::runtime_error("a skin is 64x64 or 64x32 pixels, not " + std::to_string(skin.w) + "x" +
                                 std::to_string(skin.h));
    surface_.reset(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32));
    if (!surface_) throw SdlError("cannot make the model's picture");
    renderer_.reset(SDL_CreateSoftwareRenderer(surface_.get()));
    if (!renderer_) throw SdlError("cannot start the model's renderer");
    skin_.reset(SDL_CreateTextureFromSurface(renderer_.get(), &skin));
    if (!skin_) throw SdlError("cannot make the skin's texture");
    SDL_SetTextureScaleMode(skin_.get(), SDL_ScaleModeNearest);
    // The outer layer's clear pixels leave what is below; its others, and
    // every base pixel, are opaque and replace it.
    SDL_SetTextureBlendMode(skin_.get(), SDL_BLENDMODE_BLEND);
    model_.skin_width = skin.w;
    model_.skin_height = skin.h;
    model_.arms = arms;
}

void SkinModelCanvas::draw(const runtime::SkinPose& pose, bool outer_layer) {
    SDL_SetRenderDrawBlendMode(renderer_.get(), SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 0);
    SDL_RenderClear(renderer_.get());
    model_.outer_layer = outer_layer;
    const auto triangles = runtime::project_skin_model(model_, pose, surface_->w, surface_->h);
    vertices_.clear();
    vertices_.reserve(triangles.size() * 3);
    for (const auto& t : triangles)
        for (const auto& c : t.corners)
            vertices_.push_back({{c.x, c.y}, {255, 255, 255, 255}, {c.u, c.v}});
    if (!vertices_.empty())
        SDL_RenderGeometry(renderer_.get(), skin_.get(), vertices_.data(), static_cast<int>(vertices_.size()), nullptr, 0);
    SDL_RenderFlush(renderer_.get());
}

}  // namespace hosts::desktop
