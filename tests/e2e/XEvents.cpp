// Logs the top-level windows' lives on an X server: each window's geometry
// when it is created, configured and mapped, with its name at map time, and
// when it is unmapped. Under a window manager, a frame's map is logged as
// the map of the window it holds, with its name, and so is that window's unmap.
// A window that lives for a millisecond can only be measured this way.
//
//   XEvents > log      prints "ready" once it listens; on SIGTERM logs every
//                      event the server sent until then, and ends
//
// Each line starts with the wall-clock time the event was read, in
// microseconds, so that a benchmark can time a window's appearance.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <ctime>
#include <cstdio>
#include <map>

namespace {

struct TGeometry {
  int X = 0, Y = 0, W = 0, H = 0;
};

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }  // a window may be gone before we ask

volatile std::sig_atomic_t Stop = 0;

void Stamp() {
  struct timespec Now {};
  clock_gettime(CLOCK_REALTIME, &Now);
  std::printf("%lld ", static_cast<long long>(Now.tv_sec) * 1000000 + Now.tv_nsec / 1000);
}

// Under a window manager the top-level window mapped is its frame; the
// program's window, with the name, is inside it by then. Returns its name
// and sets Client to it.
char* ClientName(Display* Dpy, Window Frame, Window& Client) {
  Window Root = 0, Parent = 0, *Children = nullptr;
  unsigned Count = 0;
  char* Name = nullptr;
  if (!XQueryTree(Dpy, Frame, &Root, &Parent, &Children, &Count)) return nullptr;
  for (unsigned I = 0; I < Count && !Name; ++I)
    if (XFetchName(Dpy, Children[I], &Name) && Name) Client = Children[I];
  if (Children) XFree(Children);
  return Name;
}

}  // namespace

int main() {
  Display* Dpy = XOpenDisplay(nullptr);
  if (!Dpy) {
    std::fprintf(stderr, "XEvents: cannot open display\n");
    return 1;
  }
  XSetErrorHandler(IgnoreErrors);
  std::signal(SIGTERM, [](int) { Stop = 1; });
  XSelectInput(Dpy, DefaultRootWindow(Dpy), SubstructureNotifyMask);
  XSync(Dpy, False);
  std::printf("ready\n");
  std::fflush(stdout);

  std::map<Window, TGeometry> Windows;
  for (;;) {
    if (Stop) {
      // A round trip: every event the server queued for us before it is now read.
      XSync(Dpy, False);
      if (!XPending(Dpy)) break;
    } else if (!XPending(Dpy)) {
      // Poll so that SIGTERM is seen without an event to wake us.
      struct timespec Pause {
        0, 2'000'000
      };
      nanosleep(&Pause, nullptr);
      continue;
    }
    XEvent Event;
    XNextEvent(Dpy, &Event);
    switch (Event.type) {
      case CreateNotify: {
        const auto& E = Event.xcreatewindow;
        Windows[E.window] = {E.x, E.y, E.width, E.height};
        Stamp();
        std::printf("create 0x%lx %d %d %d %d\n", E.window, E.x, E.y, E.width, E.height);
        break;
      }
      case ConfigureNotify: {
        const auto& E = Event.xconfigure;
        Windows[E.window] = {E.x, E.y, E.width, E.height};
        Stamp();
        std::printf("configure 0x%lx %d %d %d %d\n", E.window, E.x, E.y, E.width, E.height);
        break;
      }
      case MapNotify: {
        const auto& E = Event.xmap;
        char* Name = nullptr;
        Window Shown = E.window;
        XFetchName(Dpy, E.window, &Name);
        if (!Name && (Name = ClientName(Dpy, E.window, Shown)))
          XSelectInput(Dpy, E.window, SubstructureNotifyMask);  // to see the program's window unmapped
        const TGeometry G = Windows[E.window];
        Stamp();
        std::printf("map 0x%lx %d %d %d %d %s\n", Shown, G.X, G.Y, G.W, G.H, Name ? Name : "");
        if (Name) XFree(Name);
        break;
      }
      case UnmapNotify:
        Stamp();
        std::printf("unmap 0x%lx\n", Event.xunmap.window);
        break;
      case DestroyNotify:
        Stamp();
        std::printf("destroy 0x%lx\n", Event.xdestroywindow.window);
        break;
      default: break;
    }
    std::fflush(stdout);
  }
  XCloseDisplay(Dpy);
  return 0;
}
