/* The reference for the app's first frame: the least a program written for
 * the purpose does to show the start screen and save it. It opens a window,
 * decodes the two pictures of the start screen and draws them at their
 * place, renders its two lines of text with the same fonts, and saves the
 * frame as PNG. Sizes and places are those of the start screen at 540 x 960
 * (its canvas of 1080 x 1920 at half scale).
 *
 *   first_frame ASSETS_DIR BOLD.ttf REGULAR.ttf OUT.png   (the app's fonts, as fontconfig names them)
 *
 * With --show instead of a file, it does the same in a window on the X
 * display DISPLAY names, shows the frame instead of saving it, and waits
 * until it is closed or sent SIGTERM, as the app's window does.
 *
 *   first_frame ASSETS_DIR BOLD.ttf REGULAR.ttf --show
 */
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <stdio.h>
#include <string.h>

enum { kWidth = 540, kHeight = 960 };

static int draw_picture(SDL_Renderer* renderer, const char* assets, const char* name, const SDL_Rect* where) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", assets, name);
    SDL_Surface* surface = IMG_Load(path);
    if (surface == NULL) return -1;
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface);
    SDL_FreeSurface(surface);
    if (texture == NULL) return -1;
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    const int rc = SDL_RenderCopy(renderer, texture, NULL, where);
    SDL_DestroyTexture(texture);
    return rc;
}

/* One line centred on (x, y). */
static int draw_text(SDL_Renderer* renderer, const char* font_file, int pixels, const char* text, SDL_Color color,
                     int x, int y) {
    TTF_Font* font = TTF_OpenFont(font_file, pixels);
    if (font == NULL) return -1;
    SDL_Surface* surface = TTF_RenderUTF8_Blended(font, text, color);
    TTF_CloseFont(font);
    if (surface == NULL) return -1;
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface);
    const SDL_Rect where = {x - surface->w / 2, y - surface->h / 2, surface->w, surface->h};
    SDL_FreeSurface(surface);
    if (texture == NULL) return -1;
    const int rc = SDL_RenderCopy(renderer, texture, NULL, &where);
    SDL_DestroyTexture(texture);
    return rc;
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: first_frame ASSETS_DIR BOLD.ttf REGULAR.ttf OUT.png|--show\n");
        return 2;
    }
    const char* assets = argv[1];
    const int show = strcmp(argv[4], "--show") == 0;
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, show ? "x11" : "dummy", SDL_HINT_OVERRIDE);
    /* The window's pixels from the CPU straight to the X server: SDL would
     * otherwise back the window's surface with a GL texture (and load a GL
     * driver) for the software renderer. */
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || IMG_Init(IMG_INIT_PNG) == 0 || TTF_Init() != 0) return 1;
    SDL_Window* window = SDL_CreateWindow("first frame", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight, 0);
    SDL_Renderer* renderer = window != NULL ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : NULL;
    int rc = renderer == NULL;
    if (rc == 0) {
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        const SDL_Rect whole = {0, 0, kWidth, kHeight};
        const SDL_Rect logo = {120, 230, 300, 300};
        const SDL_Color white = {255, 255, 255, 255};
        const SDL_Color light = {255, 217, 196, 255};
        rc |= draw_picture(renderer, assets, "images/ui/background.png", &whole) != 0;
        rc |= draw_picture(renderer, assets, "images/ui/logo.png", &logo) != 0;
        rc |= draw_text(renderer, argv[2], 55, "Emberleaf", white, kWidth / 2, 576) != 0;
        rc |= draw_text(renderer, argv[3], 20, "Vorkel Mods Studio", light, kWidth / 2, 870) != 0;
    }
    if (show && rc == 0) {
        SDL_RenderPresent(renderer);
        SDL_Event e;
        while (SDL_WaitEvent(&e) == 1 && e.type != SDL_QUIT) {
        }
    } else if (!show) {
        SDL_Surface* pixels =
            rc == 0 ? SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 24, SDL_PIXELFORMAT_RGB24) : NULL;
        if (pixels == NULL ||
            SDL_RenderReadPixels(renderer, NULL, SDL_PIXELFORMAT_RGB24, pixels->pixels, pixels->pitch) != 0 ||
            IMG_SavePNG(pixels, argv[4]) != 0) {
            rc = 1;
        }
        SDL_FreeSurface(pixels);
    }
    if (renderer != NULL) SDL_DestroyRenderer(renderer);
    if (window != NULL) SDL_DestroyWindow(window);
    TTF_Quit();
    IMG_Quit();
    SDL_Quit();
    return rc;
}
