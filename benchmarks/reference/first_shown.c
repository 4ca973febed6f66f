/* Starts a program on the X display DISPLAY names and writes the seconds
 * until the X server says its first frame is on the screen (a Damage event
 * after which the screen shows the start screen), then ends it (SIGTERM).
 *
 *   first_shown OUT_FILE PROGRAM [ARGUMENT...]
 *
 * Both the app and reference/first_frame --show draw the start screen in a
 * 540 x 960 window placed in the middle of a screen of that size: the frame
 * is there when the background shows in two corners and the logo's light
 * flame in the middle. The screen must show none of them (black) before the
 * program starts. Exits 1, writing nothing, when the program ends first or
 * nothing is shown within 60 seconds.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "child.h"

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static unsigned long pixel_at(Display* display, Window root, int x, int y) {
    XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == NULL) return 0;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return p;
}

/* Red, green and blue of a 24-bit TrueColor pixel, added up. */
static int brightness(unsigned long p) { return (int)((p >> 16) & 0xFF) + (int)((p >> 8) & 0xFF) + (int)(p & 0xFF); }

/* 0: nothing of the start screen; 1: all of the probes; -1: some. */
static int shown(Display* display, Window root) {
    const int background = brightness(pixel_at(display, root, 20, 20)) > 0;
    const int bottom = brightness(pixel_at(display, root, 270, 940)) > 0;
    const int flame = brightness(pixel_at(display, root, 270, 380)) > 600;
    if (background && bottom && flame) return 1;
    return background || bottom || flame ? -1 : 0;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: first_shown OUT_FILE PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "first_shown: cannot open the display\n");
        return 1;
    }
    int damage_event = 0;
    int damage_error = 0;
    if (!XDamageQueryExtension(display, &damage_event, &damage_error)) {
        fprintf(stderr, "first_shown: the display has no Damage extension\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    const Damage damage = XDamageCreate(display, root, XDamageReportNonEmpty);
    /* The window of the run before may still be going. */
    for (int i = 0; i < 200 && shown(display, root) != 0; ++i) usleep(10000);
    if (shown(display, root) != 0) {
        fprintf(stderr, "first_shown: the screen is not black before the start\n");
        return 1;
    }
    XDamageSubtract(display, damage, None, None);
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent e;
        XNextEvent(display, &e);
    }

    const double start = now();
    const pid_t pid = start_child(argv + 2);
    if (pid < 0) return 1;
    double seconds = -1;
    struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    while (seconds < 0 && now() - start < 60) {
        if (XPending(display) == 0) {
            if (waitpid(pid, NULL, WNOHANG) == pid) {
                fprintf(stderr, "first_shown: %s ended before showing anything\n", argv[2]);
                return 1;
            }
            poll(&fd, 1, 100);
            continue;
        }
        XEvent e;
        XNextEvent(display, &e);
        if (e.type != damage_event + XDamageNotify) continue;
        XDamageSubtract(display, damage, None, None);
        if (shown(display, root) == 1) seconds = now() - start;
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (seconds < 0) {
        fprintf(stderr, "first_shown: %s showed no start screen within 60 s\n", argv[2]);
        return 1;
    }
    FILE* out = fopen(argv[1], "w");
    if (out == NULL) return 1;
    fprintf(out, "%.6f\n", seconds);
    if (fclose(out) != 0) return 1;
    XDamageDestroy(display, damage);
    XCloseDisplay(display);
    return 0;
}
