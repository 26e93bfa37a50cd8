// The client program's window on the X display, found by its title and
// read back pixel by pixel.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <string>

namespace kxtest {

// The top-level window titled name on the display, or None. Other tests
// share the display, so the name is made unique by the caller.
inline Window window_named(Display* d, const std::string& name) {
  Window root = DefaultRootWindow(d), parent = None, *kids = nullptr, found = None;
  unsigned n = 0;
  if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return None;
  for (unsigned i = 0; i < n && found == None; ++i) {
    char* title = nullptr;
    if (XFetchName(d, kids[i], &title) && title) {
      if (name == title) found = kids[i];
      XFree(title);
    }
  }
  if (kids) XFree(kids);
  return found;
}

// The window's pixels that pred accepts (red, green, blue 0 to 255).
inline int count_pixels(Display* d, Window w, const std::function<bool(int, int, int)>& pred) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return 0;
  XImage* img = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width),
                          static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (!img) return 0;
  int n = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const unsigned long p = XGetPixel(img, x, y);
      n += pred(static_cast<int>((p & img->red_mask) >> 16),
                static_cast<int>((p & img->green_mask) >> 8), static_cast<int>(p & img->blue_mask));
    }
  XDestroyImage(img);
  return n;
}

// How many of the window's pixels differ from the black the frame clears to.
inline int lit_pixels(Display* d, Window w) {
  return count_pixels(d, w, [](int r, int g, int b) { return r + g + b > 0; });
}

inline int ignore_x_errors(Display*, XErrorEvent*) {
  return 0;
}

// Moves the top-level window titled name to the bottom right corner and
// raises it, so that other tests' windows do not cover it; None until it
// exists.
inline Window raise_window_named(Display* d, const std::string& name, int width, int height) {
  const Window w = window_named(d, name);
  if (w == None) return None;
  const int s = DefaultScreen(d);
  XMoveWindow(d, w, DisplayWidth(d, s) - width - 9, DisplayHeight(d, s) - height - 9);
  XRaiseWindow(d, w);
  XSync(d, False);
  return w;
}

}  // namespace kxtest
