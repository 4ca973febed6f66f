#include "hosts/desktop/painter.hpp"

#include "runtime/layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hosts::desktop {

namespace {

// Decoded pictures and rendered texts together stay below this, beyond what
// the current frame draws: the buttons, icons and labels shared between
// screens, while a screen's large pictures are let go as soon as a frame no
// longer draws them (a screen shown again decodes its pictures again, in a
// few milliseconds). Kept as runs and packed coverage, a button is a few
// KiB, an icon or a label less: this holds some dozens.
constexpr std::size_t cache_budget = std::size_t{256} << 10;

Uint8 to_byte(float v) { return static_cast<Uint8>(std::clamp(std::lround(v * 255.0F), 0L, 255L)); }

int to_pixels(float v) { return static_cast<int>(std::lround(v)); }

// A picture path must stay below the packed-assets folder.
bool inside_assets(const std::string& path) {
    const std::filesystem::path p(path);
    if (p.empty() || p.is_absolute()) return false;
    for (const auto& part : p)
        if (part == "..") return false;
    return true;
}

LineAlign line_align(runtime::TextAlign a) {
    switch (a) {
        case runtime::TextAlign::TopLeft:
        case runtime::TextAlign::Left:
        case runtime::TextAlign::BottomLeft: return LineAlign::Left;
        case runtime::TextAlign::TopRight:
        case runtime::TextAlign::Right:
        case runtime::TextAlign::BottomRight: return LineAlign::Right;
        default: return LineAlign::Center;
    }
}

// -1 top, 0 middle, 1 bottom.
int vertical_align(runtime::TextAlign a) {
    switch (a) {
        case runtime::TextAlign::TopLeft:
        case runtime::TextAlign::Top:
        case runtime::TextAlign::TopRight: return -1;
        case runtime::TextAlign::BottomLeft:
        case runtime::TextAlign::Bottom:
        case runtime::TextAlign::BottomRight: return 1;
        default: return 0;
    }
}

// The loops below run over every pixel a picture is read or drawn with:
// four pixels at a time where the processor has SSE2 (every x86-64 has).

Uint32 pixel_at(const std::uint8_t* row, int x) {
    Uint32 p = 0;
    std::memcpy(&p, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
    return p;
}

// How many of the `most` pixels from `from` on are the colour of the first.
int same_colour(const std::uint8_t* from, int most) {
    const Uint32 colour = pixel_at(from, 0);
    int n = 1;
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi32(static_cast<int>(colour));
    for (; n + 4 <= most; n += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + static_cast<std::ptrdiff_t>(n) * 4));
        const int equal = _mm_movemask_epi8(_mm_cmpeq_epi32(four, want));
        if (equal != 0xFFFF) return n + __builtin_ctz(~static_cast<unsigned>(equal)) / 4;
    }
#endif
    while (n < most && pixel_at(from, n) == colour) ++n;
    return n;
}

void fill_pixels(Uint32* to, int n, Uint32 colour) {
#if defined(__SSE2__)
    const __m128i four = _mm_set1_epi32(static_cast<int>(colour));
    for (; n >= 4; n -= 4, to += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(to), four);
#endif
    std::fill_n(to, n, colour);
}

// Whether an RGBA32 colour is fully opaque, whatever the byte order.
bool opaque_colour(Uint32 colour) { return reinterpret_cast<const Uint8*>(&colour)[3] == 0xFF; }

}  // namespace

Painter::Painter(SDL_Renderer& renderer, std::filesystem::path assets_dir, platform::Log& log,
                 std::shared_future<FontFiles> fonts)
    : renderer_(renderer), assets_dir_(std::move(assets_dir)), log_(log), font_files_(std::move(fonts)) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(&renderer_, &info) == 0) software_ = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
}

Fonts& Painter::fonts() {
    if (!fonts_) fonts_.emplace(font_files_.valid() ? font_files_.get() : find_fonts());
    return *fonts_;
}

void Painter::begin(int width, int height, bool mirrored) {
    ++frame_;
    letterbox_ = Letterbox(width, height, mirrored);
    SDL_RenderSetClipRect(&renderer_, nullptr);
    SDL_SetRenderDrawBlendMode(&renderer_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(&renderer_, 0, 0, 0, 255);
    SDL_RenderClear(&renderer_);
    draw_bands();
    const SDL_Rect viewport = letterbox_.viewport();
    SDL_RenderSetClipRect(&renderer_, &viewport);
}

// The bands beside (or above and below) the canvas carry on the app's
// background: its colours from top to bottom, so that the canvas's edge
// meets them without a seam.
void Painter::draw_bands() {
    if (noting_) return;
    int w = 0;
    int h = 0;
    SDL_GetRendererOutputSize(&renderer_, &w, &h);
    const auto colour = [](platform::Color c) {
        return SDL_Color{to_byte(c.r), to_byte(c.g), to_byte(c.b), 255};
    };
    const SDL_Color top = colour(band_top), bottom = colour(band_bottom);
    // Plain above and below the canvas, its gradient beside it; the canvas
    // itself is the scene's.
    const SDL_Rect c = letterbox_.viewport();
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    const float x1 = static_cast<float>(c.x), x2 = static_cast<float>(c.x + c.w);
    const float y1 = static_cast<float>(c.y), y2 = static_cast<float>(c.y + c.h);
    const auto quad = [&](float l, float t, float r, float b, SDL_Color upper, SDL_Color lower) {
        if (r <= l || b <= t) return;
        const SDL_Vertex v[4] = {{{l, t}, upper, {0, 0}}, {{r, t}, upper, {0, 0}}, {{r, b}, lower, {0, 0}},
                                 {{l, b}, lower, {0, 0}}};
        const int order[6] = {0, 1, 2, 0, 2, 3};
        SDL_RenderGeometry(&renderer_, nullptr, v, 4, order, 6);
    };
    quad(0, 0, fw, y1, top, top);
    quad(0, y2, fw, fh, bottom, bottom);
    quad(0, y1, x1, y2, top, bottom);
    quad(x2, y1, fw, y2, top, bottom);
}

void Painter::draw_scene(const runtime::Scene& scene) {
    // Stacks are laid out with the texts as this frame draws them (the
    // same cached renderings); a frame that only notes what it uses leaves
    // them where the last one put them.
    if (!noting_) {
        runtime::lay_out_stacks(scene, [this](const runtime::TextElement& t, float width) {
            const Texture* texture = text_texture(t.text(), t.size, width, t.align, t.bold);
            return texture ? static_cast<float>(texture->lines_height) / letterbox_.scale() : 0.0F;
        });
    }
    for (const auto& root : scene.roots()) draw_node(*root, whole_canvas);
}

void Painter::let_go_of_all_but(const std::function<void()>& draws, bool keep_recent) {
    const std::size_t budget = keep_recent ? cache_budget : 0;
    // Within the budget nothing would be let go: the frame's calls need not
    // run twice (most frames, which draw again what they hold).
    if (bytes_ <= budget) return;
    noting_ = true;
    try {
        draws();
    } catch (...) {
        noting_ = false;
        throw;
    }
    noting_ = false;
    prune(budget);
}

void Painter::end() {
    SDL_RenderSetClipRect(&renderer_, nullptr);
    prune(cache_budget);
    // A model this frame did not draw (the card came to rest, the screen
    // changed) lets go of its pictures.
    std::erase_if(models_, [this](const auto& m) { return m.second.used != frame_; });
}

Painter::Model* Painter::model_of(const std::string& view_path, const runtime::SkinViewPicture& shown) {
    const std::string& skin_path = shown.skin;
    auto it = models_.find(skin_path);
    if (it != models_.end()) {
        it->second.used = frame_;
        return it->second.canvas ? &it->second : nullptr;
    }
    Model& m = models_[skin_path];
    m.used = frame_;
    // Drawn at the size of the view it stands for, so that at rest it is
    // that picture, pixel for pixel.
    PngReader view(assets_dir_ / view_path);
    std::string why;
    const SurfacePtr skin = read_png(assets_dir_ / skin_path, why);
    if (!view.ok() || !skin) {
        // Said once (the entry stays, empty, until the model rests): the
        // flat view is drawn instead.
        log_.error("cannot draw the skin " + (assets_dir_ / skin_path).string() + " as a model: " +
                   (view.ok() ? why : view.error()));
        return nullptr;
    }
    try {
        m.canvas = std::make_unique<SkinModelCanvas>(view.width(), view.height(), *skin, shown.arms);
    } catch (const std::exception& e) {
        log_.error("cannot draw the skin " + (assets_dir_ / skin_path).string() + " as a model: " + e.what());
        return nullptr;
    }
    return &m;
}

void Painter::skin_model(const Box& box, const std::string& path, const runtime::SkinPose& pose, platform::Color color) {
    if (noting_ || color.a <= 0.0F) return;
    const auto view = catalogue_ != nullptr ? runtime::skin_view_picture(*catalogue_, path) : std::nullopt;
    if (!view || !inside_assets(path) || !inside_assets(view->skin)) return picture(box, path, color);
    Model* m = model_of(path, *view);
    if (m == nullptr) return picture(box, path, color);
    m->used = frame_;
    m->canvas->draw(pose);
    SDL_Surface& drawn = m->canvas->pixels();

    const SDL_FRect whole = letterbox_.to_pixels(box);
    const int w = to_pixels(whole.w);
    const int h = to_pixels(whole.h);
    if (w <= 0 || h <= 0) return;
    // Shown at the box's size as picture() shows the view: on the software
    // renderer scaled once, here, as the view is when it is read (linearly;
    // pixel for pixel when blown up twice or more), then copied one to one;
    // elsewhere the renderer scales it, with the same filter.
    const bool own_size = w == drawn.w && h == drawn.h;
    const bool enlarged = !own_size && w >= 2 * drawn.w && h >= 2 * drawn.h;
    SDL_Surface* source = &drawn;
    if (software_ && !own_size) {
        if (!m->shown || m->shown->w != w || m->shown->h != h)
            m->shown.reset(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32));
        if (!m->shown) return;
        const int stretched = enlarged ? SDL_SoftStretch(&drawn, nullptr, m->shown.get(), nullptr)
                                       : SDL_SoftStretchLinear(&drawn, nullptr, m->shown.get(), nullptr);
        if (stretched != 0) return;
        source = m->shown.get();
    }
    if (!m->texture || m->texture_width != source->w || m->texture_height != source->h) {
        m->texture.reset(SDL_CreateTexture(&renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, source->w,
                                           source->h));
        if (!m->texture) return;
        m->texture_width = source->w;
        m->texture_height = source->h;
    }
    SDL_UpdateTexture(m->texture.get(), nullptr, source->pixels, source->pitch);
    SDL_Texture* texture = m->texture.get();
    SDL_SetTextureColorMod(texture, to_byte(color.r), to_byte(color.g), to_byte(color.b));
    SDL_SetTextureAlphaMod(texture, to_byte(color.a));
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    if (software_) {
        const SDL_Rect d{to_pixels(whole.x), to_pixels(whole.y), w, h};
        SDL_RenderCopy(&renderer_, texture, nullptr, &d);
    } else {
        SDL_SetTextureScaleMode(texture, enlarged || own_size ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
        SDL_RenderCopyF(&renderer_, texture, nullptr, &whole);
    }
}

void Painter::draw_node(const runtime::Node& node, const Box& parent) {
    if (!node.active_in_hierarchy()) return;
    const Box box = box_in(parent, node);
    // Held down, the button and all on it go darker, as a phone's do; the
    // scene's own colours stay as they are.
    const float shade_before = shade_;
    struct Restore {
        float& shade;
        float value;
        ~Restore() { shade = value; }
    } restore{shade_, shade_before};
    if (node.button && pressed_ == node.handle() && pressed_ != runtime::Handle{}) shade_ = pressed_shade;
    if (node.image) {
        const auto& image = *node.image;
        const auto view = turn_ != nullptr && catalogue_ != nullptr && !turn_->at_rest() &&
                                  image.fill_method == runtime::FillMethod::None
                              ? runtime::skin_view_picture(*catalogue_, image.picture)
                              : std::nullopt;
        if (view)
            skin_model(box, image.picture, turn_->pose(view->back), shaded(image.color()));
        else
            picture(box, image.picture, shaded(image.color()), image.fill_amount(), image.fill_method);
    }
    if (node.text) {
        const auto& t = *node.text;
        text(box, t.text(), t.size, shaded(t.color()), t.align, t.bold);
    }
    if (!node.clips) {
        for (const auto& child : node.children()) draw_node(*child, box);
        return;
    }
    // Children only inside this rect, within whatever clip is in force.
    SDL_Rect outer;
    SDL_RenderGetClipRect(&renderer_, &outer);
    const SDL_FRect f = letterbox_.to_pixels(box);
    const SDL_Rect own{static_cast<int>(std::lround(f.x)), static_cast<int>(std::lround(f.y)),
                       static_cast<int>(std::lround(f.w)), static_cast<int>(std::lround(f.h))};
    SDL_Rect inner = own;
    const bool had_outer = SDL_RectEmpty(&outer) == SDL_FALSE;
    if (!had_outer || SDL_IntersectRect(&outer, &own, &inner) == SDL_TRUE) {
        SDL_RenderSetClipRect(&renderer_, &inner);
        for (const auto& child : node.children()) draw_node(*child, box);
    }
    SDL_RenderSetClipRect(&renderer_, had_outer ? &outer : nullptr);
}

void Painter::fill(const Box& box, platform::Color color) {
    if (noting_ || color.a <= 0.0F) return;
    const SDL_FRect r = letterbox_.to_pixels(box);
    SDL_SetRenderDrawBlendMode(&renderer_, color.a < 1.0F ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(&renderer_, to_byte(color.r), to_byte(color.g), to_byte(color.b), to_byte(color.a));
    SDL_RenderFillRectF(&renderer_, &r);
}

void Painter::frame_box(const Box& box, platform::Color color, float thickness) {
    const float t = thickness;
    fill({box.x, box.top() - t / 2, box.width, t}, color);
    fill({box.x, box.bottom() + t / 2, box.width, t}, color);
    fill({box.left() + t / 2, box.y, t, box.height - 2 * t}, color);
    fill({box.right() - t / 2, box.y, t, box.height - 2 * t}, color);
}

void Painter::picture(const Box& box, const std::string& path, platform::Color color, float fill_amount,
                      runtime::FillMethod method) {
    fill_amount = method == runtime::FillMethod::None ? 1.0F : std::clamp(fill_amount, 0.0F, 1.0F);
    if (fill_amount <= 0.0F || color.a <= 0.0F) return;
    Box shown = box;
    if (method == runtime::FillMethod::Horizontal) {
        shown.width = box.width * fill_amount;
        shown.x = box.left() + shown.width / 2;
    } else if (method == runtime::FillMethod::Vertical) {
        shown.height = box.height * fill_amount;
        shown.y = box.bottom() + shown.height / 2;
    }
    if (path.empty()) {
        fill(shown, color);
        return;
    }

    const SDL_FRect whole = letterbox_.to_pixels(box);
    if (noting_) {
        const PictureKey key = software_ ? PictureKey{path, to_pixels(whole.w), to_pixels(whole.h)} : PictureKey{path, 0, 0};
        if (auto it = pictures_.find(key); it != pictures_.end()) it->second.used = frame_;
        return;
    }
    const Texture* t = nullptr;
    SDL_Rect src{};
    if (software_) {
        // Kept at the drawn size, so the copy below is one-to-one.
        const int w = to_pixels(whole.w);
        const int h = to_pixels(whole.h);
        if (w <= 0 || h <= 0) return;
        t = picture_texture(path, w, h);
        if (t == nullptr) return;
        src = {0, 0, w, h};
    } else {
        t = picture_texture(path, 0, 0);
        if (t == nullptr) return;
        src = {0, 0, t->width, t->height};
        // Pixel art stays sharp when blown up; everything else is smoothed.
        const bool enlarged = whole.w >= 2.0F * static_cast<float>(t->width) &&
                              whole.h >= 2.0F * static_cast<float>(t->height);
        SDL_SetTextureScaleMode(t->texture.get(), enlarged ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    }
    if (method == runtime::FillMethod::Horizontal) {
        const int full = src.w;
        src.w = std::max(1, to_pixels(static_cast<float>(src.w) * fill_amount));
        // Filling from the right shows the picture's right end first.
        if (letterbox_.mirrored()) src.x = full - src.w;
    } else if (method == runtime::FillMethod::Vertical) {
        const int h = std::max(1, to_pixels(static_cast<float>(src.h) * fill_amount));
        src.y = src.h - h;
        src.h = h;
    }

    if (!t->runs.empty()) {
        const SDL_Rect d{to_pixels(whole.x) + src.x, to_pixels(whole.y) + src.y, src.w, src.h};
        draw_in_rows(picture_rows_, src, d, color,
                     t->opaque && color.a >= 1.0F ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND,
                     [t, &src](int y, Uint32* row) {
                         std::size_t run = t->row_runs[static_cast<std::size_t>(y)];
                         const auto length = [t](std::size_t r) { return int{t->run_lengths[r]} + 1; };
                         int skip = src.x;
                         while (skip >= length(run)) skip -= length(run++);
                         int left = length(run) - skip;
                         for (int x = 0; x < src.w;) {
                             const int n = std::min(left, src.w - x);
                             fill_pixels(row + x, n, t->runs[run]);
                             x += n;
                             if (x < src.w) left = length(++run);
                         }
                     });
        return;
    }
    if (!t->colours.empty()) {
        const SDL_Rect d{to_pixels(whole.x) + src.x, to_pixels(whole.y) + src.y, src.w, src.h};
        const Uint8* colours = t->colours.data();
        const int width = t->width;
        draw_in_rows(picture_rows_, src, d, color, color.a >= 1.0F ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND,
                     [colours, width, &src](int y, Uint32* row) {
                         const Uint8* from = colours + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                                        static_cast<std::size_t>(src.x)) * 3;
                         for (int x = 0; x < src.w; ++x, from += 3)
                             row[x] = Uint32{from[0]} | (Uint32{from[1]} << 8) | (Uint32{from[2]} << 16) | 0xFF000000U;
                     });
        return;
    }
    SDL_Texture* texture = t->texture.get();
    SDL_SetTextureColorMod(texture, to_byte(color.r), to_byte(color.g), to_byte(color.b));
    SDL_SetTextureAlphaMod(texture, to_byte(color.a));
    SDL_SetTextureBlendMode(texture, t->opaque && color.a >= 1.0F ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    const SDL_FRect dst = letterbox_.to_pixels(shown);
    if (software_) {
        // A vertical fill shows the bottom part: src.y is where it starts; a
        // horizontal one from the right, its right part: src.x.
        const SDL_Rect d{to_pixels(whole.x) + src.x, to_pixels(whole.y) + src.y, src.w, src.h};
        SDL_RenderCopy(&renderer_, texture, &src, &d);
    } else {
        SDL_RenderCopyF(&renderer_, texture, &src, &dst);
    }
}

Painter::Texture* Painter::text_texture(std::string_view text, float size, float width, runtime::TextAlign align,
                                        bool bold) {
    const int pixels = to_pixels(size * letterbox_.scale());
    if (text.empty() || pixels < 1) return nullptr;
    TextKey key{std::string(text), pixels, bold, static_cast<int>(std::floor(width * letterbox_.scale())),
                line_align(align), letterbox_.mirrored()};
    auto it = texts_.find(key);
    if (it == texts_.end()) {
        RenderedText rendered = render_text(fonts(), text, {pixels, bold, key.wrap, key.align, key.mirrored});
        if (!rendered.surface) return nullptr;
        Texture made = software_ ? coverage_texture(*rendered.surface) : Texture{};
        if (made.coverage.empty()) {
            made = make_texture(*rendered.surface, false);
            if (!made.texture) throw SdlError("cannot make a text texture");
        } else {
            made.used = frame_;
            bytes_ += made.bytes;
        }
        made.lines_top = rendered.top;
        made.lines_height = rendered.height;
        made.widest = rendered.widest;
        made.missing = std::move(rendered.missing);
        it = texts_.emplace(std::move(key), std::move(made)).first;
    }
    it->second.used = frame_;
    return &it->second;
}

void Painter::text(const Box& box, std::string_view text, float size, platform::Color color, runtime::TextAlign align,
                   bool bold) {
    if (text.empty() || color.a <= 0.0F) return;
    const int pixels = to_pixels(size * letterbox_.scale());
    if (pixels < 1) return;
    if (noting_) {
        const TextKey key{std::string(text), pixels, bold, static_cast<int>(std::floor(box.width * letterbox_.scale())),
                          line_align(align), letterbox_.mirrored()};
        if (auto it = texts_.find(key); it != texts_.end()) it->second.used = frame_;
        return;
    }
    Texture* found = text_texture(text, size, box.width, align, bold);
    if (found == nullptr) return;
    Texture& t = *found;
    const LineAlign line = line_align(align);
    const int wrap = static_cast<int>(std::floor(box.width * letterbox_.scale()));
    // The lines are aligned in the rect (horizontally they already are, when
    // they fill its width); what reaches above or below them overhangs it.
    const SDL_FRect r = letterbox_.to_pixels(box);
    float x = r.x + (r.w - static_cast<float>(t.width)) / 2;
    // Mirrored, the start side ("left") is the right one.
    LineAlign flush_left = LineAlign::Left;
    LineAlign flush_right = LineAlign::Right;
    if (letterbox_.mirrored()) std::swap(flush_left, flush_right);
    if (line == flush_left) x = r.x;
    if (line == flush_right) x = r.x + r.w - static_cast<float>(t.width);
    float y = r.y + (r.h - static_cast<float>(t.lines_height)) / 2;
    const int v = vertical_align(align);
    if (v < 0) y = r.y;
    if (v > 0) y = r.y + r.h - static_cast<float>(t.lines_height);
    y -= static_cast<float>(t.lines_top);

    const SDL_Rect dst{to_pixels(x), to_pixels(y), t.width, t.height};
    if (texts_drawn_ && !t.coverage.empty()) {
        draw_coverage(t, dst, color);
    } else if (texts_drawn_) {
        SDL_SetTextureColorMod(t.texture.get(), to_byte(color.r), to_byte(color.g), to_byte(color.b));
        SDL_SetTextureAlphaMod(t.texture.get(), to_byte(color.a));
        SDL_RenderCopy(&renderer_, t.texture.get(), nullptr, &dst);
    }

    if (text_check_) {
        DrawnText d;
        d.text = std::string(text);
        d.box = {to_pixels(r.x), to_pixels(r.y), to_pixels(r.w), to_pixels(r.h)};
        d.lines = {dst.x, dst.y + t.lines_top, t.width, t.lines_height};
        SDL_RenderGetClipRect(&renderer_, &d.clip);
        d.wrap = wrap;
        d.widest = t.widest;
        d.missing = t.missing;
        d.color = color;
        d.size = size;
        d.bold = bold;
        text_check_(d);
    }
}

namespace {

constexpr int scratch_rows = 32;

// The coverage of a rendered text (ARGB8888), packed row by row, and the
// grey of each coverage, or false when a pixel is not grey or two greys
// share a coverage: then only the whole texture draws it as it is. Fully
// transparent pixels draw nothing whatever their colour, so their grey is
// free. A row is packed as runs of one coverage (a byte 0x80 | n - 1, then
// the coverage) and stretches of differing ones (n - 1, then n bytes), each
// of up to 128: most of a text's block is the clear space between its glyphs
// and lines.
bool take_coverage(const SDL_Surface& surface, std::vector<Uint8>& packed, std::vector<Uint32>& rows,
                   std::array<Uint8, 256>& grey) {
    if (surface.format->format != SDL_PIXELFORMAT_ARGB8888) return false;
    std::array<bool, 256> seen{};
    grey.fill(255);
    rows.assign(static_cast<std::size_t>(surface.h), 0);
    std::vector<Uint8> row_coverage(static_cast<std::size_t>(surface.w));
    const int w = surface.w;
    for (int y = 0; y < surface.h; ++y) {
        const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(surface.pixels) + y * surface.pitch);
        Uint8* c = row_coverage.data();
        for (int x = 0; x < w; ++x) {
            const Uint32 p = row[x];
            const auto a = static_cast<Uint8>(p >> 24);
            c[x] = a;
            if (a == 0) continue;
            const auto g = static_cast<Uint8>(p);
            if ((p & 0x00FFFFFFU) != Uint32{g} * 0x010101U) return false;
            if (seen[a] && grey[a] != g) return false;
            seen[a] = true;
            grey[a] = g;
        }
        rows[static_cast<std::size_t>(y)] = static_cast<Uint32>(packed.size());
        for (int x = 0; x < w;) {
            int same = 1;
            while (same < 128 && x + same < w && c[x + same] == c[x]) ++same;
            if (same >= 3) {
                packed.push_back(static_cast<Uint8>(0x80 | (same - 1)));
                packed.push_back(c[x]);
                x += same;
                continue;
            }
            // Differing ones, up to where three of one coverage begin.
            int n = 0;
            while (n < 128 && x + n < w &&
                   !(x + n + 2 < w && c[x + n] == c[x + n + 1] && c[x + n] == c[x + n + 2]))
                ++n;
            packed.push_back(static_cast<Uint8>(n - 1));
            packed.insert(packed.end(), c + x, c + x + n);
            x += n;
        }
    }
    packed.shrink_to_fit();
    return true;
}

}  // namespace

Painter::Texture Painter::coverage_texture(SDL_Surface& surface) {
    Texture t;
    if (!take_coverage(surface, t.coverage, t.row_runs, t.grey)) return {};
    t.width = surface.w;
    t.height = surface.h;
    t.bytes = t.coverage.size() + t.row_runs.size() * 4;
    return t;
}

void Painter::draw_coverage(const Texture& t, SDL_Rect at, platform::Color color) {
    draw_in_rows(text_rows_, {0, 0, t.width, t.height}, at, color, SDL_BLENDMODE_BLEND, [&t](int y, Uint32* row) {
        const auto pixel = [&t](Uint8 coverage) { return (Uint32{coverage} << 24) | (Uint32{t.grey[coverage]} * 0x010101U); };
        const Uint8* from = t.coverage.data() + t.row_runs[static_cast<std::size_t>(y)];
        for (int x = 0; x < t.width;) {
            const Uint8 head = *from++;
            const int n = (head & 0x7F) + 1;
            if ((head & 0x80) != 0) {
                fill_pixels(row + x, n, pixel(*from++));
            } else {
                for (int i = 0; i < n; ++i) row[x + i] = pixel(from[i]);
                from += n;
            }
            x += n;
        }
    });
}

void Painter::draw_in_rows(Scratch& scratch, SDL_Rect part, SDL_Rect at, platform::Color color, SDL_BlendMode mode,
                           const std::function<void(int, Uint32*)>& row) {
    if (!scratch.texture || scratch.width < part.w) {
        scratch.texture.reset(
            SDL_CreateTexture(&renderer_, scratch.format, SDL_TEXTUREACCESS_STREAMING, part.w, scratch_rows));
        if (!scratch.texture) throw SdlError("cannot make a texture to draw through");
        scratch.width = part.w;
    }
    SDL_Texture* texture = scratch.texture.get();
    SDL_SetTextureBlendMode(texture, mode);
    SDL_SetTextureColorMod(texture, to_byte(color.r), to_byte(color.g), to_byte(color.b));
    SDL_SetTextureAlphaMod(texture, to_byte(color.a));
    // Row by row the blend does not depend on its neighbours, so a picture
    // drawn a few rows at a time is the same as drawn whole.
    for (int top = 0; top < part.h; top += scratch_rows) {
        const int rows = std::min(scratch_rows, part.h - top);
        // The rows drawn last must reach the output before they are refilled.
        SDL_RenderFlush(&renderer_);
        void* pixels = nullptr;
        int pitch = 0;
        const SDL_Rect band{0, 0, part.w, rows};
        if (SDL_LockTexture(texture, &band, &pixels, &pitch) != 0) throw SdlError("cannot draw a picture");
        for (int y = 0; y < rows; ++y)
            row(part.y + top + y, reinterpret_cast<Uint32*>(static_cast<Uint8*>(pixels) + y * pitch));
        SDL_UnlockTexture(texture);
        const SDL_Rect to{at.x, at.y + top, part.w, rows};
        SDL_RenderCopy(&renderer_, texture, &band, &to);
    }
}

// Runs of up to 256 pixels of one colour: row y's, from its RGBA32 pixels.
void Painter::Texture::add_runs(int y, const std::uint8_t* row) {
    row_runs[static_cast<std::size_t>(y)] = static_cast<Uint32>(runs.size());
    for (int x = 0; x < width;) {
        const std::uint8_t* from = row + static_cast<std::ptrdiff_t>(x) * 4;
        const int n = same_colour(from, std::min(256, width - x));
        runs.push_back(pixel_at(from, 0));
        run_lengths.push_back(static_cast<Uint8>(n - 1));
        x += n;
    }
}


bool Painter::read_into_runs(PngReader& reader, int width, int height, Texture& t) {
    Texture r;
    r.width = width;
    r.height = height;
    r.row_runs.assign(static_cast<std::size_t>(height), 0);
    // Past four bytes a pixel, the texture is smaller; past three, while
    // every row so far is opaque, its colours are.
    const std::size_t most = r.pixels() * 4;
    bool opaque_so_far = true;
    const bool read = reader.read_rows(width, height, [&](int y, const std::uint8_t* row) {
        const std::size_t first = r.runs.size();
        r.add_runs(y, row);
        // A run is of one colour: the row is opaque when each of its runs is.
        for (std::size_t i = first; i < r.runs.size() && opaque_so_far; ++i) opaque_so_far = opaque_colour(r.runs[i]);
        return r.runs_bytes() < (opaque_so_far ? r.pixels() * 3 : most);
    });
    if (!read) return false;
    r.opaque = reader.opaque();
    if (r.runs_bytes() >= (r.opaque ? r.pixels() * 3 : most)) return false;
    r.runs.shrink_to_fit();
    r.run_lengths.shrink_to_fit();
    r.bytes = r.runs_bytes();
    r.used = frame_;
    bytes_ += r.bytes;
    t = std::move(r);
    return true;
}

bool Painter::keep_compact(Texture& t, const void* pixels, int pitch, bool with_runs) {
    const auto row_of = [pixels, pitch](int y) {
        return static_cast<const std::uint8_t*>(pixels) + static_cast<std::ptrdiff_t>(y) * pitch;
    };
    if (with_runs) {
        const std::size_t as_colours = t.opaque ? t.pixels() * 3 : t.pixels() * 4;
        t.row_runs.assign(static_cast<std::size_t>(t.height), 0);
        for (int y = 0; y < t.height && t.runs_bytes() < as_colours; ++y) {
            t.add_runs(y, row_of(y));
        }
        if (t.runs_bytes() < as_colours) {
            t.runs.shrink_to_fit();
            t.run_lengths.shrink_to_fit();
            bytes_ -= t.bytes;
            t.bytes = t.runs_bytes();
            bytes_ += t.bytes;
            return true;
        }
        t.runs = {};
        t.run_lengths = {};
        t.row_runs = {};
    }
    if (!t.opaque) return false;
    t.colours.resize(t.pixels() * 3);
    Uint8* to = t.colours.data();
    for (int y = 0; y < t.height; ++y) {
        const std::uint8_t* from = row_of(y);
        for (int x = 0; x < t.width; ++x, from += 4, to += 3) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    }
    bytes_ -= t.bytes;
    t.bytes = t.colours.size();
    bytes_ += t.bytes;
    return true;
}

float Painter::text_height(std::string_view text, float size, float width, bool bold) {
    if (text.empty()) return 0.0F;
    const RenderedText rendered =
        render_text(fonts(), text, {to_pixels(size), bold, static_cast<int>(std::floor(width)), LineAlign::Left, false});
    return static_cast<float>(rendered.height);
}

const Painter::Texture* Painter::picture_texture(const std::string& path, int width, int height) {
    if (failed_.contains(path)) return nullptr;
    if (!inside_assets(path)) {
        log_.error("cannot draw the picture \"" + path + "\": its path leaves the packed assets");
        failed_.insert(path);
        return nullptr;
    }
    PictureKey key{path, width, height};
    auto it = pictures_.find(key);
    if (it == pictures_.end()) {
        // Decoded for this one texture and let go: a picture is drawn at a
        // new size only when the window is resized.
        const auto file = assets_dir_ / path;
        // Said once: a picture that failed is not tried again.
        const auto refuse = [&](const std::string& why) -> const Texture* {
            log_.error("cannot draw the picture " + file.string() + ": " + why);
            failed_.insert(path);
            return nullptr;
        };
        PngReader reader(file);
        if (!reader.ok()) return refuse(reader.error());
        Texture made;
        const bool own_size = width == 0 || (width == reader.width() && height == reader.height());
        const bool enlarged = !own_size && width >= 2 * reader.width() && height >= 2 * reader.height();
        // On the software renderer a picture of broad areas of one colour,
        // as most of the interface's are, is read straight into its runs and
        // never held whole; one of too many colours is read again below.
        const bool tried_runs = software_ && !enlarged;
        const bool as_runs =
            tried_runs &&
            read_into_runs(reader, own_size ? reader.width() : width, own_size ? reader.height() : height, made);
        if (tried_runs && !reader.ok()) return refuse(reader.error());
        if (!as_runs) {
            std::optional<PngReader> again;
            PngReader& from = tried_runs ? again.emplace(file) : reader;
            if (!from.ok()) return refuse(from.error());
            if (!own_size && !enlarged) {
                // Smaller (or a little larger): stretched while it is read,
                // so that the whole picture is never held decoded. (On the
                // software renderer it was just found to make no runs.)
                made = stretched_texture(from, width, height);
            } else {
                const SurfacePtr src = from.read();
                if (!src) return refuse(from.error());
                // At its own size (as the background is at 540 x 960) it is
                // used as read; pixel art blown up stays sharp.
                if (own_size && software_ && from.opaque()) {
                    made = placed(Texture{}, src->w, src->h, true, false);
                    keep_compact(made, src->pixels, src->pitch, false);  // as its colours
                } else {
                    made = own_size ? make_texture(*src, from.opaque())
                                    : enlarged_texture(*src, width, height, from.opaque());
                }
            }
        }
        if (!made.texture && made.colours.empty() && made.runs.empty()) return refuse(SDL_GetError());
        it = pictures_.emplace(std::move(key), std::move(made)).first;
    }
    it->second.used = frame_;
    return &it->second;
}

Painter::Texture Painter::make_texture(SDL_Surface& surface, bool opaque) {
    Texture t;
    t.texture.reset(SDL_CreateTextureFromSurface(&renderer_, &surface));
    if (!t.texture) return t;
    t.width = surface.w;
    t.height = surface.h;
    t.opaque = opaque;
    t.bytes = static_cast<std::size_t>(surface.w) * static_cast<std::size_t>(surface.h) * 4;
    t.used = frame_;
    bytes_ += t.bytes;
    return t;
}

namespace {

// A texture of width x height, its pixels (RGBA32) filled by `fill` on the
// texture's own surface: on the software renderer a texture is a surface,
// and a copy handed over to it would be held twice while it is made.
template <class Fill>
TexturePtr filled_texture(SDL_Renderer& renderer, int width, int height, Fill&& fill) {
    TexturePtr texture{SDL_CreateTexture(&renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, width, height)};
    if (!texture) return texture;
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture.get(), nullptr, &pixels, &pitch) != 0) return {};
    const SurfacePtr into{SDL_CreateRGBSurfaceWithFormatFrom(pixels, width, height, 32, pitch, SDL_PIXELFORMAT_RGBA32)};
    const bool filled = into && fill(*into);
    SDL_UnlockTexture(texture.get());
    if (!filled) texture.reset();
    return texture;
}

}  // namespace

Painter::Texture Painter::stretched_texture(PngReader& reader, int width, int height) {
    Texture t;
    t.texture = filled_texture(renderer_, width, height, [&](SDL_Surface& into) { return reader.read_stretched(into); });
    if (!t.texture) {
        if (!reader.ok()) SDL_SetError("%s", reader.error().c_str());
        return t;
    }
    return placed(std::move(t), width, height, reader.opaque(), false);
}

Painter::Texture Painter::enlarged_texture(SDL_Surface& source, int width, int height, bool opaque) {
    Texture t;
    t.texture = filled_texture(renderer_, width, height,
                               [&](SDL_Surface& into) { return SDL_SoftStretch(&source, nullptr, &into, nullptr) == 0; });
    if (!t.texture) return t;
    return placed(std::move(t), width, height, opaque, true);
}

Painter::Texture Painter::placed(Texture t, int width, int height, bool opaque, bool with_runs) {
    t.width = width;
    t.height = height;
    t.opaque = opaque;
    t.bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    t.used = frame_;
    bytes_ += t.bytes;
    if (software_ && t.texture) {
        // Read back from the texture it was made in (a surface, on this
        // renderer, whose pixels a lock hands over as they are).
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(t.texture.get(), nullptr, &pixels, &pitch) == 0) {
            const bool kept = keep_compact(t, pixels, pitch, with_runs);
            SDL_UnlockTexture(t.texture.get());
            if (kept) t.texture.reset();
        }
    }
    return t;
}

void Painter::prune(std::size_t budget) {
    if (bytes_ <= budget) return;
    // Oldest first, never what this frame drew.
    struct Victim {
        std::uint64_t used;
        const PictureKey* picture;
        const TextKey* text;
    };
    std::vector<Victim> victims;
    for (const auto& [k, t] : pictures_)
        if (t.used < frame_) victims.push_back({t.used, &k, nullptr});
    for (const auto& [k, t] : texts_)
        if (t.used < frame_) victims.push_back({t.used, nullptr, &k});
    std::sort(victims.begin(), victims.end(), [](const Victim& a, const Victim& b) { return a.used < b.used; });
    for (const auto& v : victims) {
        if (bytes_ <= budget) break;
        let_go_ = true;
        if (v.picture != nullptr) {
            auto it = pictures_.find(*v.picture);
            bytes_ -= it->second.bytes;
            pictures_.erase(it);
        } else {
            auto it = texts_.find(*v.text);
            bytes_ -= it->second.bytes;
            texts_.erase(it);
        }
    }
}

}  // namespace hosts::desktop
