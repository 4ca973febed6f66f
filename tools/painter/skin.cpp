/*
 * Paints a 64x64 skin from a JSON description, checks skins, tells wide arms from slim ones and
 * renders a flat front or back view. All of this rests on one table of boxes whose faces are found
 * in the picture by unfolding each box, so the other functions ask for a part and a face instead
 * of holding coordinates. paint_skin lays colours down part by part, then hands the finished
 * picture to skin_problems and arm_style before returning it. Pixel access has no bounds check, so
 * the functions that take a finished skin test its size first.
 */
#include "skin.hpp"

#include <map>
#include <nlohmann/json.hpp>

#include "json_file.hpp"

namespace painter {

// The box is unfolded with its corner at (u, v): top and bottom lie in the first d rows, and
// right, front, left and back follow side by side below them. For the head (u 0, v 0, and 8 for w,
// h and d) the front starts at (8, 8) and the back at (0 + 2 * 8 + 8, 8) = (24, 8).
FaceRect Part::face(const std::string& which) const {
    if (which == "top") return {u + d, v, w, d};
    if (which == "bottom") return {u + d + w, v, w, d};
    if (which == "right") return {u, v + d, d, h};
    if (which == "front") return {u + d, v + d, w, h};
    if (which == "left") return {u + d + w, v + d, d, h};
    if (which == "back") return {u + 2 * d + w, v + d, w, h};
    throw Error("\"" + which + "\" is not a face: use top, bottom, right, front, left or back");
}

// The last value of each row marks the overlay parts. skin_problems relies on it: the other parts
// must be opaque, while overlays may have clear pixels. The table is built once and lives until
// the program ends, so references into it stay valid.
const std::array<Part, 12>& skin_parts() {
    static const std::array<Part, 12> parts{{
        {"head", 0, 0, 8, 8, 8, false},
        {"body", 16, 16, 8, 12, 4, false},
        {"right_arm", 40, 16, 4, 12, 4, false},
        {"left_arm", 32, 48, 4, 12, 4, false},
        {"right_leg", 0, 16, 4, 12, 4, false},
        {"left_leg", 16, 48, 4, 12, 4, false},
        {"hat", 32, 0, 8, 8, 8, true},
        {"jacket", 16, 32, 8, 12, 4, true},
        {"right_sleeve", 40, 32, 4, 12, 4, true},
        {"left_sleeve", 48, 48, 4, 12, 4, true},
        {"right_pants", 0, 32, 4, 12, 4, true},
        {"left_pants", 0, 48, 4, 12, 4, true},
    }};
    return parts;
}

// A linear search by exact name; an unknown name throws, so callers can use the reference without
// a test.
const Part& skin_part(const std::string& name) {
    for (const auto& p : skin_parts())
        if (name == p.name) return p;
    throw Error("\"" + name + "\" is not a body part of a skin");
}

namespace {

using nlohmann::json;

// A palette maps one character to a colour; "." and "_" are not colours.
class Palette {
public:
    Palette(const json& j, const std::string& where) : where_(where) {
        for (const auto& [key, value] : j.items()) {
            // The size is counted in bytes, so a character outside ASCII is refused too. "." and
            // "_" are taken by draw_rows as keep and clear.
            if (key.size() != 1 || key == "." || key == "_")
                throw Error(where + ": palette key \"" + key + "\" must be one character other than \".\" and \"_\"");
            Rgba c = parse_color(value.get<std::string>());
            // With opaque colours only, painting can leave just alpha 255, or 0 where a pixel was
            // untouched or cleared.
            if (c.a != 255) throw Error(where + ": palette colour \"" + key + "\" of a skin must be opaque");
            colors_[key[0]] = c;
        }
    }
    Rgba operator()(char key) const {
        auto it = colors_.find(key);
        if (it == colors_.end()) throw Error(where_ + ": \"" + std::string(1, key) + "\" is not in the palette");
        return it->second;
    }

private:
    std::string where_;
    std::map<char, Rgba> colors_;
};

// A small deterministic variation of brightness per pixel, so large areas
// read as cloth or skin rather than flat paint.
std::uint32_t hash(int x, int y, std::uint32_t seed) {
    // Unsigned arithmetic wraps on overflow by definition, so the same x, y and seed give the same
    // value on every platform.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393U + static_cast<std::uint32_t>(y) * 668265263U + seed * 2246822519U;
    h = (h ^ (h >> 13)) * 1274126177U;
    return h ^ (h >> 16);
}

// `h % 2001` runs from 0 to 2000, which maps to -1 to 1, so the factor lies between 1 - amount and
// 1 + amount. With amount 0.5 a channel of 100 ends between 50 and 150, and 200 can reach 300,
// which is clamped to 255. All three channels share one factor, so brightness changes rather than
// hue, and alpha is kept.
Rgba vary(Rgba c, float amount, std::uint32_t h) {
    const float f = 1.0F + amount * (static_cast<float>(h % 2001U) / 1000.0F - 1.0F);
    auto scale = [&](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::clamp(static_cast<float>(v) * f, 0.0F, 255.0F));
    };
    return {scale(c.r), scale(c.g), scale(c.b), c.a};
}

// The rectangle must lie inside the picture, as `at` does not check.
void fill(Image& img, FaceRect r, Rgba c) {
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) img.at(x, y) = c;
}

// The rows must match the rectangle exactly, both in number and in length; nothing is padded or
// cut. `what` names the part and face in the messages.
void draw_rows(Image& img, FaceRect r, const json& rows, const Palette& palette, const std::string& what) {
    if (!rows.is_array() || static_cast<int>(rows.size()) != r.h)
        throw Error(what + " needs " + std::to_string(r.h) + " rows of " + std::to_string(r.w) + " characters");
    for (int row = 0; row < r.h; ++row) {
        const auto text = rows[static_cast<std::size_t>(row)].get<std::string>();
        if (static_cast<int>(text.size()) != r.w)
            throw Error(what + ": row " + std::to_string(row + 1) + " has " + std::to_string(text.size()) +
                        " characters, not " + std::to_string(r.w));
        for (int col = 0; col < r.w; ++col) {
            const char key = text[static_cast<std::size_t>(col)];
            // "." keeps what is there, "_" clears it (an opening in an overlay).
            if (key == '_')
                img.at(r.x + col, r.y + row) = {};
            else if (key != '.')
                img.at(r.x + col, r.y + row) = palette(key);
        }
    }
}

}  // namespace

// Within a part the order is fill, bands, around, faces, noise: each later step draws over the
// earlier ones, so fine detail wins over broad colour and noise touches the final colours. Parts
// occupy separate areas of the picture, so their order does not matter.
Image paint_skin(const std::filesystem::path& source) {
    const std::string where = source.string();
    const json doc = read_json(source);
    try {
        const Palette palette(doc.at("palette"), where);
        Image img(64, 64);
        // The seed feeds the noise only; keeping it fixed makes repeated runs give the same
        // pixels.
        const auto seed = static_cast<std::uint32_t>(doc.value("seed", 1));
        for (const auto& [name, spec] : doc.at("parts").items()) {
            const Part& part = skin_part(name);
            const std::string what = where + ": " + name;
            if (spec.contains("fill")) {
                // Only the first character of the string is used, as a palette key.
                const Rgba c = palette(spec["fill"].get<std::string>().at(0));
                for (const char* f : face_names) fill(img, part.face(f), c);
            }
            for (const auto& band : spec.value("bands", json::array())) {
                // Rows `from` to `to` (1-based, inclusive) of the four side faces.
                const int from = band.at("from").get<int>();
                const int to = band.at("to").get<int>();
                if (from < 1 || to < from || to > part.h)
                    throw Error(what + ": a band must lie within rows 1 to " + std::to_string(part.h));
                const FaceRect strip = part.around();
                // Rows count from 1, hence the - 1: a band from 2 to 3 starts one row below the
                // strip's top and is two rows high.
                fill(img, {strip.x, strip.y + from - 1, strip.w, to - from + 1}, palette(band.at("color").get<std::string>().at(0)));
            }
            if (spec.contains("around")) draw_rows(img, part.around(), spec["around"], palette, what + " around");
            // Held in a variable because items() only refers to the object; calling it on the
            // temporary from value() would leave the loop with a dangling reference.
            const json faces = spec.value("faces", json::object());
            for (const auto& [face, rows] : faces.items()) draw_rows(img, part.face(face), rows, palette, what + " " + face);
            if (const float noise = spec.value("noise", 0.0F); noise > 0.0F)
                for (const char* f : face_names) {
                    // Clear pixels are skipped, so openings in an overlay stay clear. The hash
                    // takes positions in the whole picture, so the pattern does not restart at
                    // each face.
                    const FaceRect r = part.face(f);
                    for (int y = r.y; y < r.y + r.h; ++y)
                        for (int x = r.x; x < r.x + r.w; ++x)
                            if (img.at(x, y).a == 255) img.at(x, y) = vary(img.at(x, y), noise, hash(x, y, seed));
                }
        }
        if (auto problems = skin_problems(img); !problems.empty()) throw Error(where + ": " + problems.front());
        // The model wears the arms the skin declares: its pixels must agree.
        const std::string declared = doc.value("arms", std::string());
        // A source without "arms" is refused here as well, since its default matches neither word.
        if (declared != "classic" && declared != "slim")
            throw Error(where + ": \"arms\" must be \"classic\" or \"slim\"");
        const char* drawn = nullptr;
        try {
            drawn = arm_style(img) == ArmStyle::Slim ? "slim" : "classic";
        } catch (const Error& e) {
            // arm_style sees only pixels, so the file's name is added here.
            throw Error(where + ": " + e.what());
        }
        if (declared != drawn)
            throw Error(where + ": declares " + declared + " arms, but its pixels are drawn for " + drawn + " ones");
        return img;
    } catch (const json::exception& e) {
        throw Error(where + ": " + e.what());
    }
}

// Returns an empty list for a skin that keeps the rules. The list stops at eight messages, so a
// badly broken picture does not flood the output.
std::vector<std::string> skin_problems(const Image& skin) {
    std::vector<std::string> problems;
    if (skin.width() != 64 || skin.height() != 64) {
        problems.push_back("a skin is 64x64 pixels, this one is " + std::to_string(skin.width()) + "x" +
                           std::to_string(skin.height()));
        // With another size the pixel loops below could read outside the picture, so the size is
        // the only problem reported.
        return problems;
    }
    // One flag per pixel at y * 64 + x. The first pass marks the base layer, even once the list is
    // full, and the second uses the marks to test everything else, including areas no part uses.
    std::vector<bool> base(64 * 64, false);
    for (const auto& part : skin_parts()) {
        if (part.overlay) continue;
        for (const char* f : face_names) {
            const FaceRect r = part.face(f);
            for (int y = r.y; y < r.y + r.h; ++y)
                for (int x = r.x; x < r.x + r.w; ++x) {
                    base[static_cast<std::size_t>(y * 64 + x)] = true;
                    if (skin.at(x, y).a != 255 && problems.size() < 8)
                        problems.push_back(std::string("base layer pixel ") + std::to_string(x) + "," + std::to_string(y) +
                                           " (" + part.name + " " + f + ") is not opaque");
                }
        }
    }
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const auto a = skin.at(x, y).a;
            if (!base[static_cast<std::size_t>(y * 64 + x)] && a != 0 && a != 255 && problems.size() < 8)
                problems.push_back("pixel " + std::to_string(x) + "," + std::to_string(y) + " has alpha " +
                                   std::to_string(a) + "; outside the base layer only 0 or 255 are allowed");
        }
    return problems;
}

// Looks at the pixels only a wide arm covers: all drawn means classic, all clear means slim, and a
// mixture throws. For the right arm these are columns 50 and 51 of rows 16 to 19 (bottom) and
// columns 54 and 55 of rows 20 to 31 (back), 32 pixels; both arms together give 64. Any alpha
// above 0 counts as drawn.
ArmStyle arm_style(const Image& skin) {
    if (skin.width() != 64 || skin.height() != 64) throw Error("the arms of a skin are read from a 64x64 picture");
    int opaque = 0;
    int clear = 0;
    for (const char* name : {"right_arm", "left_arm"}) {
        const Part& arm = skin_part(name);
        // A wide arm's top and bottom and its back reach one column further
        // each than a slim arm's: the last two columns of the bottom face and
        // of the back face are the wide arm's alone.
        for (const FaceRect r : {arm.face("bottom"), arm.face("back")})
            for (int y = r.y; y < r.y + r.h; ++y)
                for (int x = r.x + r.w - 2; x < r.x + r.w; ++x) (skin.at(x, y).a == 0 ? clear : opaque) += 1;
    }
    if (clear == 0) return ArmStyle::Classic;
    if (opaque == 0) return ArmStyle::Slim;
    throw Error("the arms are neither classic nor slim: " + std::to_string(opaque) + " of the pixels only a wide arm covers are drawn, " +
                std::to_string(clear) + " are clear");
}

// Each skin pixel becomes a block of scale x scale pixels, without smoothing. `scale` must be
// positive; the view is 16 * scale wide and 32 * scale high.
Image skin_view(const Image& skin, bool back, int scale) {
    if (skin.width() != 64 || skin.height() != 64) throw Error("a skin view needs a 64x64 skin");
    Image view(16 * scale, 32 * scale);
    // Where each part's face lands in the 16x32 view. From the front the
    // player's right arm and leg are on the viewer's left; from the back on
    // the viewer's right.
    struct Place {
        const char* part;
        int x, y;
    };
    // The order matters: the overlay parts come after the base parts they cover, so they are
    // blended on top. Head, body and legs stack at rows 0, 8 and 20, which fills the 32 rows.
    static const std::array<Place, 12> front{{{"head", 4, 0}, {"body", 4, 8}, {"right_arm", 0, 8}, {"left_arm", 12, 8},
                                             {"right_leg", 4, 20}, {"left_leg", 8, 20}, {"hat", 4, 0}, {"jacket", 4, 8},
                                             {"right_sleeve", 0, 8}, {"left_sleeve", 12, 8}, {"right_pants", 4, 20},
                                             {"left_pants", 8, 20}}};
    static const std::array<Place, 12> rear{{{"head", 4, 0}, {"body", 4, 8}, {"right_arm", 12, 8}, {"left_arm", 0, 8},
                                            {"right_leg", 8, 20}, {"left_leg", 4, 20}, {"hat", 4, 0}, {"jacket", 4, 8},
                                            {"right_sleeve", 12, 8}, {"left_sleeve", 0, 8}, {"right_pants", 8, 20},
                                            {"left_pants", 4, 20}}};
    for (const auto& place : back ? rear : front) {
        const FaceRect r = skin_part(place.part).face(back ? "back" : "front");
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x) {
                const Rgba c = skin.at(r.x + x, r.y + y);
                // At scale 4 the body's second pixel in its top row (x 1, y 0, placed at 4, 8)
                // fills columns 20 to 23 and rows 32 to 35. Blending rather than copying lets the
                // base show through an overlay's clear pixels.
                for (int sy = 0; sy < scale; ++sy)
                    for (int sx = 0; sx < scale; ++sx) view.blend((place.x + x) * scale + sx, (place.y + y) * scale + sy, c);
            }
    }
    return view;
}

}  // namespace painter
