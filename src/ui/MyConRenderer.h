// The console's text overlay: the open console panel, the notify lines of
// recent output while it is closed, the chat prompt, and the open menu, all
// over the finished 3-D scene. kx::UI::render gathers the user-interface
// state and calls draw_overlay once per frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/console.h"
#include "graphics/HUDLayer.h"
#include "ui/BitmapText.h"
#include "ui/HudState.h"

namespace kx {

inline constexpr int kConsoleRowHeight = 16;
inline constexpr unsigned kConsoleWidth = 76;     // characters per row
inline constexpr std::size_t kPromptScroll = 38;  // the prompt window scrolls about this column

// Where the open console lies in a viewport.
struct ConsoleLayout {
  int lines;            // half of the rows that fit: the prompt's row
  int top;              // upper edge in window pixels
  int lower_edge;       // the cyan edge, below the prompt
  unsigned bottom_row;  // passed to Console::render with max_rows
  unsigned max_rows;
};
ConsoleLayout console_layout(const Viewport& vp);

// Baseline of console row r in window pixels: row 0 on the top edge.
int row_baseline(const Viewport& vp, int row);

// The part of a long input line that is shown, and where it starts.
struct PromptWindow {
  std::size_t start;
  std::string visible;
};
PromptWindow prompt_window(const std::string& line, std::size_t cursor);

// The console's flush count after elapsed_us microseconds: one row fades
// every three seconds, down to 0 and no further, and at most four rows are
// ever waiting.
double decay_flush_count(double count, std::int64_t elapsed_us);
// Rows of notify lines shown for a flush count.
unsigned notify_rows(double count);
// Fades the console's flush count by elapsed_us and returns the notify rows
// it leaves; a line printed meanwhile by another thread keeps its row.
unsigned decay_notify(Console& console, std::int64_t elapsed_us);

// Three floats read from a colour variable; what is missing stays 0.
std::array<float, 3> parse_colour(const std::string& text);

class MyConRenderer : public Console::Renderer {
 public:
  // viewport: four ints (x, y, width, height) that outlive the renderer.
  MyConRenderer(Parameters& vars, const int* viewport);

  void renderLine(unsigned row, const std::string& text, bool isInputLine, int attribute,
                  int extra) override;
  // extra is the row; a negative row draws nothing.
  void renderPrompt(const std::string& line, unsigned cursor, bool insertOn, int row) override;
  // The prompt shows '*' for every character from this column on: what is
  // typed there is a secret.
  void mask_prompt_from(std::size_t column) { m_masked_from = column; }

  // The rows are drawn together, in the order given, when the console has
  // laid them all out.
  void draw();

 private:
  int baseline(int row) const;
  // The colour variable's value, read once for all the rows of a frame.
  const std::array<float, 3>& colour(const char* variable);

  Parameters& m_vars;
  const int* m_viewport;
  BitmapText m_text;
  std::vector<std::pair<const char*, std::array<float, 3>>> m_colours;
  std::size_t m_masked_from = std::string::npos;
};

// What the overlay shows of the open menu.
struct MenuView {
  std::string title;
  std::vector<std::string> entries;
  std::size_t cursor = 0;
  std::optional<std::string> parent;  // name of the parent menu, if any
  // Where the menu's labels are kept from frame to frame; null draws them
  // as they are.
  HUDLayer* layer = nullptr;
};

// One frame of the overlay. elapsed_us: time since the previous frame's
// overlay, which fades the notify lines; chat_mode: the chat prompt is
// being typed; menu: the open menu, or null; secret_from: the prompt's
// column from which what is typed is a secret, shown as '*'.
void draw_overlay(Console& console, std::int64_t elapsed_us, bool chat_mode, const MenuView* menu,
                  std::size_t secret_from = std::string::npos);

// The open menu alone, with the label of hud_menu.
void draw_menu(Console& console, const MenuView& menu);

}  // namespace kx
