#pragma once
// The player model drawn with SDL's own geometry call: the triangles of
// runtime::project_skin_model, textured from the skin with nearest-
// neighbour sampling, in their order (back to front), onto a clear picture
// of their own. The card then shows that picture as it would show the
// skin's flat view of the same size, so that at rest the two are the same
// pixels (see Painter::picture).

#include <vector>

#include "hosts/desktop/sdl.hpp"
#include "runtime/skin_model.hpp"

namespace hosts::desktop {

class SkinModelCanvas {
public:
    // A clear width x height picture (RGBA32) and the skin worn, an RGBA32
    // surface of 64 x 64 or 64 x 32 pixels. Raises SdlError when SDL cannot
    // make them, std::runtime_error for a skin of another size.
    SkinModelCanvas(int width, int height, SDL_Surface& skin, runtime::ArmStyle arms);

    // The model in `pose`, with or without its outer layer, drawn afresh.
    void draw(const runtime::SkinPose& pose, bool outer_layer = true);
    SDL_Surface& pixels() { return *surface_; }
    const runtime::SkinModel& model() const { return model_; }

private:
    SurfacePtr surface_;
    RendererPtr renderer_;
    TexturePtr base_;
    TexturePtr outer_;
    runtime::SkinModel model_;
    std::vector<SDL_Vertex> vertices_;
};

}  // namespace hosts::desktop
