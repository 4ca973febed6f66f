#include "runtime/skin_model.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace runtime {

const char* arm_style_name(ArmStyle style) { return style == ArmStyle::Slim ? "slim" : "classic"; }

std::optional<SkinViewPicture> skin_view_picture(const platform::CatalogueTable& catalogue, std::string_view path) {
    if (path.empty()) return std::nullopt;
    for (const auto& skin : catalogue.skins)
        for (std::size_t i = 0; i < skin.pictures.size() && i < 2; ++i)
            if (skin.pictures[i] == path) return SkinViewPicture{skin.file, i == 1, skin.arms};
    return std::nullopt;
}

namespace {

// Degrees from rest: how far `yaw` lies from the nearest whole turn.
float from_rest(float yaw) {
    const float wrapped = std::remainder(yaw, 360.0F);
    return std::fabs(wrapped);
}

}  // namespace

SkinPose turning_pose(float yaw, float pitch, bool back) {
    pitch = std::clamp(pitch, -kMaxPitch, kMaxPitch);
    const float away = std::max(from_rest(yaw), std::fabs(pitch));
    const float t = std::clamp(away / kFullMotion, 0.0F, 1.0F);
    // Eased, so that the perspective and the outer layer's lift come and go
    // without a jolt at either end.
    return {yaw + (back ? 180.0F : 0.0F), pitch, t * t * (3.0F - 2.0F * t)};
}

namespace {

struct Vec3 {
    float x, y, z;
};

// One box of the model: where it lies (model units, one per skin pixel: x
// to the viewer's right at rest, y up from the feet, z toward the viewer),
// where its faces lie in the skin (the standard unfolding around u, v), and
// how far the outer layer stands off the base when fully turned.
struct BoxPart {
    Vec3 low;       // the corner of least x, y, z
    int w, h, d;    // its size, which is also its faces' size in the skin
    int u, v;       // where it is unfolded
    bool mirrored;  // the legacy left limbs: the right ones' faces, flipped
    bool outer;
    float inflate;
    // Faces that lie wholly against a neighbour (a leg's top under the
    // body, an arm's inner side): never seen, and left out so that no
    // ordering of faces can bring one forward. Bits in faces_of()'s order.
    unsigned hidden = 0;
};

enum FaceBit : unsigned { kFront = 1, kBack = 2, kRight = 4, kLeft = 8, kTop = 16, kBottom = 32 };

// Bedrock's geometry lifts the hat by half a pixel, the rest of the outer
// layer by a quarter.
constexpr float kHatLift = 0.5F;
constexpr float kClothLift = 0.25F;
// The camera's distance from the model's centre in perspective, in model
// units: near enough that a turn reads as depth, far enough that the
// nearest arm is not blown up.
constexpr float kCameraDistance = 72.0F;
// In perspective the nearest parts grow: the whole is drawn this much
// smaller when fully turned, so that the hat still fits the picture.
constexpr float kTurnedScale = 0.88F;
constexpr float kFigureWidth = 16.0F;
// How many skin pixels a drawn quad spans, across and down (fewer at a
// face's edge). Two would halve the triangles, but the renderer's own
// rounding then moves the pixels inside a quad by a screen pixel or two.
constexpr int kCell = 1;
// How far, in output pixels, each quad reaches past its edges while
// turning.
constexpr float kSeamOverlap = 0.5F;
constexpr float kFigureCentreY = 16.0F;

std::vector<BoxPart> parts_of(const SkinModel& model) {
    const int aw = model.arms == ArmStyle::Slim ? 3 : 4;
    const float a = static_cast<float>(aw);
    const bool legacy = model.skin_height == 32;
    std::vector<BoxPart> parts;
    const auto base = [&](Vec3 low, int w, int h, int d, int u, int v, unsigned hidden, bool mirrored = false) {
        parts.push_back({low, w, h, d, u, v, mirrored, false, 0.0F, hidden});
    };
    const auto outer = [&](Vec3 low, int w, int h, int d, int u, int v, float lift) {
        if (model.outer_layer) parts.push_back({low, w, h, d, u, v, false, true, lift});
    };
    base({-4, 24, -4}, 8, 8, 8, 0, 0, 0);
    outer({-4, 24, -4}, 8, 8, 8, 32, 0, kHatLift);
    base({-4, 12, -2}, 8, 12, 4, 16, 16, kRight | kLeft | kBottom);
    base({-4 - a, 12, -2}, aw, 12, 4, 40, 16, kLeft);
    base({-4, 0, -2}, 4, 12, 4, 0, 16, kTop | kLeft);
    if (legacy) {
        base({4, 12, -2}, aw, 12, 4, 40, 16, kRight, true);
        base({0, 0, -2}, 4, 12, 4, 0, 16, kTop | kRight, true);
        return parts;
    }
    base({4, 12, -2}, aw, 12, 4, 32, 48, kRight);
    base({0, 0, -2}, 4, 12, 4, 16, 48, kTop | kRight);
    outer({-4, 12, -2}, 8, 12, 4, 16, 32, kClothLift);
    outer({-4 - a, 12, -2}, aw, 12, 4, 40, 32, kClothLift);
    outer({4, 12, -2}, aw, 12, 4, 48, 48, kClothLift);
    outer({-4, 0, -2}, 4, 12, 4, 0, 32, kClothLift);
    outer({0, 0, -2}, 4, 12, 4, 0, 48, kClothLift);
    return parts;
}

struct TexRect {
    int u, v, w, h;
};

// A face as seen from outside the box: its corners top-left, top-right,
// bottom-right, bottom-left, and the part of the skin over it.
struct Face {
    std::array<Vec3, 4> corners;
    TexRect tex;
};

std::array<Face, 6> faces_of(const BoxPart& p, float lift) {
    const float x0 = p.low.x - lift, y0 = p.low.y - lift, z0 = p.low.z - lift;
    const float x1 = p.low.x + static_cast<float>(p.w) + lift;
    const float y1 = p.low.y + static_cast<float>(p.h) + lift;
    const float z1 = p.low.z + static_cast<float>(p.d) + lift;
    const int u = p.u, v = p.v, w = p.w, h = p.h, d = p.d;
    // The standard unfolding: top and bottom above the strip that runs
    // right side, front, left side, back around the box (the player's right
    // is the viewer's left at rest).
    TexRect right{u, v + d, d, h}, left{u + d + w, v + d, d, h};
    if (p.mirrored) std::swap(right, left);
    return {{
        {{{{x0, y1, z1}, {x1, y1, z1}, {x1, y0, z1}, {x0, y0, z1}}}, {u + d, v + d, w, h}},              // front
        {{{{x1, y1, z0}, {x0, y1, z0}, {x0, y0, z0}, {x1, y0, z0}}}, {u + 2 * d + w, v + d, w, h}},      // back
        {{{{x0, y1, z0}, {x0, y1, z1}, {x0, y0, z1}, {x0, y0, z0}}}, right},                            // right side
        {{{{x1, y1, z1}, {x1, y1, z0}, {x1, y0, z0}, {x1, y0, z1}}}, left},                             // left side
        {{{{x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}}}, {u + d, v, w, d}},                  // top
        {{{{x0, y0, z1}, {x1, y0, z1}, {x1, y0, z0}, {x0, y0, z0}}}, {u + d + w, v, w, d}},              // bottom
    }};
}

// The model turned by the pose, about its centre: yaw about the upright
// axis, then pitch about the horizontal one.
class Turn {
public:
    explicit Turn(const SkinPose& pose) {
        const float yaw = pose.yaw * std::numbers::pi_v<float> / 180.0F;
        const float pitch = std::clamp(pose.pitch, -kMaxPitch, kMaxPitch) * std::numbers::pi_v<float> / 180.0F;
        cy_ = std::cos(yaw);
        sy_ = std::sin(yaw);
        cp_ = std::cos(pitch);
        sp_ = std::sin(pitch);
    }
    Vec3 operator()(Vec3 p) const {
        const float y = p.y - kFigureCentreY;
        const float x1 = p.x * cy_ + p.z * sy_;
        const float z1 = -p.x * sy_ + p.z * cy_;
        return {x1, y * cp_ - z1 * sp_, y * sp_ + z1 * cp_};
    }

private:
    float cy_, sy_, cp_, sp_;
};

}  // namespace

std::vector<ModelTriangle> project_skin_model(const SkinModel& model, const SkinPose& pose, int width, int height) {
    const Turn turn(pose);
    const float motion = std::clamp(pose.motion, 0.0F, 1.0F);
    const float scale = static_cast<float>(width) / kFigureWidth * (1.0F - (1.0F - kTurnedScale) * motion);
    const float cx = static_cast<float>(width) / 2.0F;
    const float cy = static_cast<float>(height) / 2.0F;
    const float tex_w = static_cast<float>(model.skin_width);
    const float tex_h = static_cast<float>(model.skin_height);
    const auto project = [&](Vec3 turned, float u, float v) {
        const float perspective = kCameraDistance / (kCameraDistance - turned.z);
        const float f = 1.0F + motion * (perspective - 1.0F);
        return ModelVertex{cx + scale * turned.x * f, cy - scale * turned.y * f, u / tex_w, v / tex_h};
    };

    // At rest every corner falls on a whole pixel and nothing can gap.
    const float overlap = motion > 0.0F ? kSeamOverlap : 0.0F;
    struct Drawn {
        float depth;
        bool outer;
        std::size_t first;  // its triangles in `cells`
        std::size_t count;
    };
    std::vector<Drawn> faces;
    std::vector<ModelTriangle> cells;
    for (const BoxPart& part : parts_of(model)) {
        const auto faces_here = faces_of(part, part.inflate * motion);
        for (std::size_t which = 0; which < faces_here.size(); ++which) {
            if ((part.hidden & (1U << which)) != 0) continue;
            const Face& face = faces_here[which];
            std::array<Vec3, 4> t{};
            for (std::size_t i = 0; i < 4; ++i) t[i] = turn(face.corners[i]);
            std::array<ModelVertex, 4> s{};
            for (std::size_t i = 0; i < 4; ++i) s[i] = project(t[i], 0, 0);
            // Facing the viewer: its corners run clockwise on the screen (y
            // downward). Edge-on faces (the sides at rest) have no area.
            float area = 0.0F;
            for (std::size_t i = 0; i < 4; ++i) {
                const auto& a = s[i];
                const auto& b = s[(i + 1) % 4];
                area += a.x * b.y - b.x * a.y;
            }
            if (area <= 1e-3F * scale * scale) continue;

            // Quads of kCell x kCell skin pixels: the renderer interpolates
            // texture coordinates linearly across a triangle, which in
            // perspective would bend a large face's pixels; over so few it
            // cannot show.
            const int cols = face.tex.w, rows = face.tex.h;
            std::vector<ModelVertex> grid(static_cast<std::size_t>((cols + 1) * (rows + 1)));
            for (int r = 0; r <= rows; ++r) {
                const float fr = static_cast<float>(r) / static_cast<float>(rows);
                for (int c = 0; c <= cols; ++c) {
                    const float fc = static_cast<float>(c) / static_cast<float>(cols);
                    // Bilinear over the face's corners (it is flat, so this
                    // is the point on it).
                    const auto mix = [&](float Vec3::*m) {
                        const float top = t[0].*m + (t[1].*m - t[0].*m) * fc;
                        const float bottom = t[3].*m + (t[2].*m - t[3].*m) * fc;
                        return top + (bottom - top) * fr;
                    };
                    // The mirrored limbs read their faces right to left.
                    const int tc = part.mirrored ? cols - c : c;
                    grid[static_cast<std::size_t>(r * (cols + 1) + c)] =
                        project({mix(&Vec3::x), mix(&Vec3::y), mix(&Vec3::z)},
                                static_cast<float>(face.tex.u + tc), static_cast<float>(face.tex.v + r));
                }
            }
            float depth = 0.0F;
            for (const auto& p : t) depth += p.z / 4.0F;
            const std::size_t first = cells.size();
            // Whether every skin pixel of columns [c0, c1) and rows [r0, r1)
            // of this face is clear: nothing to draw there.
            const auto all_clear = [&](int r0, int r1, int c0, int c1) {
                if (!part.outer || model.clear.empty()) return false;
                for (int r = r0; r < r1; ++r)
                    for (int c = c0; c < c1; ++c) {
                        const int tx = face.tex.u + (part.mirrored ? cols - 1 - c : c);
                        const int ty = face.tex.v + r;
                        if (!model.clear[static_cast<std::size_t>(ty * model.skin_width + tx)]) return false;
                    }
                return true;
            };
            for (int r = 0; r < rows; r += kCell)
                for (int c = 0; c < cols; c += kCell) {
                    const int r1 = std::min(r + kCell, rows), c1 = std::min(c + kCell, cols);
                    if (all_clear(r, r1, c, c1)) continue;
                    const auto at = [&](int rr, int cc) { return grid[static_cast<std::size_t>(rr * (cols + 1) + cc)]; };
                    ModelVertex tl = at(r, c), tr = at(r, c1), br = at(r1, c1), bl = at(r1, c);
                    if (overlap > 0.0F) {
                        // Each cell's quad a little larger than its share: a
                        // renderer's triangles that only meet along an edge
                        // in between pixel centres may leave a seam.
                        const float mx = (tl.x + tr.x + br.x + bl.x) / 4.0F, my = (tl.y + tr.y + br.y + bl.y) / 4.0F;
                        for (ModelVertex* q : {&tl, &tr, &br, &bl}) {
                            const float dx = q->x - mx, dy = q->y - my;
                            const float len = std::hypot(dx, dy);
                            if (len > 0.0F) q->x += dx / len * overlap, q->y += dy / len * overlap;
                        }
                    }
                    cells.push_back({{tl, tr, br}, depth, part.outer});
                    cells.push_back({{tl, br, bl}, depth, part.outer});
                }
            faces.push_back({depth, part.outer, first, cells.size() - first});
        }
    }
    // Far to near; of two faces as near (the outer layer lying on the base
    // at rest), the base first.
    std::stable_sort(faces.begin(), faces.end(), [](const Drawn& a, const Drawn& b) {
        if (a.depth != b.depth) return a.depth < b.depth;
        return !a.outer && b.outer;
    });
    std::vector<ModelTriangle> out;
    out.reserve(cells.size());
    for (const Drawn& f : faces)
        out.insert(out.end(), cells.begin() + static_cast<std::ptrdiff_t>(f.first),
                   cells.begin() + static_cast<std::ptrdiff_t>(f.first + f.count));
    return out;
}

std::optional<ArmStyle> arm_style_of(const std::uint8_t* rgba, int width, int height, std::string* why) {
    const auto refuse = [why](std::string reason) -> std::optional<ArmStyle> {
        if (why != nullptr) *why = std::move(reason);
        return std::nullopt;
    };
    if (rgba == nullptr || width != 64 || (height != 64 && height != 32))
        return refuse("a skin is 64x64 or 64x32 pixels, this one is " + std::to_string(width) + "x" +
                      std::to_string(height));
    // What a 3-pixel arm leaves of a 4-pixel arm's place: two columns beside
    // its top and bottom, two beside its back.
    struct Area {
        int x, y, w, h;
    };
    std::vector<Area> unused{{50, 16, 2, 4}, {54, 20, 2, 12}};
    if (height == 64) {
        unused.push_back({42, 48, 2, 4});
        unused.push_back({46, 52, 2, 12});
    }
    int clear = 0, solid = 0, other = 0;
    for (const Area& a : unused)
        for (int y = a.y; y < a.y + a.h; ++y)
            for (int x = a.x; x < a.x + a.w; ++x) {
                const std::uint8_t alpha = rgba[(static_cast<std::size_t>(y) * 64 + static_cast<std::size_t>(x)) * 4 + 3];
                if (alpha == 0)
                    ++clear;
                else if (alpha == 255)
                    ++solid;
                else
                    ++other;
            }
    if (other == 0 && solid == 0) return ArmStyle::Slim;
    if (other == 0 && clear == 0) return ArmStyle::Classic;
    return refuse("the arms are neither classic nor slim: of the pixels a slim arm leaves clear, " +
                  std::to_string(clear) + " are clear and " + std::to_string(solid + other) + " are not");
}

}  // namespace runtime
