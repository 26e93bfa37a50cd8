// Moving the system pointer for mouse capture: the window system's own
// calls, wrapped so the shell does not depend on one platform.
#pragma once

namespace kx::platform {

// Moves the pointer to (x, y) in window pixels of the current window.
void warpPointer(int x, int y);
// Lets pointer and mouse move together again after a warp; a no-op where
// a warp never separates them (X11).
void associateMouseAndPointer(bool associate);

}  // namespace kx::platform
