// The player model as SDL draws it, against the skin card's shipped flat
// views at rest and against a reference of our own at every angle: a ray
// cast through each pixel's centre into the boxes of the standard skin
// layout, the nearest opaque skin pixel winning. The reference shares no
// code with the model: it knows the layout from the layout's own
// description, and depth from the rays, not from any ordering of faces.

#include <gtest/gtest.h>

#include <SDL_image.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hosts/desktop/sdl.hpp"
#include "hosts/desktop/skin_model_view.hpp"
#include "runtime/skin_model.hpp"
#include "support/catalogue.hpp"

namespace {

namespace fs = std::filesystem;
using hosts::desktop::SkinModelCanvas;
using hosts::desktop::SurfacePtr;
using runtime::ArmStyle;

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

Rgba pixel(const SDL_Surface& s, int x, int y) {
    const auto* p = static_cast<const std::uint8_t*>(s.pixels) + y * s.pitch + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

SurfacePtr rgba_surface(int w, int h) {
    return SurfacePtr{SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32)};
}

SurfacePtr load_rgba(const fs::path& file) {
    SurfacePtr loaded{IMG_Load(file.c_str())};
    if (!loaded) return nullptr;
    return SurfacePtr{SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0)};
}

// ---- the reference ----------------------------------------------------------

// A box of the standard layout: its place (skin pixels; x to the viewer's
// right at rest, y up from the feet, z toward the viewer), its size, where
// it unfolds in the skin, and how far the outer layer stands off when
// turning (half a pixel for the hat, a quarter for the rest).
struct RefBox {
    double x, y, z;
    int w, h, d;
    int u, v;
    bool mirrored;
    bool outer;
    double lift;
};

std::vector<RefBox> reference_boxes(ArmStyle arms, int skin_height, bool outer) {
    const int a = arms == ArmStyle::Slim ? 3 : 4;
    std::vector<RefBox> b{
        {-4, 24, -4, 8, 8, 8, 0, 0, false, false, 0},     // head
        {-4, 12, -2, 8, 12, 4, 16, 16, false, false, 0},  // body
        {-4.0 - a, 12, -2, a, 12, 4, 40, 16, false, false, 0},  // right arm
        {-4, 0, -2, 4, 12, 4, 0, 16, false, false, 0},    // right leg
    };
    if (skin_height == 32) {
        b.push_back({4, 12, -2, a, 12, 4, 40, 16, true, false, 0});
        b.push_back({0, 0, -2, 4, 12, 4, 0, 16, true, false, 0});
        if (outer) b.push_back({-4, 24, -4, 8, 8, 8, 32, 0, false, true, 0.5});
        return b;
    }
    b.push_back({4, 12, -2, a, 12, 4, 32, 48, false, false, 0});  // left arm
    b.push_back({0, 0, -2, 4, 12, 4, 16, 48, false, false, 0});   // left leg
    if (!outer) return b;
    b.push_back({-4, 24, -4, 8, 8, 8, 32, 0, false, true, 0.5});       // hat
    b.push_back({-4, 12, -2, 8, 12, 4, 16, 32, false, true, 0.25});    // jacket
    b.push_back({-4.0 - a, 12, -2, a, 12, 4, 40, 32, false, true, 0.25});  // right sleeve
    b.push_back({4, 12, -2, a, 12, 4, 48, 48, false, true, 0.25});     // left sleeve
    b.push_back({-4, 0, -2, 4, 12, 4, 0, 32, false, true, 0.25});      // right trousers
    b.push_back({0, 0, -2, 4, 12, 4, 0, 48, false, true, 0.25});       // left trousers
    return b;
}

struct Ray {
    double o[3];
    double d[3];
};

// The skin pixel a ray entering `box` through the face it enters by shows,
// and how far along the ray that is; nullopt when it misses.
struct Hit {
    double t;
    int tx, ty;
};

std::optional<Hit> enter(const Ray& ray, const RefBox& box, double lift) {
    const double lo[3] = {box.x - lift, box.y - lift, box.z - lift};
    const double hi[3] = {box.x + box.w + lift, box.y + box.h + lift, box.z + box.d + lift};
    double t_in = -1e30, t_out = 1e30;
    int axis = -1;
    bool from_low = false;
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(ray.d[i]) < 1e-12) {
            if (ray.o[i] < lo[i] || ray.o[i] > hi[i]) return std::nullopt;
            continue;
        }
        double a = (lo[i] - ray.o[i]) / ray.d[i];
        double b = (hi[i] - ray.o[i]) / ray.d[i];
        const bool low_first = a < b;
        if (!low_first) std::swap(a, b);
        if (a > t_in) {
            t_in = a;
            axis = i;
            from_low = low_first;
        }
        t_out = std::min(t_out, b);
    }
    if (axis < 0 || t_in > t_out || t_in < 0) return std::nullopt;
    double p[3];
    for (int i = 0; i < 3; ++i) p[i] = ray.o[i] + ray.d[i] * t_in;
    const auto frac = [&](int i, bool reversed) {
        const double f = (p[i] - lo[i]) / (hi[i] - lo[i]);
        return std::clamp(reversed ? 1.0 - f : f, 0.0, 0.999999);
    };
    const int u = box.u, v = box.v, w = box.w, h = box.h, d = box.d;
    // The face entered, as seen from outside: across (s) and down (t) it,
    // and where it lies in the layout: top and bottom above a strip of
    // right side, front, left side, back.
    double s = 0, t = 0;
    int fu = 0, fv = 0, fw = 0, fh = 0;
    enum { Right, Front, Left, Back, Top, Bottom } face{};
    if (axis == 2) face = from_low ? Back : Front;
    if (axis == 0) face = from_low ? Right : Left;
    if (axis == 1) face = from_low ? Bottom : Top;
    switch (face) {
        case Front: s = frac(0, false), t = frac(1, true); break;
        case Back: s = frac(0, true), t = frac(1, true); break;
        case Right: s = frac(2, false), t = frac(1, true); break;
        case Left: s = frac(2, true), t = frac(1, true); break;
        case Top: s = frac(0, false), t = frac(2, false); break;
        case Bottom: s = frac(0, false), t = frac(2, true); break;
    }
    // A mirrored limb is the other one reflected left for right: each face
    // reads backwards, and its outward side wears the other's outward side.
    if (box.mirrored) {
        s = 1.0 - s;
        if (face == Right || face == Left) face = face == Right ? Left : Right;
    }
    switch (face) {
        case Front: fu = u + d, fv = v + d, fw = w, fh = h; break;
        case Back: fu = u + 2 * d + w, fv = v + d, fw = w, fh = h; break;
        case Right: fu = u, fv = v + d, fw = d, fh = h; break;
        case Left: fu = u + d + w, fv = v + d, fw = d, fh = h; break;
        case Top: fu = u + d, fv = v, fw = w, fh = d; break;
        case Bottom: fu = u + d + w, fv = v, fw = w, fh = d; break;
    }
    s = std::clamp(s, 0.0, 0.999999);
    return Hit{t_in, fu + static_cast<int>(s * fw), fv + static_cast<int>(t * fh)};
}

// The model as the reference sees it, `perspective` with the camera 72
// skin pixels in front of its centre, the outer layer lifted and the whole
// drawn at 0.88 of its size at rest, else orthographic with the outer layer
// lying on the base.
SurfacePtr reference(const SDL_Surface& skin, ArmStyle arms, bool outer, double yaw_deg, double pitch_deg,
                     bool perspective, int width, int height, std::vector<bool>* ambiguous = nullptr) {
    if (ambiguous != nullptr) ambiguous->assign(static_cast<std::size_t>(width * height), false);
    constexpr double camera = 72.0;
    SurfacePtr out = rgba_surface(width, height);
    SDL_FillRect(out.get(), nullptr, 0);
    const auto boxes = reference_boxes(arms, skin.h, outer);
    const double yaw = yaw_deg * std::numbers::pi / 180.0, pitch = pitch_deg * std::numbers::pi / 180.0;
    // From the viewer's space back into the model's: undo the pitch, then
    // the yaw, and move the centre back up to 16 above the feet.
    const auto to_model = [&](const double in[3], double out3[3], bool point) {
        const double y1 = in[1] * std::cos(pitch) + in[2] * std::sin(pitch);
        const double z1 = -in[1] * std::sin(pitch) + in[2] * std::cos(pitch);
        out3[0] = in[0] * std::cos(yaw) - z1 * std::sin(yaw);
        out3[2] = in[0] * std::sin(yaw) + z1 * std::cos(yaw);
        out3[1] = y1 + (point ? 16.0 : 0.0);
    };
    const double scale = width / 16.0 * (perspective ? 0.88 : 1.0);
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px) {
            const double sx = (px + 0.5 - width / 2.0) / scale;
            const double sy = -(py + 0.5 - height / 2.0) / scale;
            double o[3], d[3];
            if (perspective) {
                o[0] = 0, o[1] = 0, o[2] = camera;
                d[0] = sx, d[1] = sy, d[2] = -camera;
            } else {
                o[0] = sx, o[1] = sy, o[2] = 1000;
                d[0] = 0, d[1] = 0, d[2] = -1;
            }
            Ray ray{};
            to_model(o, ray.o, true);
            to_model(d, ray.d, false);
            std::optional<Hit> best;
            bool tied = false;
            for (const RefBox& box : boxes) {
                const auto hit = enter(ray, box, perspective ? box.lift : 0.0);
                if (!hit || pixel(skin, hit->tx, hit->ty).a == 0) continue;
                // Of an outer face lying on a base face (at rest), the outer.
                const double t = hit->t - (box.outer ? 1e-6 : 0.0);
                if (best && std::fabs(t - best->t) < 1e-9 && !(pixel(skin, hit->tx, hit->ty) == pixel(skin, best->tx, best->ty)))
                    tied = true;
                else if (!best || t < best->t)
                    tied = false;
                if (!best || t < best->t) best = Hit{t, hit->tx, hit->ty};
            }
            if (!best) continue;
            // Two lifted boxes that overlap (a sleeve and the jacket at the
            // shoulder) meet in one plane there: either may show.
            if (tied && ambiguous != nullptr) (*ambiguous)[static_cast<std::size_t>(py * width + px)] = true;
            const Rgba c = pixel(skin, best->tx, best->ty);
            auto* p = static_cast<std::uint8_t*>(out->pixels) + py * out->pitch + px * 4;
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    return out;
}

// ---- comparing ------------------------------------------------------------------

// Pixels that differ where the reference is one colour all around them: a
// face or a skin pixel out of place shows there. Where the reference
// changes colour within two pixels' reach (an edge of a face or of a skin
// pixel), the two may round a pixel centre differently; those only count
// toward `edges`.
struct Difference {
    int inside = 0;
    int edges = 0;
    int first_x = -1, first_y = -1;
};

Difference compare(const SDL_Surface& drawn, const SDL_Surface& ref, const std::vector<bool>& ambiguous) {
    Difference diff;
    for (int y = 0; y < ref.h; ++y)
        for (int x = 0; x < ref.w; ++x) {
            const Rgba r = pixel(ref, x, y);
            if (pixel(drawn, x, y) == r) continue;
            // Where either of two faces may show, the edge between them may
            // lie anywhere within it: its reach counts as an edge.
            bool near_ambiguous = false;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < ref.w && ny < ref.h && ambiguous[static_cast<std::size_t>(ny * ref.w + nx)])
                        near_ambiguous = true;
                }
            if (near_ambiguous) {
                ++diff.edges;
                continue;
            }
            bool uniform = true;
            for (int dy = -2; dy <= 2 && uniform; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    // The picture's own edge cuts what lies beyond it.
                    if (nx < 0 || ny < 0 || nx >= ref.w || ny >= ref.h || !(pixel(ref, nx, ny) == r)) {
                        uniform = false;
                        break;
                    }
                }
            if (uniform) {
                if (diff.inside++ == 0) diff.first_x = x, diff.first_y = y;
            } else {
                ++diff.edges;
            }
        }
    return diff;
}

int figure_pixels(const SDL_Surface& s) {
    int n = 0;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) n += pixel(s, x, y).a != 0 ? 1 : 0;
    return n;
}

// ---- fixtures ----------------------------------------------------------------------

// A skin whose every pixel differs from its neighbours, so that any pixel
// or face out of place shows; the outer layer clear in a scattered third of
// its pixels, and a slim skin's unused columns clear.
SurfacePtr fixture_skin(ArmStyle arms, int height) {
    SurfacePtr s = rgba_surface(64, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 64; ++x) {
            std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093U ^ static_cast<std::uint32_t>(y) * 19349663U;
            h = (h ^ (h >> 13)) * 1274126177U;
            auto* p = static_cast<std::uint8_t*>(s->pixels) + y * s->pitch + x * 4;
            p[0] = static_cast<std::uint8_t>(40 + (h & 0xBF));
            p[1] = static_cast<std::uint8_t>(40 + ((h >> 8) & 0xBF));
            p[2] = static_cast<std::uint8_t>(40 + ((h >> 16) & 0xBF));
            p[3] = 255;
            const bool outer_area = (y < 16 && x >= 32) || (y >= 32 && y < 48) || (y >= 48 && (x < 16 || x >= 48));
            if (outer_area && (x * 7 + y * 3) % 3 == 0) p[3] = 0;
        }
    if (arms == ArmStyle::Slim) {
        const auto clear = [&](int x0, int y0, int w, int h) {
            for (int y = y0; y < y0 + h; ++y)
                for (int x = x0; x < x0 + w; ++x) static_cast<std::uint8_t*>(s->pixels)[y * s->pitch + x * 4 + 3] = 0;
        };
        clear(50, 16, 2, 4);
        clear(54, 20, 2, 12);
        if (height == 64) {
            clear(42, 48, 2, 4);
            clear(46, 52, 2, 12);
        }
    }
    return s;
}

class SkinModel : public ::testing::Test {
protected:
    static void SetUpTestSuite() { IMG_Init(IMG_INIT_PNG); }
};

// ---- at rest: the shipped views -------------------------------------------------

// Every skin of the catalogue, at rest, as the views it lists: its front
// view at 0 degrees, its back view half a turn on.
TEST_F(SkinModel, AtRestIsTheShippedFrontAndBackViewPixelForPixel) {
    const fs::path assets(EMBERLEAF_ASSETS_DIR);
    const auto& skins = test_support::catalogue().skins;
    ASSERT_FALSE(skins.empty());
    for (const auto& entry : skins) {
        SCOPED_TRACE(entry.file);
        const SurfacePtr skin = load_rgba(assets / entry.file);
        ASSERT_TRUE(skin) << IMG_GetError();
        ASSERT_EQ(entry.pictures.size(), 2U) << "a front and a back view";
        for (const std::string& view : entry.pictures) {
            const auto seen = runtime::skin_view_picture(test_support::catalogue(), view);
            ASSERT_TRUE(seen) << view;
            EXPECT_EQ(seen->skin, entry.file);
            const SurfacePtr shipped = load_rgba(assets / view);
            ASSERT_TRUE(shipped) << IMG_GetError();
            SkinModelCanvas canvas(shipped->w, shipped->h, *skin, entry.arms);
            canvas.draw(runtime::turning_pose(0.0F, 0.0F, seen->back));
            int off = 0, first_x = -1, first_y = -1;
            for (int y = 0; y < shipped->h; ++y)
                for (int x = 0; x < shipped->w; ++x) {
                    const Rgba a = pixel(canvas.pixels(), x, y), b = pixel(*shipped, x, y);
                    // Clear is clear, whatever colour it carries.
                    if (a == b || (a.a == 0 && b.a == 0)) continue;
                    if (off++ == 0) first_x = x, first_y = y;
                }
            EXPECT_EQ(off, 0) << view << ": first at " << first_x << "," << first_y;
        }
    }
}

// The catalogue says which arms the model wears; the skin's pixels, and the
// skin's source (which the painter holds to its pixels and the skin pack
// takes its model from), must say the same.
TEST_F(SkinModel, ShippedSkinsWearTheArmsTheCatalogueDeclares) {
    const fs::path assets(EMBERLEAF_ASSETS_DIR);
    for (const auto& entry : test_support::catalogue().skins) {
        SCOPED_TRACE(entry.file);
        const SurfacePtr skin = load_rgba(assets / entry.file);
        ASSERT_TRUE(skin);
        std::string why;
        const auto found = runtime::arm_style_of(static_cast<const std::uint8_t*>(skin->pixels), skin->w, skin->h, &why);
        EXPECT_EQ(found, entry.arms) << why;
        std::ifstream source(fs::path(EMBERLEAF_SOURCE_DIR) / "content/skins" / fs::path(entry.file).replace_extension(".json"));
        ASSERT_TRUE(source) << "no source for " << entry.file;
        EXPECT_EQ(nlohmann::json::parse(source).value("arms", std::string()), runtime::arm_style_name(entry.arms));
    }
}

// ---- turned: against the reference ---------------------------------------------------

struct Angle {
    float yaw;
    float pitch;
    bool perspective;  // turning (motion 1) rather than at rest
};

struct Dressing {
    ArmStyle arms;
    int skin_height;
    bool outer;
};

class SkinModelAngles : public ::testing::TestWithParam<Dressing> {
protected:
    static void SetUpTestSuite() { IMG_Init(IMG_INIT_PNG); }
};

TEST_P(SkinModelAngles, MatchesTheReferenceRays) {
    const Dressing dress = GetParam();
    const SurfacePtr skin = fixture_skin(dress.arms, dress.skin_height);
    constexpr int w = 128, h = 256;
    static constexpr Angle angles[] = {
        {0, 0, false}, {180, 0, false}, {90, 0, false},                                 // orthographic, at rest and edge-on
        {0, 0, true},  {45, 0, true},   {90, 0, true}, {180, 0, true}, {270, 0, true},  // turning
        {45, 25, true}, {225, -25, true},                                              // and tipped
    };
    SkinModelCanvas canvas(w, h, *skin, dress.arms);
    for (const Angle& a : angles) {
        SCOPED_TRACE("yaw " + std::to_string(a.yaw) + " pitch " + std::to_string(a.pitch) +
                     (a.perspective ? " turning" : " orthographic"));
        canvas.draw({a.yaw, a.pitch, a.perspective ? 1.0F : 0.0F}, dress.outer);
        std::vector<bool> ambiguous;
        const SurfacePtr ref = reference(*skin, dress.arms, dress.outer, a.yaw, a.pitch, a.perspective, w, h, &ambiguous);
        const Difference diff = compare(canvas.pixels(), *ref, ambiguous);
        const int figure = figure_pixels(*ref);
        ASSERT_GT(figure, w * h / 10);
        // The lifted outer boxes cut into each other at the shoulders and
        // the neck, which no order of whole faces can draw as rays see it:
        // there a few pixels may differ, never a face or a skin pixel's
        // worth (at this size one skin pixel covers 64).
        const int allowed = dress.outer && a.perspective ? figure / 200 : 0;
        EXPECT_LE(diff.inside, allowed) << "first at " << diff.first_x << "," << diff.first_y << " (" << diff.edges
                                  << " more at edges)";
        // SKIN_MODEL_DUMP=DIR keeps the first pair that differs, to look at.
        if (const char* dump = std::getenv("SKIN_MODEL_DUMP"); dump && diff.inside > 0) {
            IMG_SavePNG(&canvas.pixels(), (std::string(dump) + "/drawn.png").c_str());
            IMG_SavePNG(ref.get(), (std::string(dump) + "/ref.png").c_str());
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Dressings, SkinModelAngles,
    ::testing::Values(Dressing{ArmStyle::Classic, 64, true}, Dressing{ArmStyle::Classic, 64, false},
                      Dressing{ArmStyle::Slim, 64, true}, Dressing{ArmStyle::Slim, 64, false},
                      Dressing{ArmStyle::Classic, 32, true}),
    [](const ::testing::TestParamInfo<Dressing>& dressing) {
        const Dressing& d = dressing.param;
        return std::string(d.arms == ArmStyle::Slim ? "slim" : "classic") + (d.skin_height == 32 ? "_legacy" : "") +
               (d.outer ? "_with_outer_layer" : "_base_only");
    });

// ---- the arm style from the pixels ------------------------------------------------------

TEST(SkinArmStyle, ReadFromTheColumnsASlimArmLeavesClear) {
    struct Case {
        const char* what;
        int height;
        ArmStyle painted;
        int spoil_x, spoil_y;  // a pixel made the other way; -1: none
        std::optional<ArmStyle> expected;
    };
    const Case cases[] = {
        {"classic", 64, ArmStyle::Classic, -1, -1, ArmStyle::Classic},
        {"slim", 64, ArmStyle::Slim, -1, -1, ArmStyle::Slim},
        {"legacy classic", 32, ArmStyle::Classic, -1, -1, ArmStyle::Classic},
        {"legacy slim", 32, ArmStyle::Slim, -1, -1, ArmStyle::Slim},
        {"slim with one left-arm column painted", 64, ArmStyle::Slim, 47, 60, std::nullopt},
        {"classic with a hole beside the right arm's back", 64, ArmStyle::Classic, 55, 25, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SurfacePtr skin = fixture_skin(c.painted, c.height);
        if (c.spoil_x >= 0) {
            auto* p = static_cast<std::uint8_t*>(skin->pixels) + c.spoil_y * skin->pitch + c.spoil_x * 4;
            p[3] = c.painted == ArmStyle::Slim ? 255 : 0;
        }
        std::string why;
        EXPECT_EQ(runtime::arm_style_of(static_cast<const std::uint8_t*>(skin->pixels), 64, c.height, &why), c.expected);
        if (!c.expected) {
            EXPECT_NE(why.find("neither classic nor slim"), std::string::npos) << why;
        }
    }
    std::string why;
    EXPECT_EQ(runtime::arm_style_of(nullptr, 32, 32, &why), std::nullopt);
    EXPECT_NE(why.find("64x64 or 64x32"), std::string::npos);
}

}  // namespace
