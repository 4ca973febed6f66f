#include "compose.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <numbers>

#include "json_file.hpp"
#include "skin.hpp"

namespace painter {

namespace {

using nlohmann::json;

float num(const json& j, const char* key, float fallback) { return j.contains(key) ? j[key].get<float>() : fallback; }
float num(const json& j, const char* key) {
    if (!j.contains(key)) throw Error(std::string("the step needs \"") + key + "\"");
    return j[key].get<float>();
}
Rgba color(const json& j, const char* key) {
    if (!j.contains(key)) throw Error(std::string("the step needs \"") + key + "\"");
    return parse_color(j[key].get<std::string>());
}

// Coverage of a pixel by a shape given as a signed distance (negative
// inside): a one-pixel soft edge, or a wider one for shadows and glows.
float coverage(float distance, float soft) {
    const float edge = std::max(soft, 1.0F);
    return std::clamp(0.5F - distance / edge, 0.0F, 1.0F);
}

void shade(Image& img, int x0, int y0, int x1, int y1, const std::function<float(float, float)>& distance, Rgba c,
           float soft, float opacity) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, img.width());
    y1 = std::min(y1, img.height());
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const float d = distance(static_cast<float>(x) + 0.5F, static_cast<float>(y) + 0.5F);
            img.blend(x, y, c, coverage(d, soft) * opacity);
        }
}

float rounded_rect_distance(float px, float py, float x, float y, float w, float h, float radius) {
    const float cx = x + w / 2.0F, cy = y + h / 2.0F;
    const float r = std::min({radius, w / 2.0F, h / 2.0F});
    const float qx = std::abs(px - cx) - (w / 2.0F - r);
    const float qy = std::abs(py - cy) - (h / 2.0F - r);
    const float outside = std::hypot(std::max(qx, 0.0F), std::max(qy, 0.0F));
    return outside + std::min(std::max(qx, qy), 0.0F) - r;
}

// Distance to a closed polygon, negative inside (even-odd rule).
float polygon_distance(float px, float py, const std::vector<std::pair<float, float>>& pts) {
    float best = 1e30F;
    bool inside = false;
    for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
        const auto [xi, yi] = pts[i];
        const auto [xj, yj] = pts[j];
        const float ex = xj - xi, ey = yj - yi;
        const float t = std::clamp(((px - xi) * ex + (py - yi) * ey) / (ex * ex + ey * ey), 0.0F, 1.0F);
        best = std::min(best, std::hypot(px - (xi + t * ex), py - (yi + t * ey)));
        if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside ? -best : best;
}

class Composer {
public:
    Composer(std::vector<std::filesystem::path> roots) : roots_(std::move(roots)) {}

    std::filesystem::path find(const std::string& name) const {
        for (const auto& root : roots_) {
            const auto path = root / name;
            if (std::filesystem::exists(path)) return path;
        }
        throw Error("\"" + name + "\" is in none of the source folders");
    }

    const Image& picture(const std::string& name) {
        auto it = cache_.find(name);
        if (it != cache_.end()) return it->second;
        return cache_.emplace(name, read_png(find(name))).first->second;
    }

    void run(Image& img, const json& step) {
        const std::string op = step.at("op").get<std::string>();
        const float opacity = num(step, "opacity", 1.0F);
        if (op == "fill") {
            const Rgba c = color(step, "color");
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) img.at(x, y) = c;
        } else if (op == "gradient") {
            gradient(img, step);
        } else if (op == "rect") {
            const float x = num(step, "x"), y = num(step, "y"), w = num(step, "w"), h = num(step, "h");
            const float radius = num(step, "radius", 0.0F), soft = num(step, "soft", 0.0F);
            const int grow = static_cast<int>(std::ceil(soft)) + 2;
            auto box = [&](float bx, float by, float bw, float bh, float br) {
                return [=](float px, float py) { return rounded_rect_distance(px, py, bx, by, bw, bh, br); };
            };
            const int x0 = static_cast<int>(x) - grow, y0 = static_cast<int>(y) - grow;
            const int x1 = static_cast<int>(x + w) + grow, y1 = static_cast<int>(y + h) + grow;
            if (step.contains("border")) {
                const float bw = num(step["border"], "width");
                shade(img, x0, y0, x1, y1, box(x, y, w, h, radius), color(step["border"], "color"), soft, opacity);
                shade(img, x0, y0, x1, y1, box(x + bw, y + bw, w - 2 * bw, h - 2 * bw, std::max(radius - bw, 0.0F)),
                      color(step, "color"), soft, opacity);
            } else {
                shade(img, x0, y0, x1, y1, box(x, y, w, h, radius), color(step, "color"), soft, opacity);
            }
        } else if (op == "circle") {
            const float cx = num(step, "cx"), cy = num(step, "cy"), r = num(step, "r");
            const float ring = num(step, "ring", 0.0F), soft = num(step, "soft", 0.0F);
            const int grow = static_cast<int>(std::ceil(soft)) + 2;
            shade(img, static_cast<int>(cx - r) - grow, static_cast<int>(cy - r) - grow, static_cast<int>(cx + r) + grow,
                  static_cast<int>(cy + r) + grow,
                  [=](float px, float py) {
                      const float d = std::hypot(px - cx, py - cy) - r;
                      return ring > 0.0F ? std::abs(d + ring / 2.0F) - ring / 2.0F : d;
                  },
                  color(step, "color"), soft, opacity);
        } else if (op == "star" || op == "polygon") {
            std::vector<std::pair<float, float>> pts;
            if (op == "star") {
                const float cx = num(step, "cx"), cy = num(step, "cy"), r = num(step, "r");
                const float inner = r * num(step, "inner", 0.45F);
                const int points = static_cast<int>(num(step, "points", 5.0F));
                for (int i = 0; i < points * 2; ++i) {
                    const double angle = -std::numbers::pi / 2.0 + std::numbers::pi * i / points;
                    const float rr = i % 2 == 0 ? r : inner;
                    pts.emplace_back(cx + rr * static_cast<float>(std::cos(angle)), cy + rr * static_cast<float>(std::sin(angle)));
                }
            } else {
                for (const auto& p : step.at("points")) pts.emplace_back(p.at(0).get<float>(), p.at(1).get<float>());
                if (pts.size() < 3) throw Error("a polygon needs at least three points");
            }
            float minx = 1e30F, miny = 1e30F, maxx = -1e30F, maxy = -1e30F;
            for (auto [px, py] : pts) {
                minx = std::min(minx, px), maxx = std::max(maxx, px);
                miny = std::min(miny, py), maxy = std::max(maxy, py);
            }
            const float soft = num(step, "soft", 0.0F);
            const int grow = static_cast<int>(std::ceil(soft)) + 2;
            shade(img, static_cast<int>(minx) - grow, static_cast<int>(miny) - grow, static_cast<int>(maxx) + grow,
                  static_cast<int>(maxy) + grow, [&](float px, float py) { return polygon_distance(px, py, pts); },
                  color(step, "color"), soft, opacity);
        } else if (op == "image") {
            const Image& src = picture(step.at("file").get<std::string>());
            int sx = 0, sy = 0, sw = src.width(), sh = src.height();
            if (step.contains("region")) {
                const auto& r = step["region"];
                sx = r.at(0).get<int>(), sy = r.at(1).get<int>(), sw = r.at(2).get<int>(), sh = r.at(3).get<int>();
                if (sx < 0 || sy < 0 || sw <= 0 || sh <= 0 || sx + sw > src.width() || sy + sh > src.height())
                    throw Error("the region lies outside \"" + step["file"].get<std::string>() + "\"");
            }
            const float scale = num(step, "scale", 1.0F);
            const int w = static_cast<int>(num(step, "w", static_cast<float>(sw) * scale));
            const int h = static_cast<int>(num(step, "h", static_cast<float>(sh) * scale));
            blit(img, src, sx, sy, sw, sh, static_cast<int>(num(step, "x")), static_cast<int>(num(step, "y")), w, h,
                 step.contains("tint") ? color(step, "tint") : Rgba{255, 255, 255, 255}, opacity,
                 step.value("flip", false));
        } else if (op == "tile") {
            const Image& src = picture(step.at("file").get<std::string>());
            const int scale = static_cast<int>(num(step, "scale", 1.0F));
            const int x = static_cast<int>(num(step, "x")), y = static_cast<int>(num(step, "y"));
            const int w = static_cast<int>(num(step, "w")), h = static_cast<int>(num(step, "h"));
            const Rgba tint = step.contains("tint") ? color(step, "tint") : Rgba{255, 255, 255, 255};
            for (int py = std::max(y, 0); py < std::min(y + h, img.height()); ++py)
                for (int px = std::max(x, 0); px < std::min(x + w, img.width()); ++px) {
                    const Rgba c = src.at(((px - x) / scale) % src.width(), ((py - y) / scale) % src.height());
                    img.blend(px, py, multiply(c, tint), opacity);
                }
        } else if (op == "outline") {
            // A rim of `color` on every transparent pixel next to an opaque
            // one of the picture (above, below or beside it), drawn where the picture
            // would be; draw the picture itself over it afterwards.
            const Image& src = picture(step.at("file").get<std::string>());
            const int x = static_cast<int>(num(step, "x", 0.0F)), y = static_cast<int>(num(step, "y", 0.0F));
            const int scale = static_cast<int>(num(step, "scale", 1.0F));
            const Rgba c = color(step, "color");
            auto solid = [&](int u, int v) { return src.contains(u, v) && src.at(u, v).a > 0; };
            for (int v = 0; v < src.height(); ++v)
                for (int u = 0; u < src.width(); ++u) {
                    if (solid(u, v)) continue;
                    bool near = false;
                    for (int dv = -1; dv <= 1; ++dv)
                        for (int du = -1; du <= 1; ++du) near = near || ((du == 0) != (dv == 0) && solid(u + du, v + dv));
                    if (!near) continue;
                    for (int sy = 0; sy < scale; ++sy)
                        for (int sx = 0; sx < scale; ++sx) img.blend(x + u * scale + sx, y + v * scale + sy, c, opacity);
                }
        } else if (op == "recipe") {
            recipe(img, step, opacity);
        } else if (op == "cube") {
            cube(img, step, opacity);
        } else if (op == "skin") {
            const Image& skin = picture(step.at("file").get<std::string>());
            const int scale = static_cast<int>(num(step, "scale", 1.0F));
            const Image view = skin_view(skin, step.value("view", std::string("front")) == "back", scale);
            blit(img, view, 0, 0, view.width(), view.height(), static_cast<int>(num(step, "x")),
                 static_cast<int>(num(step, "y")), view.width(), view.height(), {255, 255, 255, 255}, opacity, false);
        } else {
            throw Error("\"" + op + "\" is not a drawing step");
        }
    }

private:
    static Rgba multiply(Rgba c, Rgba t) {
        auto m = [](std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>((a * b + 127) / 255); };
        return {m(c.r, t.r), m(c.g, t.g), m(c.b, t.b), m(c.a, t.a)};
    }

    static void blit(Image& img, const Image& src, int sx, int sy, int sw, int sh, int x, int y, int w, int h, Rgba tint,
                     float opacity, bool flip) {
        for (int py = std::max(y, 0); py < std::min(y + h, img.height()); ++py)
            for (int px = std::max(x, 0); px < std::min(x + w, img.width()); ++px) {
                int u = (px - x) * sw / w;
                const int v = (py - y) * sh / h;
                if (flip) u = sw - 1 - u;
                img.blend(px, py, multiply(src.at(sx + u, sy + v), tint), opacity);
            }
    }

    static void gradient(Image& img, const json& step) {
        const Rgba a = color(step, "from"), b = color(step, "to");
        const bool vertical = step.value("direction", std::string("vertical")) == "vertical";
        const int x = static_cast<int>(num(step, "x", 0.0F)), y = static_cast<int>(num(step, "y", 0.0F));
        const int w = static_cast<int>(num(step, "w", static_cast<float>(img.width())));
        const int h = static_cast<int>(num(step, "h", static_cast<float>(img.height())));
        for (int py = std::max(y, 0); py < std::min(y + h, img.height()); ++py)
            for (int px = std::max(x, 0); px < std::min(x + w, img.width()); ++px) {
                const float t = vertical ? static_cast<float>(py - y) / static_cast<float>(std::max(h - 1, 1))
                                         : static_cast<float>(px - x) / static_cast<float>(std::max(w - 1, 1));
                auto mix = [t](std::uint8_t p, std::uint8_t q) {
                    return static_cast<std::uint8_t>(std::lround(static_cast<float>(p) + (static_cast<float>(q) - static_cast<float>(p)) * t));
                };
                img.blend(px, py, {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)});
            }
    }

    // A block seen from above at the usual inventory angle: the top face as a
    // rhombus, the two visible sides below it, darkened as daylight would.
    void cube(Image& img, const json& step, float opacity) {
        const Image& top = picture(step.at("top").get<std::string>());
        const Image& left = picture(step.value("left", step.value("side", step["top"].get<std::string>())));
        const Image& right = picture(step.value("right", step.value("side", step["top"].get<std::string>())));
        const float a = num(step, "size");
        const float x0 = num(step, "x"), y0 = num(step, "y");
        const float cx = x0 + a;
        auto sample = [](const Image& t, float u, float v) {
            const int tx = std::clamp(static_cast<int>(u * static_cast<float>(t.width())), 0, t.width() - 1);
            const int ty = std::clamp(static_cast<int>(v * static_cast<float>(t.height())), 0, t.height() - 1);
            return t.at(tx, ty);
        };
        const Rgba left_shade{204, 204, 204, 255}, right_shade{158, 158, 158, 255}, full{255, 255, 255, 255};
        for (int py = std::max(static_cast<int>(y0), 0); py < std::min(static_cast<int>(y0 + 2 * a) + 1, img.height()); ++py)
            for (int px = std::max(static_cast<int>(x0), 0); px < std::min(static_cast<int>(x0 + 2 * a) + 1, img.width()); ++px) {
                const float fx = static_cast<float>(px) + 0.5F, fy = static_cast<float>(py) + 0.5F;
                // Top face.
                float dx = (fx - cx) / a, dy = (fy - y0) / a;
                float u = (dx + 2 * dy) / 2, v = (2 * dy - dx) / 2;
                if (u >= 0 && u < 1 && v >= 0 && v < 1) {
                    img.blend(px, py, multiply(sample(top, u, v), full), opacity);
                    continue;
                }
                // Left side, from the left corner to the front edge.
                dx = (fx - (cx - a)) / a;
                dy = (fy - (y0 + a / 2)) / a;
                u = dx, v = dy - u / 2;
                if (u >= 0 && u < 1 && v >= 0 && v < 1) {
                    img.blend(px, py, multiply(sample(left, u, v), left_shade), opacity);
                    continue;
                }
                // Right side, from the front edge to the right corner.
                dx = (fx - cx) / a;
                dy = (fy - (y0 + a)) / a;
                u = dx, v = dy + u / 2;
                if (u >= 0 && u < 1 && v >= 0 && v < 1) img.blend(px, py, multiply(sample(right, u, v), right_shade), opacity);
            }
    }

    // One inventory slot: grey, shaded dark at the top left and light at the
    // bottom right, as the game draws them.
    static void slot(Image& img, int x, int y, int size) {
        const int t = std::max(size / 16, 2);
        auto box = [&](int bx, int by, int bw, int bh, Rgba c) {
            for (int py = std::max(by, 0); py < std::min(by + bh, img.height()); ++py)
                for (int px = std::max(bx, 0); px < std::min(bx + bw, img.width()); ++px) img.blend(px, py, c);
        };
        box(x, y, size, size, {255, 255, 255, 255});
        box(x, y, size - t, size - t, {55, 55, 55, 255});
        box(x + t, y + t, size - 2 * t, size - 2 * t, {139, 139, 139, 255});
    }

    void icon(Image& img, const json& icons, const std::string& item, int x, int y, int size) {
        if (!icons.contains(item)) throw Error("the icon list has no picture for \"" + item + "\"");
        const auto& spec = icons[item];
        const Image& src = picture(spec.at("file").get<std::string>());
        const int inner = size * 13 / 16;
        const int off = (size - inner) / 2;
        blit(img, src, 0, 0, src.width(), src.height(), x + off, y + off, inner, inner,
             spec.contains("tint") ? color(spec, "tint") : Rgba{255, 255, 255, 255}, 1.0F, false);
    }

    // A crafting grid (or a furnace) filled from one of the pack's own recipe
    // files, so the picture shows exactly the recipe the player gets.
    void recipe(Image& img, const json& step, float) {
        const json doc = read_json(find(step.at("file").get<std::string>()));
        const json icons = read_json(find(step.at("icons").get<std::string>()));
        const int x = static_cast<int>(num(step, "x")), y = static_cast<int>(num(step, "y"));
        const int c = static_cast<int>(num(step, "cell"));
        const Image& arrow = picture(step.value("arrow", std::string("images/items/arrow.png")));
        auto result_at = [&](const std::string& item) {
            blit(img, arrow, 0, 0, arrow.width(), arrow.height(), x + 3 * c + c / 4, y + c, c, c, {255, 255, 255, 255}, 1.0F,
                 false);
            const int big = c * 3 / 2;
            slot(img, x + 4 * c + c / 2, y + c - c / 4, big);
            icon(img, icons, item, x + 4 * c + c / 2, y + c - c / 4, big);
        };
        if (doc.contains("minecraft:recipe_furnace")) {
            const auto& r = doc["minecraft:recipe_furnace"];
            slot(img, x + c, y, c);
            icon(img, icons, r.at("input").get<std::string>(), x + c, y, c);
            const Image& fire = picture(step.value("flame", std::string("images/items/flame.png")));
            blit(img, fire, 0, 0, fire.width(), fire.height(), x + c, y + c, c, c, {255, 255, 255, 255}, 1.0F, false);
            slot(img, x + c, y + 2 * c, c);
            if (step.contains("fuel")) icon(img, icons, step["fuel"].get<std::string>(), x + c, y + 2 * c, c);
            result_at(r.at("output").get<std::string>());
            return;
        }
        std::vector<std::string> cells(9);
        std::string result;
        if (doc.contains("minecraft:recipe_shaped")) {
            const auto& r = doc["minecraft:recipe_shaped"];
            const auto& key = r.at("key");
            int row = 0;
            for (const auto& line : r.at("pattern")) {
                const auto text = line.get<std::string>();
                for (std::size_t col = 0; col < text.size() && col < 3; ++col)
                    if (text[col] != ' ')
                        cells[static_cast<std::size_t>(row) * 3 + col] = key.at(std::string(1, text[col])).at("item").get<std::string>();
                ++row;
            }
            result = r.at("result").at("item").get<std::string>();
        } else if (doc.contains("minecraft:recipe_shapeless")) {
            const auto& r = doc["minecraft:recipe_shapeless"];
            std::size_t i = 0;
            for (const auto& ingredient : r.at("ingredients"))
                if (i < 9) cells[i++] = ingredient.at("item").get<std::string>();
            result = r.at("result").at("item").get<std::string>();
        } else {
            throw Error("\"" + step["file"].get<std::string>() + "\" is no shaped, shapeless or furnace recipe");
        }
        for (int i = 0; i < 9; ++i) {
            const int sx = x + (i % 3) * c, sy = y + (i / 3) * c;
            slot(img, sx, sy, c);
            if (!cells[static_cast<std::size_t>(i)].empty()) icon(img, icons, cells[static_cast<std::size_t>(i)], sx, sy, c);
        }
        result_at(result);
    }

    std::vector<std::filesystem::path> roots_;
    std::map<std::string, Image> cache_;
};

}  // namespace

Image compose(const std::filesystem::path& source, const std::vector<std::filesystem::path>& roots) {
    const json doc = read_json(source);
    const std::string where = source.string();
    try {
        const auto& size = doc.at("size");
        Image img(size.at(0).get<int>(), size.at(1).get<int>());
        Composer composer(roots);
        int n = 0;
        for (const auto& step : doc.at("steps")) {
            ++n;
            try {
                composer.run(img, step);
            } catch (const Error& e) {
                throw Error(where + ": step " + std::to_string(n) + ": " + e.what());
            } catch (const json::exception& e) {
                throw Error(where + ": step " + std::to_string(n) + ": " + e.what());
            }
        }
        return img;
    } catch (const json::exception& e) {
        throw Error(where + ": " + e.what());
    }
}

Image paint_pixels(const std::filesystem::path& source) {
    const json doc = read_json(source);
    const std::string where = source.string();
    try {
        std::map<char, Rgba> palette;
        for (const auto& [key, value] : doc.at("palette").items()) {
            if (key.size() != 1 || key == ".")
                throw Error(where + ": palette key \"" + key + "\" must be one character other than \".\"");
            palette[key[0]] = parse_color(value.get<std::string>());
        }
        const auto& rows = doc.at("rows");
        if (!rows.is_array() || rows.empty()) throw Error(where + ": \"rows\" must list the picture's rows");
        const auto width = rows[0].get<std::string>().size();
        Image img(static_cast<int>(width), static_cast<int>(rows.size()));
        for (std::size_t y = 0; y < rows.size(); ++y) {
            const auto row = rows[y].get<std::string>();
            if (row.size() != width)
                throw Error(where + ": row " + std::to_string(y + 1) + " has " + std::to_string(row.size()) +
                            " characters, the first has " + std::to_string(width));
            for (std::size_t x = 0; x < width; ++x) {
                if (row[x] == '.') continue;  // transparent
                auto it = palette.find(row[x]);
                if (it == palette.end())
                    throw Error(where + ": row " + std::to_string(y + 1) + ": \"" + std::string(1, row[x]) +
                                "\" is not in the palette");
                img.at(static_cast<int>(x), static_cast<int>(y)) = it->second;
            }
        }
        return img;
    } catch (const json::exception& e) {
        throw Error(where + ": " + e.what());
    }
}

}  // namespace painter
