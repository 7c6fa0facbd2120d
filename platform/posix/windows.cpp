// Linux side of closing a program's windows: the X display's top-level client windows that
// carry the program's pid get the window manager's polite close request, as WM_CLOSE would.
// Everything taken from Xlib is given back on every path, also when the walk throws.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <mutex>
#include <vector>

#include "platform/system.h"

namespace vlm::sys {
namespace {

// A window may vanish while it is looked at; Xlib's default handler would end the process.
int ignoreErrors(Display*, XErrorEvent*) {
  return 0;
}

// The handler is process-wide, so one caller at a time swaps it.
std::mutex& handlerMutex() {
  static std::mutex mutex;
  return mutex;
}

// Memory Xlib handed out, freed on every path (the list copied from it may throw).
struct XFreeDeleter {
  void operator()(void* data) const { XFree(data); }
};
template <typename T>
using XMemory = std::unique_ptr<T, XFreeDeleter>;

// _NET_CLIENT_LIST when a window manager keeps one, else the root's children (no manager).
std::vector<Window> topLevelWindows(Display* display) {
  std::vector<Window> windows;
  const Window root = DefaultRootWindow(display);
  const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", True);
  if (clientList != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, root, clientList, 0, 1 << 16, False, XA_WINDOW, &type, &format,
                           &count, &remaining, &data) == Success &&
        data != nullptr) {
      const XMemory<unsigned char> owned(data);
      if (type == XA_WINDOW && format == 32) {
        const auto* list = reinterpret_cast<const unsigned long*>(data);
        windows.assign(list, list + count);
      }
      if (!windows.empty()) return windows;
    }
  }
  Window rootReturn = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) != 0 &&
      children != nullptr) {
    const XMemory<Window> owned(children);
    windows.assign(children, children + count);
  }
  return windows;
}

bool windowPid(Display* display, Window window, Atom pidAtom, uint32_t& pid) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &remaining, &data) != Success ||
      data == nullptr)
    return false;
  const XMemory<unsigned char> owned(data);
  const bool found = type == XA_CARDINAL && format == 32 && count == 1;
  if (found) pid = static_cast<uint32_t>(*reinterpret_cast<const unsigned long*>(data));
  return found;
}

// The display connection and the quiet error handler of one walk, both given back on every
// path: a walk that throws (a list that cannot grow) must not leave the process's handler
// swapped or the connection open.
class DisplaySession {
 public:
  DisplaySession() : display_(XOpenDisplay(nullptr)) {
    if (display_ != nullptr) previous_ = XSetErrorHandler(ignoreErrors);
  }
  ~DisplaySession() {
    if (display_ == nullptr) return;
    XSync(display_, False);  // errors of the requests sent still reach the quiet handler
    XSetErrorHandler(previous_);
    XCloseDisplay(display_);
  }
  DisplaySession(const DisplaySession&) = delete;
  DisplaySession& operator=(const DisplaySession&) = delete;
  Display* get() const { return display_; }

 private:
  Display* display_;
  XErrorHandler previous_ = nullptr;
};

}  // namespace

int closeProcessWindows(uint32_t pid) {
  const std::lock_guard<std::mutex> lock(handlerMutex());
  const DisplaySession session;
  Display* display = session.get();
  if (display == nullptr) return 0;
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  int asked = 0;
  for (const Window window : topLevelWindows(display)) {
    uint32_t owner = 0;
    Window transientFor = None;
    if (!windowPid(display, window, pidAtom, owner) || owner != pid) continue;
    if (XGetTransientForHint(display, window, &transientFor) != 0 && transientFor != None) continue;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    ++asked;
  }
  return asked;
}

}  // namespace vlm::sys
