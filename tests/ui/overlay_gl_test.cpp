// The user interface's overlay in a window: the console panel after the
// console key, the menu after Escape with its cursor and way back, and the
// chat prompt.
#include <gtest/gtest.h>

#include "../graphics/render_gl_support.h"
#include "support/ui_fixture.h"
#include "ui/MyConRenderer.h"

namespace {

using kxtest::Colour;
using kxtest::Frame;

class Overlay : public kxtest::UIFixture {
 protected:
  void SetUp() override {
    kxtest::link_staged_fonts(cwd.path());
    KX_NEED_GL();
    kxtest::resetMatrices();
  }
  Frame frame() {
    kxtest::clearScreen();
    ui->onFrame(console);
    ui->render(console, shell);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return kxtest::frame();
  }
  // The lowest row that holds a pixel of the colour, or -1.
  static int lowest_row(const Frame& px, const std::function<bool(Colour)>& pred) {
    for (int y = 0; y < kxtest::kWinSize; ++y)
      for (int x = 0; x < kxtest::kWinSize; ++x)
        if (pred(kxtest::at(px, x, y))) return y;
    return -1;
  }
};

bool cyan(Colour c) {
  return c.r < 10 && c.g > 200 && c.b > 200;
}
bool yellow(Colour c) {
  return c.r > 200 && c.g > 200 && c.b < 30;
}
bool red(Colour c) {
  return c.r > 200 && c.g < 30 && c.b < 30;
}
bool grey(Colour c) {
  return c.r > 150 && c.r < 200 && std::abs(c.g - c.r) < 3 && std::abs(c.b - c.r) < 3;
}

TEST_F(Overlay, ConsoleKeyOpensThePanelAndClosesIt) {
  EXPECT_EQ(kxtest::count_if(frame(), cyan), 0);
  tap(StringToKey("tilde"));
  ASSERT_TRUE(kx::UI::console_is_open(console.vars));
  type("echo");
  const Frame px = frame();
  // The cyan edge 200 - 96 - 8 pixels up, the prompt with the typed text
  // just above it.
  EXPECT_GT(kxtest::count_if(px, cyan), 150);
  EXPECT_NEAR(lowest_row(px, cyan), 96, 1);
  EXPECT_GT(lowest_row(px, yellow), 96);
  EXPECT_LT(lowest_row(px, yellow), 104);
  tap(StringToKey("tilde"));
  EXPECT_EQ(kxtest::count_if(frame(), cyan), 0);
}

TEST_F(Overlay, MenuFollowsItsCursorAndShowsTheWayBack) {
  tap(27);
  ASSERT_TRUE(kx::UI::menu_is_open(console.vars));
  Frame px = frame();
  EXPECT_GT(kxtest::count_if(px, red), 10);  // the title
  EXPECT_EQ(kxtest::count_if(px, grey), 0);  // the root has no way back
  const int first = lowest_row(px, yellow);
  ASSERT_GE(first, 0);
  tap(StringToKey("downarrow"));
  px = frame();
  // One entry lower: 1.5 units of 0.04 are 6 pixels in this window, a row
  // less where the entry's lowest letter ends higher than the one before.
  EXPECT_LE(lowest_row(px, yellow), first - 5);
  tap(StringToKey("uparrow"));
  tap(10);  // into the first submenu
  px = frame();
  EXPECT_GT(kxtest::count_if(px, grey), 10);
  tap(27);
  EXPECT_EQ(kxtest::lit_count(frame()), 0);
}

// The open menu's labels are kept between frames in the interface's own
// layer: the second frame of a menu that holds still copies them, with the
// pixels of the menu drawn as it is.
TEST_F(Overlay, AnOpenMenuIsKeptInTheInterfacesOwnLayer) {
  console.vars.set("ui_noprint", true);  // nothing but the menu, frame after frame
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);  // the client's, under which labels are kept
  tap(27);
  ASSERT_TRUE(kx::UI::menu_is_open(console.vars));
  HUDLayer::enable(false);
  const Frame direct = frame();
  HUDLayer::enable(true);
  EXPECT_GT(kxtest::count_if(direct, red), 10);
  for (const char* which : {"first", "second"}) {
    EXPECT_TRUE(frame() == direct) << which;
    EXPECT_TRUE(ui->menu_layer().kept()) << which;
  }
  glDisable(GL_BLEND);
}

TEST_F(Overlay, ChatPromptBelowTheNotifyLines) {
  run("msgmode");
  ASSERT_TRUE(ui->chat_mode());
  const Frame px = frame();
  // Row 6: the baseline 96 pixels below the top.
  const int row = lowest_row(px, yellow);
  EXPECT_GE(row, kx::row_baseline({0, 0, 200, 200}, 6) - 3);
  EXPECT_LT(row, kx::row_baseline({0, 0, 200, 200}, 5) - 3);
}

// What is typed at the password and admin prompts never shows: two secrets
// of one length draw the same pixels, where at the chat prompt they differ.
TEST_F(Overlay, SecretPromptsShowNoneOfWhatIsTyped) {
  const auto typed = [&](const std::string& prompt, const std::string& text) {
    run(prompt);
    EXPECT_TRUE(ui->chat_mode());
    type(text);
    const Frame px = frame();
    tap(27);  // Escape ends the prompt
    EXPECT_FALSE(ui->chat_mode());
    return px;
  };
  EXPECT_TRUE(typed("msgmode", "abc") != typed("msgmode", "xyz"));
  for (const char* prompt : {"msgmode set password", "msgmode admin"}) {
    SCOPED_TRACE(prompt);
    const Frame secret = typed(prompt, "abc");
    EXPECT_TRUE(secret == typed(prompt, "xyz"));
    EXPECT_TRUE(secret != typed(prompt, "abcd"));  // its length shows, as asterisks
  }
}

}  // namespace
