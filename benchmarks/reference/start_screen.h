/* The app's start screen at 540 x 960 (its canvas of 1080 x 1920 at half
 * scale), drawn the least way a program written for the purpose draws it:
 * the two pictures decoded and drawn at their place, the two lines of text
 * rendered with the app's fonts. Shared by the references that show it
 * (first_frame.c) and save it (screenshot.c).
 */
#ifndef EMBERLEAF_REFERENCE_START_SCREEN_H
#define EMBERLEAF_REFERENCE_START_SCREEN_H

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <stdio.h>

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

struct Screen {
    SDL_Window* window;
    SDL_Renderer* renderer;
};

/* SDL on the video driver named, a window of the screen's size and the
 * software renderer; a null renderer when any of it failed. */
static struct Screen open_screen(const char* driver) {
    struct Screen s = {NULL, NULL};
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
    /* The window's pixels from the CPU straight to the X server: SDL would
     * otherwise back the window's surface with a GL texture (and load a GL
     * driver) for the software renderer. */
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || IMG_Init(IMG_INIT_PNG) == 0 || TTF_Init() != 0) return s;
    s.window = SDL_CreateWindow("first frame", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight, 0);
    s.renderer = s.window != NULL ? SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE) : NULL;
    return s;
}

static void close_screen(struct Screen* s) {
    if (s->renderer != NULL) SDL_DestroyRenderer(s->renderer);
    if (s->window != NULL) SDL_DestroyWindow(s->window);
    TTF_Quit();
    IMG_Quit();
    SDL_Quit();
}

/* 0 when all of the start screen was drawn. */
static int draw_start_screen(SDL_Renderer* renderer, const char* assets, const char* bold, const char* regular) {
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    const SDL_Rect whole = {0, 0, kWidth, kHeight};
    const SDL_Rect logo = {120, 230, 300, 300};
    const SDL_Color white = {255, 255, 255, 255};
    const SDL_Color light = {255, 217, 196, 255};
    int rc = 0;
    rc |= draw_picture(renderer, assets, "images/ui/background.png", &whole) != 0;
    rc |= draw_picture(renderer, assets, "images/ui/logo.png", &logo) != 0;
    rc |= draw_text(renderer, bold, 55, "Emberleaf", white, kWidth / 2, 576) != 0;
    rc |= draw_text(renderer, regular, 20, "Vorkel Mods Studio", light, kWidth / 2, 870) != 0;
    return rc;
}

#endif
