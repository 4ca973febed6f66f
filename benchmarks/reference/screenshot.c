/* The reference for `emberleaf --screenshot`: the least a program written
 * for the purpose does to save the start screen as the app saves it. It
 * finds its two fonts through fontconfig as the app finds them (family,
 * weight, scalable, covering the languages the app's texts are in), draws
 * the start screen (start_screen.h) off any display, and saves the frame as
 * PNG the way the app saves a picture: into a temporary file beside the
 * name, flushed to the disk, renamed over the name, the folder flushed.
 *
 *   screenshot ASSETS_DIR OUT.png [BOLD.ttf REGULAR.ttf]
 *
 * Given the two font files, it asks fontconfig nothing.
 */
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <libgen.h>
#include <string.h>
#include <unistd.h>

#include "start_screen.h"

/* The file of the best Noto Sans fontconfig has of that weight; 0 when found. */
static int find_font(FcConfig* config, int weight, char* file, size_t size) {
    FcPattern* pattern = FcPatternCreate();
    FcLangSet* languages = FcLangSetCreate();
    if (pattern == NULL || languages == NULL) return -1;
    FcPatternAddString(pattern, FC_FAMILY, (const FcChar8*)"Noto Sans");
    FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcLangSetAdd(languages, (const FcChar8*)"en");
    FcLangSetAdd(languages, (const FcChar8*)"ru");
    FcPatternAddLangSet(pattern, FC_LANG, languages);
    FcLangSetDestroy(languages);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    FcChar8* found = NULL;
    const int rc = match != NULL && FcPatternGetString(match, FC_FILE, 0, &found) == FcResultMatch ? 0 : -1;
    if (rc == 0) snprintf(file, size, "%s", (const char*)found);
    if (match != NULL) FcPatternDestroy(match);
    return rc;
}

/* Whole on disk under `path`, or not there at all; 0 when saved. */
static int save_png(SDL_Surface* pixels, const char* path) {
    char temporary[4096];
    char folder[4096];
    snprintf(temporary, sizeof temporary, "%s.%ld.tmp", path, (long)getpid());
    snprintf(folder, sizeof folder, "%s", path);
    if (IMG_SavePNG(pixels, temporary) != 0) return -1;
    const int file = open(temporary, O_WRONLY | O_CLOEXEC);
    const int flushed = file >= 0 && fsync(file) == 0;
    if (file >= 0) close(file);
    if (!flushed || rename(temporary, path) != 0) {
        unlink(temporary);
        return -1;
    }
    const int dir = open(dirname(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int rc = dir >= 0 && fsync(dir) == 0 ? 0 : -1;
    if (dir >= 0) close(dir);
    return rc;
}

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        fprintf(stderr, "usage: screenshot ASSETS_DIR OUT.png [BOLD.ttf REGULAR.ttf]\n");
        return 2;
    }
    char bold[4096];
    char regular[4096];
    if (argc == 5) {
        snprintf(bold, sizeof bold, "%s", argv[3]);
        snprintf(regular, sizeof regular, "%s", argv[4]);
    } else {
        FcConfig* config = FcInitLoadConfigAndFonts();
        const int found = config != NULL && find_font(config, FC_WEIGHT_BOLD, bold, sizeof bold) == 0 &&
                          find_font(config, FC_WEIGHT_REGULAR, regular, sizeof regular) == 0;
        if (config != NULL) FcConfigDestroy(config);
        if (!found) {
            fprintf(stderr, "screenshot: fontconfig has no Noto Sans\n");
            return 1;
        }
    }
    struct Screen screen = open_screen("dummy");
    int rc = screen.renderer == NULL || draw_start_screen(screen.renderer, argv[1], bold, regular) != 0;
    SDL_Surface* pixels = rc == 0 ? SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 24, SDL_PIXELFORMAT_RGB24) : NULL;
    if (pixels == NULL ||
        SDL_RenderReadPixels(screen.renderer, NULL, SDL_PIXELFORMAT_RGB24, pixels->pixels, pixels->pitch) != 0 ||
        save_png(pixels, argv[2]) != 0) {
        rc = 1;
    }
    SDL_FreeSurface(pixels);
    close_screen(&screen);
    return rc;
}
