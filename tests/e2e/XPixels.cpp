// Prints what the X server shows in a rectangle of the screen, one row of
// pixels a line, each pixel as six hexadecimal digits (red, green, blue):
//
//   XPixels X Y WIDTH HEIGHT
//
// Exits 1, saying why, when there is no display or the rectangle cannot be read.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

int main(int Argc, char** Argv) {
  if (Argc != 5) {
    std::fprintf(stderr, "usage: XPixels X Y WIDTH HEIGHT\n");
    return 1;
  }
  const int X = std::atoi(Argv[1]), Y = std::atoi(Argv[2]);
  const auto Width = static_cast<unsigned>(std::atoi(Argv[3])), Height = static_cast<unsigned>(std::atoi(Argv[4]));
  Display* Dpy = XOpenDisplay(nullptr);
  if (!Dpy) {
    std::fprintf(stderr, "XPixels: cannot open the display\n");
    return 1;
  }
  XImage* Image = XGetImage(Dpy, DefaultRootWindow(Dpy), X, Y, Width, Height, AllPlanes, ZPixmap);
  if (!Image) {
    std::fprintf(stderr, "XPixels: cannot read %ux%u at %d,%d\n", Width, Height, X, Y);
    return 1;
  }
  for (int Row = 0; Row < static_cast<int>(Height); ++Row) {
    for (int Column = 0; Column < static_cast<int>(Width); ++Column)
      std::printf("%06lx ", XGetPixel(Image, Column, Row) & 0xFFFFFFUL);
    std::printf("\n");
  }
  XDestroyImage(Image);
  XCloseDisplay(Dpy);
  return 0;
}
