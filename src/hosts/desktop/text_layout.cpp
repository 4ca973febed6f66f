#include "hosts/desktop/text_layout.hpp"

#include <fribidi.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <system_error>

namespace hosts::desktop {

// ---- fonts ------------------------------------------------------------------

Fonts::Fonts(const FontFiles& files) : regular_(files.regular), bold_(files.bold), arabic_(files.arabic) {
    for (const auto& file : {regular_, bold_, arabic_}) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec))
            throw std::runtime_error(file.string() + ": fontconfig names this font, but it is not there (fc-cache -f "
                                                     "brings fontconfig's list up to date)");
    }
}

std::filesystem::path Fonts::file_of(Face face) const {
    switch (face) {
        case Face::Regular: return regular_;
        case Face::Bold: return bold_;
        case Face::Arabic:
        case Face::ArabicBold: return arabic_;
    }
    return regular_;
}

Fonts::Open& Fonts::open(Face face, int pixels) {
    auto& slot = open_[static_cast<std::size_t>(face)];
    if (!slot.font) {
        const auto file = file_of(face);
        slot.font.reset(TTF_OpenFont(file.c_str(), pixels));
        if (!slot.font) throw SdlError(file.string() + ": cannot read the font");
        slot.pixels = pixels;
        // The Arabic font has no bold cut of its own.
        if (face == Face::ArabicBold) TTF_SetFontStyle(slot.font.get(), TTF_STYLE_BOLD);
    }
    return slot;
}

TTF_Font& Fonts::get(Face face, int pixels) {
    pixels = std::max(pixels, 1);
    Open& slot = open(face, pixels);
    if (slot.pixels != pixels) {
        if (TTF_SetFontSize(slot.font.get(), pixels) != 0)
            throw SdlError(file_of(face).string() + ": cannot set the font to " + std::to_string(pixels) + " pixels");
        slot.pixels = pixels;
    }
    return *slot.font;
}

// Whether a face has a glyph does not depend on its size.
bool Fonts::provides(Face face, char32_t c) {
    return TTF_GlyphIsProvided32(open(face, 32).font.get(), static_cast<Uint32>(c)) != 0;
}

// ---- UTF-8 ------------------------------------------------------------------

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t c = 0;
        char32_t min = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1;
            c = b & 0x1F;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            c = b & 0x0F;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            c = b & 0x07;
            min = 0x10000;
        } else {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j) {
            if (j >= text.size() || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
        }
        if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(U'\uFFFD');
            i = ok ? j : std::max(j, i + 1);
            continue;
        }
        out.push_back(c);
        i = j;
    }
    return out;
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// ---- analysis ---------------------------------------------------------------

namespace {

bool is_arabic(char32_t c) {
    return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x0870 && c <= 0x08FF) ||
           (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

bool is_cyrillic(char32_t c) { return c >= 0x0400 && c <= 0x052F; }

bool is_space(char32_t c) { return c == U' ' || c == U'\t'; }

}  // namespace

Paragraph analyse_paragraph(std::u32string text, bool bold, const std::function<bool(Face, char32_t)>& provides) {
    Paragraph p;
    p.text = std::move(text);
    const auto n = static_cast<FriBidiStrIndex>(p.text.size());
    if (n == 0) return p;

    const auto* chars = reinterpret_cast<const FriBidiChar*>(p.text.data());
    std::vector<FriBidiCharType> types(p.text.size());
    std::vector<FriBidiBracketType> brackets(p.text.size());
    std::vector<FriBidiLevel> levels(p.text.size());
    fribidi_get_bidi_types(chars, n, types.data());
    fribidi_get_bracket_types(chars, n, types.data(), brackets.data());
    FriBidiParType base = FRIBIDI_PAR_ON;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()) == 0)
        std::fill(levels.begin(), levels.end(), FriBidiLevel{0});
    p.right_to_left = FRIBIDI_IS_RTL(base);

    // Letters and digits pick their font; spaces and punctuation take their
    // neighbour's, so that a run of Arabic words stays one shaped run.
    const Face latin = bold ? Face::Bold : Face::Regular;
    const Face arabic = bold ? Face::ArabicBold : Face::Arabic;
    std::vector<int> face(p.text.size(), -1);
    for (std::size_t i = 0; i < p.text.size(); ++i) {
        if (is_arabic(p.text[i]))
            face[i] = static_cast<int>(arabic);
        else if (FRIBIDI_IS_LETTER(types[i]) || FRIBIDI_IS_NUMBER(types[i]))
            face[i] = static_cast<int>(latin);
    }
    int previous = -1;
    for (std::size_t i = 0; i < p.text.size(); ++i) {
        if (face[i] >= 0) {
            previous = face[i];
            continue;
        }
        int chosen = previous;
        if (chosen < 0) {
            for (std::size_t j = i + 1; j < p.text.size() && chosen < 0; ++j)
                if (face[j] >= 0) chosen = face[j];
        }
        if (chosen < 0 || !provides(static_cast<Face>(chosen), p.text[i])) chosen = static_cast<int>(latin);
        face[i] = chosen;
    }

    for (std::size_t i = 0; i < p.text.size(); ++i) {
        const auto f = static_cast<Face>(face[i]);
        const int level = levels[i];
        if (!p.runs.empty() && p.runs.back().level == level && p.runs.back().face == f)
            p.runs.back().end = i + 1;
        else
            p.runs.push_back({i, i + 1, level, f});
    }
    return p;
}

// ---- line breaking ----------------------------------------------------------

namespace {

// The parts of `runs` inside [begin, end).
std::vector<Run> clip(const std::vector<Run>& runs, std::size_t begin, std::size_t end) {
    std::vector<Run> out;
    for (const auto& r : runs) {
        const std::size_t b = std::max(r.begin, begin);
        const std::size_t e = std::min(r.end, end);
        if (b < e) out.push_back({b, e, r.level, r.face});
    }
    return out;
}

int width_of(const std::vector<Run>& runs, std::size_t begin, std::size_t end,
             const std::function<int(const Run&)>& measure) {
    int w = 0;
    for (const auto& r : clip(runs, begin, end)) w += measure(r);
    return w;
}

// Rule L2 of the bidirectional algorithm, on whole runs: from the highest
// level down to the lowest odd one, reverse every stretch at that level or
// above.
void to_visual_order(Line& line) {
    if (line.empty()) return;
    int highest = 0;
    int lowest_odd = 1000;
    for (const auto& r : line) {
        highest = std::max(highest, r.level);
        if ((r.level & 1) != 0) lowest_odd = std::min(lowest_odd, r.level);
    }
    for (int level = highest; level >= lowest_odd; --level) {
        for (auto it = line.begin(); it != line.end();) {
            if (it->level < level) {
                ++it;
                continue;
            }
            auto stop = std::find_if(it, line.end(), [level](const Run& r) { return r.level < level; });
            std::reverse(it, stop);
            it = stop;
        }
    }
}

}  // namespace

std::vector<Line> break_lines(const Paragraph& paragraph, int wrap_width,
                              const std::function<int(const Run&)>& measure) {
    const auto& text = paragraph.text;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;  // [begin, end) of each line, no trailing spaces

    std::size_t line_begin = 0;
    std::size_t line_end = 0;  // end of the last word placed on the line
    int line_width = 0;
    int trailing_spaces = 0;
    bool line_empty = true;
    std::size_t i = 0;
    while (i < text.size()) {
        // A word: up to the next space, then the spaces after it.
        std::size_t core_end = i;
        while (core_end < text.size() && (core_end == i || !is_space(text[core_end]))) ++core_end;
        std::size_t end = core_end;
        while (end < text.size() && is_space(text[end])) ++end;
        int core = width_of(paragraph.runs, i, core_end, measure);
        const int spaces = end > core_end ? width_of(paragraph.runs, core_end, end, measure) : 0;

        // A word wider than a whole line (a link, say) is broken inside:
        // after its last '/', '.', '-', '?', '&' or '=' that fits, else after
        // the last character that fits. Each full piece gets a line of its own.
        while (wrap_width > 0 && core > wrap_width && core_end - i > 1) {
            if (!line_empty) {
                ranges.emplace_back(line_begin, line_end);
                line_empty = true;
            }
            std::size_t fits = i + 1;
            while (fits < core_end && width_of(paragraph.runs, i, fits + 1, measure) <= wrap_width) ++fits;
            std::size_t cut = fits;
            for (std::size_t k = fits; k > i + 1; --k) {
                if (std::u32string_view(U"/.-?&=").find(text[k - 1]) != std::u32string_view::npos) {
                    cut = k;
                    break;
                }
            }
            ranges.emplace_back(i, cut);
            line_begin = cut;
            i = cut;
            core = width_of(paragraph.runs, i, core_end, measure);
        }

        if (line_empty) {
            line_width = core;
            line_empty = false;
        } else if (wrap_width > 0 && (line_width + trailing_spaces + core > wrap_width ||
                                      // The line is drawn as one string: kerning
                                      // and rounding across its words can make
                                      // it wider than their sum.
                                      width_of(paragraph.runs, line_begin, core_end, measure) > wrap_width)) {
            ranges.emplace_back(line_begin, line_end);
            line_begin = i;
            line_width = core;
        } else {
            line_width += trailing_spaces + core;
        }
        line_end = core_end;
        trailing_spaces = spaces;
        i = end;
    }
    ranges.emplace_back(line_begin, line_end);

    std::vector<Line> lines;
    for (const auto& [b, e] : ranges) {
        Line line = clip(paragraph.runs, b, e);
        to_visual_order(line);
        lines.push_back(std::move(line));
    }
    return lines;
}

// ---- rendering --------------------------------------------------------------

namespace {

TTF_Font& prepared(Fonts& fonts, const Paragraph& p, const Run& run, int pixels) {
    TTF_Font& font = fonts.get(run.face, pixels);
    TTF_SetFontDirection(&font, run.right_to_left() ? TTF_DIRECTION_RTL : TTF_DIRECTION_LTR);
    const char* script = "Latn";
    if (run.face == Face::Arabic || run.face == Face::ArabicBold) {
        script = "Arab";
    } else {
        for (std::size_t i = run.begin; i < run.end; ++i)
            if (is_cyrillic(p.text[i])) script = "Cyrl";
    }
    TTF_SetFontScriptName(&font, script);
    return font;
}

std::string utf8_of(const Paragraph& p, const Run& run) {
    return encode_utf8(std::u32string_view(p.text).substr(run.begin, run.end - run.begin));
}

std::vector<std::u32string> split_paragraphs(const std::u32string& text) {
    std::vector<std::u32string> out(1);
    for (char32_t c : text) {
        if (c == U'\n')
            out.emplace_back();
        else if (c != U'\r')
            out.back().push_back(c);
    }
    return out;
}

}  // namespace

RenderedText render_text(Fonts& fonts, std::string_view utf8, const TextStyle& style) {
    const auto provides = [&fonts](Face face, char32_t c) { return fonts.provides(face, c); };
    struct Placed {
        SurfacePtr surface;
        int x;
        Face face;
    };
    struct LaidLine {
        std::vector<Placed> pieces;
        int width = 0;
        LineAlign align = LineAlign::Center;
    };
    std::vector<LaidLine> laid;
    bool anything = false;
    std::u32string missing;

    for (auto& text : split_paragraphs(decode_utf8(utf8))) {
        const Paragraph p = analyse_paragraph(std::move(text), style.bold, provides);
        // Left and right mean start and end (see TextStyle).
        LineAlign align = style.align;
        if ((p.right_to_left || style.right_to_left_layout) && align != LineAlign::Center)
            align = align == LineAlign::Left ? LineAlign::Right : LineAlign::Left;
        const auto measure = [&](const Run& run) {
            int w = 0;
            int h = 0;
            if (TTF_SizeUTF8(&prepared(fonts, p, run, style.pixels), utf8_of(p, run).c_str(), &w, &h) != 0) return 0;
            return w;
        };
        for (const auto& run : p.runs) {
            for (std::size_t i = run.begin; i < run.end; ++i) {
                const char32_t c = p.text[i];
                if (!is_space(c) && !fonts.provides(run.face, c) && missing.find(c) == std::u32string::npos)
                    missing.push_back(c);
            }
        }
        for (const auto& line : break_lines(p, style.wrap_width, measure)) {
            LaidLine out;
            out.align = align;
            for (const auto& run : line) {
                TTF_Font& font = prepared(fonts, p, run, style.pixels);
                const std::string s = utf8_of(p, run);
                int advance = 0;
                int h = 0;
                TTF_SizeUTF8(&font, s.c_str(), &advance, &h);
                SurfacePtr surface{TTF_RenderUTF8_Blended(&font, s.c_str(), SDL_Color{255, 255, 255, 255})};
                if (surface) advance = std::max(advance, surface->w);
                out.pieces.push_back({std::move(surface), out.width, run.face});
                out.width += advance;
                anything = true;
            }
            laid.push_back(std::move(out));
        }
    }
    if (!anything) return {};

    // Lines a fixed share of the size apart whatever the fonts' own metrics
    // (the Arabic font's are much taller), all on the same baseline; glyphs
    // that reach beyond their line's box get room in the surface around it.
    const int line_height = std::max(1, static_cast<int>(std::lround(style.pixels * line_spacing)));
    const int baseline = static_cast<int>(std::lround(style.pixels * baseline_share));
    int above = 0;
    int below = 0;
    for (const auto& l : laid) {
        for (const auto& piece : l.pieces) {
            if (!piece.surface) continue;
            const int ascent = TTF_FontAscent(&fonts.get(piece.face, style.pixels));
            above = std::max(above, ascent - baseline);
            below = std::max(below, piece.surface->h - ascent - (line_height - baseline));
        }
    }

    int widest = 0;
    for (const auto& l : laid) widest = std::max(widest, l.width);
    const int width = std::max({1, style.wrap_width, widest});
    const int lines_height = static_cast<int>(laid.size()) * line_height;
    SurfacePtr block{SDL_CreateRGBSurfaceWithFormat(0, width, above + lines_height + below, 32, SDL_PIXELFORMAT_ARGB8888)};
    if (!block) throw SdlError("cannot make a text surface");
    // White with no coverage, so that blending white glyphs onto it keeps the
    // colour white and only adds coverage where glyphs overlap.
    SDL_FillRect(block.get(), nullptr, SDL_MapRGBA(block->format, 255, 255, 255, 0));

    int top = above;
    for (const auto& l : laid) {
        int x0 = 0;
        if (l.align == LineAlign::Center) x0 = (width - l.width) / 2;
        if (l.align == LineAlign::Right) x0 = width - l.width;
        for (const auto& piece : l.pieces) {
            if (!piece.surface) continue;
            const int y = top + baseline - TTF_FontAscent(&fonts.get(piece.face, style.pixels));
            SDL_Rect to{x0 + piece.x, y, piece.surface->w, piece.surface->h};
            SDL_SetSurfaceBlendMode(piece.surface.get(), SDL_BLENDMODE_BLEND);
            SDL_BlitSurface(piece.surface.get(), nullptr, block.get(), &to);
        }
        top += line_height;
    }
    return {std::move(block), above, lines_height, widest, std::move(missing)};
}

}  // namespace hosts::desktop
