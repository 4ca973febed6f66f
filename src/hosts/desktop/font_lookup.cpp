#include "hosts/desktop/font_lookup.hpp"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace hosts::desktop {

namespace {

// Fontconfig is opened for the lookup and closed after it: the fonts are
// looked up once per window, and its code, its configuration and expat's
// parser would otherwise stay in the window's memory for good (a quarter of a
// MiB of pages, and the relocations of a library at every start). The window
// module is linked without it; its functions are called through this table.
#define EMBERLEAF_FC_FUNCTIONS(X) \
    X(FcConfigDestroy)            \
    X(FcConfigSubstitute)         \
    X(FcDefaultSubstitute)        \
    X(FcFini)                     \
    X(FcFontMatch)                \
    X(FcInitLoadConfigAndFonts)   \
    X(FcLangSetAdd)               \
    X(FcLangSetCreate)            \
    X(FcLangSetDestroy)           \
    X(FcLangSetHasLang)           \
    X(FcPatternAddBool)           \
    X(FcPatternAddInteger)        \
    X(FcPatternAddLangSet)        \
    X(FcPatternAddString)         \
    X(FcPatternCreate)            \
    X(FcPatternDestroy)           \
    X(FcPatternGetInteger)        \
    X(FcPatternGetLangSet)        \
    X(FcPatternGetString)

// Each member is the library's function of the same name.
struct Fc {
#define EMBERLEAF_FC_MEMBER(name) decltype(&::name) name = nullptr;
    EMBERLEAF_FC_FUNCTIONS(EMBERLEAF_FC_MEMBER)
#undef EMBERLEAF_FC_MEMBER
};

struct LibraryClose {
    void operator()(void* library) const {
#if defined(__SANITIZE_ADDRESS__)
        // The leak checker names fontconfig's own few leftovers (its
        // suppressions go by library) only while the library is still mapped.
        (void)library;
#else
        ::dlclose(library);
#endif
    }
};

// The library while one lookup runs. Lookups take turns: the last step of
// each frees fontconfig's own global state, which another lookup would use.
class Fontconfig {
public:
    Fontconfig() : turn_(turns()) {
        library_.reset(::dlopen(EMBERLEAF_LIBFONTCONFIG_SONAME, RTLD_NOW | RTLD_LOCAL));
        if (!library_) {
            const char* why = ::dlerror();
            throw std::runtime_error(std::string("cannot load " EMBERLEAF_LIBFONTCONFIG_SONAME
                                                 " to find the fonts: ") +
                                     (why != nullptr ? why : "unknown reason"));
        }
#define EMBERLEAF_FC_BIND(name)                                                                          \
    fc_.name = reinterpret_cast<decltype(fc_.name)>(::dlsym(library_.get(), #name));                     \
    if (fc_.name == nullptr) throw std::runtime_error(EMBERLEAF_LIBFONTCONFIG_SONAME " has no " #name);
        EMBERLEAF_FC_FUNCTIONS(EMBERLEAF_FC_BIND)
#undef EMBERLEAF_FC_BIND
    }
    ~Fontconfig() {
        // What fontconfig keeps of its own (object names, cache lists) would
        // be left behind, unreachable, when the library goes.
        fc_.FcFini();
    }
    Fontconfig(const Fontconfig&) = delete;
    Fontconfig& operator=(const Fontconfig&) = delete;

    const Fc& operator*() const { return fc_; }

private:
    static std::mutex& turns() {
        static std::mutex m;
        return m;
    }
    std::lock_guard<std::mutex> turn_;
    std::unique_ptr<void, LibraryClose> library_;  // closed after FcFini, last
    Fc fc_;
};

class PatternPtr {
public:
    PatternPtr(const Fc& fc, FcPattern* p) : fc_(fc), p_(p) {}
    ~PatternPtr() {
        if (p_ != nullptr) fc_.FcPatternDestroy(p_);
    }
    PatternPtr(const PatternPtr&) = delete;
    PatternPtr& operator=(const PatternPtr&) = delete;
    FcPattern* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    const Fc& fc_;
    FcPattern* p_;
};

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
std::filesystem::path find(const Fc& fc, FcConfig& config, const Wanted& wanted) {
    PatternPtr pattern(fc, fc.FcPatternCreate());
    if (!pattern) throw std::runtime_error("fontconfig: out of memory");
    fc.FcPatternAddString(pattern.get(), FC_FAMILY, fc_text(wanted.family));
    fc.FcPatternAddInteger(pattern.get(), FC_WEIGHT, wanted.weight);
    fc.FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    FcLangSet* languages = fc.FcLangSetCreate();
    for (const char* language : wanted.languages)
        if (language) fc.FcLangSetAdd(languages, fc_text(language));
    fc.FcPatternAddLangSet(pattern.get(), FC_LANG, languages);
    fc.FcConfigSubstitute(&config, pattern.get(), FcMatchPattern);
    fc.FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    PatternPtr match(fc, fc.FcFontMatch(&config, pattern.get(), &result));

    bool covered = static_cast<bool>(match);
    FcLangSet* has = nullptr;
    if (covered && fc.FcPatternGetLangSet(match.get(), FC_LANG, 0, &has) == FcResultMatch) {
        for (const char* language : wanted.languages)
            if (language && fc.FcLangSetHasLang(has, fc_text(language)) != FcLangEqual) covered = false;
    } else {
        covered = false;
    }
    FcChar8* file = nullptr;
    int weight = 0;
    if (covered && fc.FcPatternGetString(match.get(), FC_FILE, 0, &file) == FcResultMatch &&
        fc.FcPatternGetInteger(match.get(), FC_WEIGHT, 0, &weight) == FcResultMatch &&
        (wanted.weight != FC_WEIGHT_BOLD || weight >= FC_WEIGHT_DEMIBOLD)) {
        fc.FcLangSetDestroy(languages);
        return reinterpret_cast<const char*>(file);
    }
    fc.FcLangSetDestroy(languages);
    throw std::runtime_error(std::string("no font for ") + wanted.script + " text: install the " + wanted.family +
                             " font (" + (wanted.weight == FC_WEIGHT_BOLD ? "bold" : "regular") +
                             "; fc-list lists the fonts this system has)");
}

}  // namespace

FontFiles find_fonts() {
    const Fontconfig library;
    const Fc& fc = *library;
    // A configuration of our own, freed when done, as the library is.
    const auto config_free = [&fc](FcConfig* c) { fc.FcConfigDestroy(c); };
    std::unique_ptr<FcConfig, decltype(config_free)> config(fc.FcInitLoadConfigAndFonts(), config_free);
    if (!config) throw std::runtime_error("fontconfig cannot read its configuration (fc-match shows why)");
    return {find(fc, *config, kRegular), find(fc, *config, kBold), find(fc, *config, kArabic)};
}

std::shared_future<FontFiles> find_fonts_meanwhile() { return std::async(std::launch::async, find_fonts).share(); }

}  // namespace hosts::desktop
