#include "hosts/desktop/font_lookup.hpp"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <stdexcept>

namespace hosts::desktop {

namespace {

struct PatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternFree>;

struct ConfigFree {
    void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
using ConfigPtr = std::unique_ptr<FcConfig, ConfigFree>;

// What each face must cover, and what to tell a user who has no such font.
struct Wanted {
    const char* family;
    int weight;
    const char* languages[2];  // every one must be covered in full
    const char* script;        // as the user reads it
};
constexpr Wanted kRegular{"Noto Sans", FC_WEIGHT_REGULAR, {"en", "ru"}, "Latin and Cyrillic"};
constexpr Wanted kBold{"Noto Sans", FC_WEIGHT_BOLD, {"en", "ru"}, "Latin and Cyrillic (bold)"};
constexpr Wanted kArabic{"Noto Sans Arabic", FC_WEIGHT_REGULAR, {"ar", nullptr}, "Arabic"};

const FcChar8* fc_text(const char* s) { return reinterpret_cast<const FcChar8*>(s); }

// The best match fontconfig offers for the family, the weight and the
// languages; a match that lacks a language (fontconfig always answers with
// some font) is no match.
std::filesystem::path find(FcConfig& config, const Wanted& wanted) {
    PatternPtr pattern(FcPatternCreate());
    if (!pattern) throw std::runtime_error("fontconfig: out of memory");
    FcPatternAddString(pattern.get(), FC_FAMILY, fc_text(wanted.family));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, wanted.weight);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    FcLangSet* languages = FcLangSetCreate();
    for (const char* language : wanted.languages)
        if (language) FcLangSetAdd(languages, fc_text(language));
    FcPatternAddLangSet(pattern.get(), FC_LANG, languages);
    FcConfigSubstitute(&config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    PatternPtr match(FcFontMatch(&config, pattern.get(), &result));

    bool covered = match != nullptr;
    FcLangSet* has = nullptr;
    if (covered && FcPatternGetLangSet(match.get(), FC_LANG, 0, &has) == FcResultMatch) {
        for (const char* language : wanted.languages)
            if (language && FcLangSetHasLang(has, fc_text(language)) != FcLangEqual) covered = false;
    } else {
        covered = false;
    }
    FcChar8* file = nullptr;
    int weight = 0;
    if (covered && FcPatternGetString(match.get(), FC_FILE, 0, &file) == FcResultMatch &&
        FcPatternGetInteger(match.get(), FC_WEIGHT, 0, &weight) == FcResultMatch &&
        (wanted.weight != FC_WEIGHT_BOLD || weight >= FC_WEIGHT_DEMIBOLD)) {
        FcLangSetDestroy(languages);
        return reinterpret_cast<const char*>(file);
    }
    FcLangSetDestroy(languages);
    throw std::runtime_error(std::string("no font for ") + wanted.script + " text: install the " + wanted.family +
                             " font (" + (wanted.weight == FC_WEIGHT_BOLD ? "bold" : "regular") +
                             "; fc-list lists the fonts this system has)");
}

}  // namespace

FontFiles find_fonts() {
    // A configuration of our own, freed when done: the fonts are looked up
    // once per window, and fontconfig's shared one would stay for good.
    ConfigPtr config(FcInitLoadConfigAndFonts());
    if (!config) throw std::runtime_error("fontconfig cannot read its configuration (fc-match shows why)");
    return {find(*config, kRegular), find(*config, kBold), find(*config, kArabic)};
}

std::shared_future<FontFiles> find_fonts_meanwhile() { return std::async(std::launch::async, find_fonts).share(); }

}  // namespace hosts::desktop
