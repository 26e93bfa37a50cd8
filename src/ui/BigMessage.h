// One major server message in large letters in the middle of the screen,
// shown for ui_bigmsgtime milliseconds; a newer message replaces it.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/HUDLayer.h"

class Console;
class GlApp;

class BigMessage {
 public:
  // Registers ui_bigmsgtime and hud_bigmsg.
  explicit BigMessage(Console& console);

  // Shows text from now on for ui_bigmsgtime as it reads at this moment.
  void post(Console& console, const std::string& text);
  void post_at(Console& console, const std::string& text, std::int64_t now_ms);

  // Draws the message while it lasts; the first frame after it expired
  // clears it. app is not used.
  void render(Console& console, GlApp& app);
  void render_at(Console& console, std::int64_t now_ms);

  const std::string& text() const { return m_text; }
  std::int64_t expiry() const { return m_expiry; }

  // Where its labels are kept between frames.
  const HUDLayer& layer() const { return m_layer; }

 private:
  std::string m_text;
  std::int64_t m_expiry = 0;
  HUDLayer m_layer;
};
