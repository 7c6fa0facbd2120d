/* A small X client for the window tests: a top-level window and a dialog transient for it, both
   carrying this process's pid and accepting the close request. Prints "ready" once mapped, then
   one line per close request ("close main", "close dialog"); ends after the main window's. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <unistd.h>

static Window makeWindow(Display* display, Atom pidAtom, Atom deleteWindow) {
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 16, 16, 0, 0, 0);
  unsigned long pid = (unsigned long)getpid();
  XChangeProperty(display, window, pidAtom, XA_CARDINAL, 32, PropModeReplace, (unsigned char*)&pid,
                  1);
  XSetWMProtocols(display, window, &deleteWindow, 1);
  return window;
}

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) return 2;
  Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  Window main = makeWindow(display, pidAtom, deleteWindow);
  Window dialog = makeWindow(display, pidAtom, deleteWindow);
  XSetTransientForHint(display, dialog, main);
  XMapWindow(display, main);
  XMapWindow(display, dialog);
  XSync(display, False);
  printf("ready\n");
  fflush(stdout);
  int closed = 0;
  while (!closed || XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != ClientMessage || event.xclient.message_type != protocols ||
        (Atom)event.xclient.data.l[0] != deleteWindow)
      continue;
    printf("%s\n", event.xclient.window == main ? "close main" : "close dialog");
    fflush(stdout);
    if (event.xclient.window == main) {
      closed = 1;
      XSync(display, False); /* everything the server holds for us is read after this */
    }
  }
  XCloseDisplay(display);
  return 0;
}
