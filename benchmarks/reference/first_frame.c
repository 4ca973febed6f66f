/* The reference for the app's first frame: the least a program written for
 * the purpose does to show the start screen (start_screen.h) in a window on
 * the X display DISPLAY names. It shows the frame, then waits until it is
 * closed or sent SIGTERM, as the app's window does.
 *
 *   first_frame ASSETS_DIR BOLD.ttf REGULAR.ttf --show   (the app's fonts, as fontconfig names them)
 *
 * Saving the frame as the app's screenshot does is screenshot.c's.
 */
#include <string.h>

#include "start_screen.h"

int main(int argc, char** argv) {
    if (argc != 5 || strcmp(argv[4], "--show") != 0) {
        fprintf(stderr, "usage: first_frame ASSETS_DIR BOLD.ttf REGULAR.ttf --show\n");
        return 2;
    }
    struct Screen screen = open_screen("x11");
    int rc = screen.renderer == NULL || draw_start_screen(screen.renderer, argv[1], argv[2], argv[3]) != 0;
    if (rc == 0) {
        SDL_RenderPresent(screen.renderer);
        SDL_Event e;
        while (SDL_WaitEvent(&e) == 1 && e.type != SDL_QUIT) {
        }
    }
    close_screen(&screen);
    return rc;
}
