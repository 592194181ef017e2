/* Waits for a top-level window with the given title to be mapped and prints the moment it was,
 * in seconds of CLOCK_MONOTONIC (the clock Python's time.monotonic reads). Prints "ready" once it
 * listens, so the caller can start the program after that. Exits 1 after the time limit.
 * Usage: wait_mapped TITLE SECONDS */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* A window may be gone again by the time its title is read: that is a window that no longer
 * counts, not a reason to end (the default handler exits). */
static int ignore_error(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;
}

static int has_title(Display* display, Window window, const char* title) {
  char* name = NULL;
  int same = XFetchName(display, window, &name) && name != NULL && strcmp(name, title) == 0;
  if (name != NULL) XFree(name);
  return same;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s TITLE SECONDS\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "wait_mapped: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(ignore_error);
  /* Without a window manager, top-level windows are the root window's children. */
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  printf("ready\n");
  fflush(stdout);

  const double deadline = now() + atof(argv[2]);
  const int fd = ConnectionNumber(display);
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && has_title(display, event.xmap.window, argv[1])) {
        printf("%.6f\n", now());
        return 0;
      }
    }
    const double left = deadline - now();
    if (left <= 0) return 1;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    struct timeval wait = {(time_t)left, (suseconds_t)((left - (double)(time_t)left) * 1e6)};
    select(fd + 1, &readable, NULL, NULL, &wait);
  }
}
