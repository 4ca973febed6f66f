/* The reference for the window's own cost: a program that opens a window of
 * 540 x 960 with the software renderer, shows one cleared frame and ends.
 *
 *   empty_window
 */
#include <SDL.h>

int main(void) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window = SDL_CreateWindow("empty", 0, 0, 540, 960, 0);
    SDL_Renderer* renderer = window != NULL ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : NULL;
    const int rc = renderer == NULL;
    if (renderer != NULL) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        SDL_DestroyRenderer(renderer);
    }
    if (window != NULL) SDL_DestroyWindow(window);
    SDL_Quit();
    return rc;
}
