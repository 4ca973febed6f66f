#pragma once
// Text as the scenes show it: wrapped at spaces to a width, lines aligned,
// mixed Arabic, Latin, Cyrillic and digits in the right visual order.
//
// SDL_ttf shapes a string with HarfBuzz in one script and one direction and
// reorders nothing, so a paragraph is cut into runs of one embedding level
// (the Unicode bidirectional algorithm, from fribidi) and one font, each run
// is shaped on its own with its direction, and the runs of a line are placed
// in visual order.

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hosts/desktop/font_lookup.hpp"
#include "hosts/desktop/sdl.hpp"

namespace hosts::desktop {

enum class Face { Regular, Bold, Arabic, ArabicBold };
enum class LineAlign { Left, Center, Right };

// The system's fonts (font_lookup.hpp), each face opened once on first use and set to the pixel
// size asked for. A font opened per size would hold its own copy of the
// face's tables (a few hundred KiB each, for the shaping tables) and of its
// glyph cache; texts are rendered once per look, so a change of size is rare.
class Fonts {
public:
    // Raises std::runtime_error naming the file when a font is missing or
    // cannot be read.
    explicit Fonts(const FontFiles& files);

    // The face at `pixels`: valid until the next get() of the same face.
    TTF_Font& get(Face face, int pixels);
    bool provides(Face face, char32_t c);

private:
    struct Open {
        FontPtr font;
        int pixels = 0;
    };
    std::filesystem::path file_of(Face face) const;
    Open& open(Face face, int pixels);

    std::filesystem::path regular_;
    std::filesystem::path bold_;
    std::filesystem::path arabic_;
    std::array<Open, 4> open_;
};

// Lenient UTF-8: a malformed sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);

// A stretch of one paragraph drawn with one font in one direction.
struct Run {
    std::size_t begin = 0;  // code point offsets into the paragraph
    std::size_t end = 0;
    int level = 0;  // bidi embedding level: odd is right-to-left
    Face face = Face::Regular;
    bool right_to_left() const { return (level & 1) != 0; }
};

// A paragraph cut into runs, in logical order.
struct Paragraph {
    std::u32string text;
    std::vector<Run> runs;
    bool right_to_left = false;  // its base direction
};

// `bold` picks the bold faces; `provides` says whether a face has a glyph,
// for the spaces and punctuation that take the font of their neighbours.
Paragraph analyse_paragraph(std::u32string text, bool bold, const std::function<bool(Face, char32_t)>& provides);

// Lines of a paragraph, each with its runs in visual order (left to right),
// broken at spaces so that each line is at most `wrap_width` wide where its
// words allow (a word wider than that gets a line of its own). `measure`
// gives the width of a part of a run. wrap_width <= 0: no wrapping.
using Line = std::vector<Run>;
std::vector<Line> break_lines(const Paragraph& paragraph, int wrap_width,
                              const std::function<int(const Run&)>& measure);

struct TextStyle {
    int pixels = 40;
    bool bold = false;
    int wrap_width = 0;
    // Left and right mean start and end. In a left-to-right layout the start
    // is each paragraph's own (an Arabic line set "left" lines up on the
    // right); in a right-to-left one it is the layout's, the right, for every
    // paragraph, so that an English title lines up with the Arabic around it.
    LineAlign align = LineAlign::Center;
    bool right_to_left_layout = false;
};

// Lines are this many times the size apart, with the baseline this far down
// each line.
inline constexpr float line_spacing = 1.2F;
inline constexpr float baseline_share = 0.93F;

// A text drawn in white on transparent (tint it when drawing). The lines take
// `height` rows starting `top` rows down the surface; the rows around them
// hold what reaches beyond, such as marks above Arabic letters. With a wrap
// width the surface is that wide and the lines are aligned inside it.
struct RenderedText {
    SurfacePtr surface;  // null: nothing to draw
    int top = 0;
    int height = 0;
    int widest = 0;         // the widest line: beyond the wrap width, a word did not fit
    std::u32string missing;  // characters that no packed font has a glyph for
};

// Raises SdlError when SDL cannot make the surface.
RenderedText render_text(Fonts& fonts, std::string_view utf8, const TextStyle& style);

}  // namespace hosts::desktop
