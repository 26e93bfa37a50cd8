#include "ui/UI.h"

namespace kx {

// The console panel and the menu are drawn by the HUD's overlay code.
void UI::render(Console&, GlApp&) {}

}  // namespace kx
