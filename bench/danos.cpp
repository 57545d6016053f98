// SPDX-License-Identifier: MIT
// Prints, one line each, the CLOCK_MONOTONIC nanoseconds at which the X
// server reports a change to the window given by its id (XDamage): the
// moment a frame, or part of one, reached the screen. For bench/latencia.
//   orvela_danos WINDOW_ID
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: orvela_danos WINDOW_ID\n");
        return 2;
    }
    Display *d = XOpenDisplay(NULL);
    if (d == NULL) {
        fprintf(stderr, "orvela_danos: no display\n");
        return 1;
    }
    int evento, error;
    if (!XDamageQueryExtension(d, &evento, &error)) {
        fprintf(stderr, "orvela_danos: no DAMAGE extension\n");
        return 1;
    }
    Window w = (Window)strtoul(argv[1], NULL, 0);
    Damage danos = XDamageCreate(d, w, XDamageReportNonEmpty);
    printf("listo\n");
    fflush(stdout);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != evento + XDamageNotify)
            continue;
        struct timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        XDamageSubtract(d, danos, None, None);
        printf("%lld\n", (long long)t.tv_sec * 1000000000LL + t.tv_nsec);
        fflush(stdout);
    }
}
