/*
 * Keeps a single message and its deadline: posting stores both, and rendering draws the text or,
 * once the deadline is reached, drops it.
 */
#include "ui/BigMessage.h"

#include "foundation/Timer.h"
#include "foundation/console.h"
#include "graphics/hudelt.h"
#include "ui/HudState.h"

BigMessage::BigMessage(Console& console) {
  console.vars.init("ui_bigmsgtime", 3000, nullptr);
  console.vars.init("hud_bigmsg", "0 2 0.046875 0.046875 0 1 0 1 2 1", nullptr);
}

void BigMessage::post(Console& console, const std::string& text) {
  post_at(console, text, Timer::time());
}

// The deadline is fixed here, so changing ui_bigmsgtime later does not move it. Posted at 10000
// with 3000, the text is drawn at 12999 and cleared at 13000.
void BigMessage::post_at(Console& console, const std::string& text, std::int64_t now_ms) {
  m_text = text;
  // Saturating read: a huge value in a script must not overflow.
  m_expiry = now_ms + Parameters::parseInt(console.vars["ui_bigmsgtime"]);
}

void BigMessage::render(Console& console, GlApp&) {
  render_at(console, Timer::time());
}

void BigMessage::render_at(Console& console, std::int64_t now_ms) {
  if (m_text.empty()) return;
  if (now_ms >= m_expiry) {
    m_text.clear();
    return;
  }
  const HUDElement label(console.vars["hud_bigmsg"]);
  const kx::HudAttribs state(GL_CURRENT_BIT);
  HUDBatch batch(m_layer);
  batch.render(label, m_text);
  batch.draw();
}
