#pragma once
// Draws a scene, and the host's own panels, onto an SDL renderer letterboxed
// over the canvas: the tree in order, only what is active in the hierarchy,
// pictures tinted and filled, texts wrapped and aligned in their rects.
//
// Pictures are decoded once per path and texts rendered once per look (text,
// pixel size, weight, wrap width, alignment); colour is applied when drawing,
// so a text that only changes colour is not rendered again. On the software
// renderer pictures are kept at the pixel size they are drawn at instead,
// since its scaled copies are slow and a steady frame should only blit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "hosts/desktop/canvas.hpp"
#include "hosts/desktop/png_file.hpp"
#include "hosts/desktop/sdl.hpp"
#include "hosts/desktop/skin_model_view.hpp"
#include "hosts/desktop/text_layout.hpp"
#include "platform/log.hpp"
#include "platform/ui.hpp"
#include "runtime/scene.hpp"
#include "runtime/skin_turn.hpp"

namespace hosts::desktop {

class Painter {
public:
    // The fonts are looked up when the first text is drawn or measured
    // (find_fonts), unless `fonts` is the answer of a lookup already under
    // way; a missing font raises std::runtime_error there, naming it.
    Painter(SDL_Renderer& renderer, std::filesystem::path assets_dir, platform::Log& log,
            std::shared_future<FontFiles> fonts = {});

    // A frame of an output of width x height pixels: clears it and clips
    // drawing to the canvas; `mirrored` lays it out for a right-to-left
    // language (see Letterbox).
    void begin(int width, int height, bool mirrored = false);
    void draw_scene(const runtime::Scene& scene);
    // Runs `draws` (the frame's drawing calls) without drawing anything, only
    // noting the pictures and texts they use, then lets go of what the caches
    // hold beyond their budget that this frame does not use: before anything
    // new is decoded or rendered, so that the screen before and the one
    // after are not held together. `keep_recent` false lets go of all that
    // this frame does not use (for a new scene, which shares little with the
    // one before). While the caches hold no more than that, `draws` is not
    // run at all. Call between begin() and the drawing.
    void let_go_of_all_but(const std::function<void()>& draws, bool keep_recent = true);
    // Releases what this frame did not use once the caches outgrow their
    // budget.
    void end();

    const Letterbox& letterbox() const { return letterbox_; }

    // Primitives in canvas units, for the scene and the host's panels.
    void fill(const Box& box, platform::Color color);
    void frame_box(const Box& box, platform::Color color, float thickness);
    void picture(const Box& box, const std::string& path, platform::Color color, float fill = 1.0F,
                 runtime::FillMethod method = runtime::FillMethod::None);
    void text(const Box& box, std::string_view text, float size, platform::Color color,
              runtime::TextAlign align = runtime::TextAlign::Center, bool bold = false);

    // How a text came out where it was drawn, in output pixels: for the
    // check that every text of every screen fits its box in every language.
    struct DrawnText {
        std::string text;
        SDL_Rect box;         // the rect it was given
        SDL_Rect lines;       // where its lines lie
        SDL_Rect clip;        // what was visible there (empty: all of the output)
        int wrap = 0;         // the width its lines were broken to
        int widest = 0;       // its widest line
        std::u32string missing;  // characters no packed font has
        platform::Color color;   // as asked for, before the letterbox
        float size = 0.0F;       // in canvas units
        bool bold = false;
    };
    // The app's background at its top and bottom edges
    // (content/images/ui/background.compose.json), for the bands around the
    // canvas.
    static constexpr platform::Color band_top{0x2a / 255.0F, 0x0a / 255.0F, 0x04 / 255.0F, 1.0F};
    static constexpr platform::Color band_bottom{0x6e / 255.0F, 0x12 / 255.0F, 0x06 / 255.0F, 1.0F};
    // The button drawn pressed in the frames from now on (none: unset).
    void set_pressed(runtime::Handle button) { pressed_ = button; }
    // How much darker a pressed button and everything on it is drawn.
    static constexpr float pressed_shade = 0.78F;
    // The turn of the skin card's model and the catalogue that says which
    // pictures are views of which skin: while it is away from rest, those
    // views are drawn as the model turned so far (null: never).
    void set_skin_models(const runtime::SkinTurn* turn, const platform::CatalogueTable* catalogue) {
        turn_ = turn;
        catalogue_ = catalogue;
    }
    // The skin's view `path` drawn as the model in `pose` would show it in
    // `box`: the model drawn at the view picture's own size, then shown at
    // the box's size the way the picture itself is. At rest, so, the same
    // pixels as picture(box, path, color).
    void skin_model(const Box& box, const std::string& path, const runtime::SkinPose& pose, platform::Color color);
    // Called for each text drawn from now on; empty to stop.
    void set_text_check(std::function<void(const DrawnText&)> check) { text_check_ = std::move(check); }
    // Off: texts are laid out and checked but not drawn, which shows what
    // lies behind them (for the contrast check).
    void set_texts_drawn(bool drawn) { texts_drawn_ = drawn; }

    // The height, in canvas units, that `text` takes wrapped to `width` at
    // `size`, as drawn on the full canvas: for panels sized to their words.
    float text_height(std::string_view text, float size, float width, bool bold = false);

    // What the caches hold now (for tests and benchmarks).
    std::size_t cached_pictures() const { return pictures_.size(); }
    std::size_t cached_texts() const { return texts_.size(); }
    // Whether anything was let go since the last call.
    bool let_go_since_asked() { return std::exchange(let_go_, false); }

private:
    void draw_bands();
    platform::Color shaded(platform::Color c) const {
        return shade_ == 1.0F ? c : platform::Color{c.r * shade_, c.g * shade_, c.b * shade_, c.a};
    }
    runtime::Handle pressed_;
    float shade_ = 1.0F;  // below 1 while a pressed button is drawn

    struct Texture {
        TexturePtr texture;
        int width = 0;
        int height = 0;
        bool opaque = false;
        std::size_t bytes = 0;
        std::uint64_t used = 0;  // the frame that last drew it
        // Texts: where their lines lie in the texture (see RenderedText).
        int lines_top = 0;
        int lines_height = 0;
        int widest = 0;
        std::u32string missing;
        // On the software renderer a text is kept as its coverage alone,
        // packed row by row (row y starts at `row_runs[y]`; see
        // take_coverage), instead of four bytes a pixel, and drawn through
        // `text_rows_` (texture stays empty). Glyphs blended onto white come
        // out a shade off it, one shade for each coverage, which `grey` gives
        // back.
        std::vector<Uint8> coverage;
        std::array<Uint8, 256> grey{};
        // On the software renderer a picture is kept, where that is smaller
        // than its texture, as runs of one colour along each row (a
        // background of a few hundred colours in broad bands; a button's
        // flat face and the clear space around it): `runs` holds each run's
        // RGBA32 colour, `run_lengths` its length less one, and `row_runs[y]`
        // is where row y's runs start. An opaque picture that does not make
        // such runs is kept as its colours alone, three bytes a pixel
        // instead of four. Both are drawn the same way as texts.
        std::vector<Uint8> colours;
        std::vector<Uint32> runs;
        std::vector<Uint8> run_lengths;
        std::vector<Uint32> row_runs;

        std::size_t pixels() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
        std::size_t runs_bytes() const { return runs.size() * 5 + row_runs.size() * 4; }
        // Row y's runs, from its RGBA32 pixels, after those of the rows
        // above it (`row_runs` sized for every row).
        void add_runs(int y, const std::uint8_t* row);
    };
    struct TextKey {
        std::string text;
        int pixels;
        bool bold;
        int wrap;
        LineAlign align;
        bool mirrored;
        auto operator<=>(const TextKey&) const = default;
    };
    // Path and drawn size (0 x 0: the picture's own size).
    using PictureKey = std::tuple<std::string, int, int>;

    void draw_node(const runtime::Node& node, const Box& parent);
    // The rendering of a text as drawn in a box `width` canvas units wide,
    // made and cached on first use; nullptr for nothing to draw.
    Texture* text_texture(std::string_view text, float size, float width, runtime::TextAlign align, bool bold);
    const Texture* picture_texture(const std::string& path, int width, int height);
    Texture make_texture(SDL_Surface& surface, bool opaque);
    // A rendered text kept as its coverage alone (see Texture), or without
    // it when its colour is not one grey for each coverage.
    static Texture coverage_texture(SDL_Surface& surface);
    // The picture stretched linearly to width x height as it is read.
    Texture stretched_texture(PngReader& reader, int width, int height);
    // Blown up twice or more, each pixel a block (pixel art stays sharp).
    Texture enlarged_texture(SDL_Surface& source, int width, int height, bool opaque);
    // `t` with its size, counted in the caches' bytes; on the software
    // renderer kept compact (see keep_compact) where it can be.
    Texture placed(Texture t, int width, int height, bool opaque, bool with_runs);
    void prune(std::size_t budget);
    // Draws a text kept as coverage at `at`, as its white texture would be.
    void draw_coverage(const Texture& t, SDL_Rect at, platform::Color color);
    // A picture's pixels kept as bytes, drawn as their texture would be:
    // the part `part` of it to `at` (same size). `row(y, pixels)` fills
    // part.w pixels of row y of the picture, in `scratch`'s format.
    struct Scratch {
        TexturePtr texture;
        Uint32 format = 0;
        int width = 0;
    };
    void draw_in_rows(Scratch& scratch, SDL_Rect part, SDL_Rect at, platform::Color color, SDL_BlendMode mode,
                      const std::function<void(int, Uint32*)>& row);
    // Keeps `t` from its RGBA32 rows `pixels` as runs (unless `with_runs`
    // is false: a picture read as runs already and found to make too many),
    // or as colours when it is opaque, whichever is smaller than its
    // texture, and counts that instead of the texture. Returns whether it
    // did: the texture may then go.
    bool keep_compact(Texture& t, const void* pixels, int pitch, bool with_runs);
    // Reads `reader`'s picture at width x height straight into runs, counted
    // in the caches' bytes, into `t`; false, `t` untouched, when it cannot be
    // read (reader.ok() is false) or its runs would be no smaller than its
    // colours or texture.
    bool read_into_runs(PngReader& reader, int width, int height, Texture& t);

    // The model of one skin, drawn at its views' size, while it turns.
    struct Model {
        std::unique_ptr<SkinModelCanvas> canvas;
        SurfacePtr shown;     // at the size drawn, on the software renderer
        TexturePtr texture;   // what is copied to the output
        int texture_width = 0;
        int texture_height = 0;
        std::uint64_t used = 0;
    };
    Model* model_of(const std::string& view_path, const runtime::SkinViewPicture& view);
    const runtime::SkinTurn* turn_ = nullptr;
    const platform::CatalogueTable* catalogue_ = nullptr;
    std::map<std::string, Model> models_;  // by skin path

    SDL_Renderer& renderer_;
    std::filesystem::path assets_dir_;
    platform::Log& log_;
    bool software_ = false;
    Fonts& fonts();
    std::shared_future<FontFiles> font_files_;
    std::optional<Fonts> fonts_;
    Letterbox letterbox_{1, 1};
    std::uint64_t frame_ = 0;

    std::map<PictureKey, Texture> pictures_;
    std::map<TextKey, Texture> texts_;
    std::set<std::string> failed_;  // pictures already reported unreadable
    std::function<void(const DrawnText&)> text_check_;
    std::size_t bytes_ = 0;
    bool texts_drawn_ = true;
    bool noting_ = false;  // see let_go_of_all_but()
    bool let_go_ = false;
    // A few rows, refilled with each text's or picture's pixels in turn.
    Scratch text_rows_{nullptr, SDL_PIXELFORMAT_ARGB8888};
    Scratch picture_rows_{nullptr, SDL_PIXELFORMAT_RGBA32};
};

}  // namespace hosts::desktop
