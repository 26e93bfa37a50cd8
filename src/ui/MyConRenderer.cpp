/*
 * Lays out and draws the console text and the menu over the frame. draw_overlay fades the notify
 * count, then hands a MyConRenderer to Console::render; renderLine and renderPrompt only collect
 * text in m_text, so draw() must follow to show it. Console rows count downwards from the top edge
 * of the viewport. A renderer serves one frame, since it keeps each colour it has read. draw_menu
 * works apart from this, through HUD labels in a batch.
 */
#include "ui/MyConRenderer.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "graphics/hudelt.h"

namespace kx {

ConsoleLayout console_layout(const Viewport& vp) {
  const long long top = static_cast<long long>(vp[1]) + vp[3];
  // A viewport under 32 pixels has no row for the scroll-back: the counts
  // stay 0 instead of wrapping around.
  const long long lines = top > 0 ? top / 32 : 0;
  ConsoleLayout l;
  l.lines = static_cast<int>(lines);
  l.top = static_cast<int>(top);
  // For a viewport 600 pixels high at y 0, lines is 18 and the prompt's baseline 600 - 16 * 18 =
  // 312, so the edge lies 8 pixels below it at 304, with 17 rows left above the prompt.
  l.lower_edge = static_cast<int>(top - kConsoleRowHeight * lines - 8);
  l.max_rows = lines > 0 ? static_cast<unsigned>(lines - 1) : 0;
  l.bottom_row = l.max_rows;
  return l;
}

int row_baseline(const Viewport& vp, int row) {
  return static_cast<int>(static_cast<long long>(vp[1]) + vp[3] -
                          static_cast<long long>(kConsoleRowHeight) * row);
}

PromptWindow prompt_window(const std::string& line, std::size_t cursor) {
  const std::size_t len = line.size();
  if (cursor < kPromptScroll || len < kConsoleWidth + 1) return {0, line.substr(0, kConsoleWidth)};
  // Here len is at least 77 and cursor at least 38, so the unsigned subtractions cannot wrap. For
  // 100 characters, cursor 50 starts the window at 12; cursor 80 is beyond 62 and pins the window
  // to the end of the line, at 24.
  const std::size_t start =
      len - kPromptScroll < cursor ? len - kConsoleWidth : cursor - kPromptScroll;
  return {start, line.substr(start, kConsoleWidth)};
}

double decay_flush_count(double count, std::int64_t elapsed_us) {
  // A count left below 0 would swallow the rows of the next lines printed,
  // as many as the gap between two frames was long.
  if (count > 0) count = std::max(0.0, count - static_cast<double>(elapsed_us) / 3000000.0);
  // Capping after the fade means that a count of 10 becomes exactly 4 after a short frame, not
  // slightly less.
  if (count > 4) count = 4;
  return count;
}

unsigned notify_rows(double count) {
  if (!(count > 0)) return 0;
  return static_cast<unsigned>(std::ceil(count));
}

unsigned decay_notify(Console& console, std::int64_t elapsed_us) {
  return notify_rows(console.updateFlushCount(
      [elapsed_us](double count) { return decay_flush_count(count, elapsed_us); }));
}

std::array<float, 3> parse_colour(const std::string& text) {
  std::array<float, 3> rgb{0, 0, 0};
  std::istringstream in(text);
  for (float& c : rgb) {
    float v;
    // Reading stops at the first word that is not a number, so "0.7 x 1" gives 0.7, 0, 0.
    if (!(in >> v)) break;
    c = v;
  }
  return rgb;
}

MyConRenderer::MyConRenderer(Parameters& vars, const int* viewport)
    : m_vars(vars), m_viewport(viewport) {}

int MyConRenderer::baseline(int row) const {
  return row_baseline({m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]}, row);
}

const std::array<float, 3>& MyConRenderer::colour(const char* variable) {
  for (const auto& [name, rgb] : m_colours)
    if (std::strcmp(name, variable) == 0) return rgb;
  // The cache stores the name's pointer, so the name must outlive the renderer, as the literals
  // passed here do. Growing the vector can move its elements: copy the returned colour rather than
  // hold the reference across another call.
  m_colours.emplace_back(variable, parse_colour(m_vars[variable]));
  return m_colours.back().second;
}

void MyConRenderer::renderLine(unsigned row, const std::string& text, bool isInputLine,
                               int attribute, int) {
  std::array<float, 3> rgb{1, 0, 1};  // attributes without a colour of their own
  if (isInputLine)
    rgb = colour("vid_inputcolor");
  else if (attribute == 1)
    rgb = colour("vid_chatcolor");
  else if (attribute == 0)
    rgb = colour("vid_textcolor");
  m_text.add(4, baseline(static_cast<int>(row)), rgb, (isInputLine ? "> " : "  ") + text);
}

void MyConRenderer::renderPrompt(const std::string& line, unsigned cursor, bool insertOn, int row) {
  if (row < 0) return;
  std::string shown = line;
  // Masking comes before the window is cut, because m_masked_from counts from the start of the
  // whole line. The length stays the same, so cursor still fits.
  if (m_masked_from < shown.size())
    shown.replace(m_masked_from, std::string::npos, shown.size() - m_masked_from, '*');
  const PromptWindow w = prompt_window(shown, cursor);
  const std::array<float, 3> rgb = colour("vid_promptcolor");
  const int y = baseline(row);
  m_text.add(4, y, rgb, "> " + w.visible);
  // The cursor mark is a second string on the same baseline, shifted past the "> ": cursor 80 in a
  // window starting at 24 gets 2 + 56 spaces.
  const std::size_t column = cursor > w.start ? cursor - w.start : 0;
  m_text.add(4, y, rgb, std::string(2 + column, ' ') + (insertOn ? "_" : "#"));
}

void MyConRenderer::draw() {
  m_text.draw();
}

namespace {

void draw_panel(const Viewport& vp, const ConsoleLayout& l) {
  const int x = vp[0], right = vp[0] + vp[2];
  glColor3f(0, 1, 1);
  glBegin(GL_LINES);
  glVertex2i(x, l.lower_edge);
  glVertex2i(right, l.lower_edge);
  glEnd();
  // The blend function is the panel's own; the caller's saved colour-buffer
  // state brings back whatever was set before.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(0, 0, 0, 0.75f);
  glBegin(GL_QUADS);
  glVertex2i(x, l.top);
  glVertex2i(right, l.top);
  glVertex2i(right, l.lower_edge);
  glVertex2i(x, l.lower_edge);
  glEnd();
  glDisable(GL_BLEND);
}

}  // namespace

void draw_overlay(Console& console, std::int64_t elapsed_us, bool chat_mode, const MenuView* menu,
                  std::size_t secret_from) {
  const Viewport vp = current_viewport();
  {
    const HudAttribs state(GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_COLOR_BUFFER_BIT);
    const PixelProjection projection(vp);

    // This runs before the view is chosen, so notify lines age even while the open console or
    // ui_noprint hides them.
    const unsigned notify = decay_notify(console, elapsed_us);

    MyConRenderer renderer(console.vars, vp.data());
    renderer.mask_prompt_from(secret_from);
    if (console.vars.get<bool>("ui_condown")) {
      const ConsoleLayout l = console_layout(vp);
      draw_panel(vp, l);
      console.render(renderer, l.bottom_row, l.max_rows, kConsoleWidth, l.lines);
      renderer.draw();
    } else if (!console.vars.get<bool>("ui_noprint")) {
      console.render(renderer, notify, notify, kConsoleWidth, chat_mode ? 6 : -1);
      renderer.draw();
    }
  }
  if (menu) draw_menu(console, *menu);
}

void draw_menu(Console& console, const MenuView& menu) {
  HUDElement label(console.vars["hud_menu"]);
  const HudAttribs state(GL_CURRENT_BIT);
  HUDBatch batch(menu.layer);
  const auto line = [&](float r, float g, float b, const std::string& text, unsigned advance) {
    label.r = r;
    label.g = g;
    label.b = b;
    batch.render(label, text);
    label.nextline(advance);
  };
  line(1, 0, 0, menu.title, 2);
  for (std::size_t i = 0; i < menu.entries.size(); ++i) {
    const bool here = i == menu.cursor;
    line(1, 1, here ? 0.0f : 1.0f, menu.entries[i], 1);
  }
  if (menu.parent) {
    // The last entry has already advanced one line; this leaves a blank one before the parent's
    // name.
    label.nextline(1);
    line(0.7f, 0.7f, 0.7f, "return to " + *menu.parent, 1);
    line(0.7f, 0.7f, 0.7f, "(backspace)", 0);
  }
  batch.draw();
}

}  // namespace kx
