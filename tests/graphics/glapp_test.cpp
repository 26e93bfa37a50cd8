// The shell's tables and frame-rate arithmetic; no window needed.
#include <gtest/gtest.h>

#include "foundation/keys.h"
#include "graphics/GlApp_GLUT.h"

namespace {

TEST(FrameRate, APeriodFromOneMicrosecondOfSixteenMsFrames) {
  FrameRateCounter c;
  c.accumulated = 1;  // as every period after the first starts
  for (int i = 0; i < 62; ++i) c.frame(16);
  EXPECT_EQ(c.fps, 0);
  EXPECT_EQ(c.accumulated, 1 + 62 * 16000);
  c.frame(16);  // 1,008,001 us: the period ends
  EXPECT_EQ(c.fps, 62);
  EXPECT_EQ(c.accumulated, 1);
  EXPECT_EQ(c.frames, 0);
}

TEST(FrameRate, FirstPeriodAndFramesUnderAMillisecond) {
  FrameRateCounter c;
  c.frame(0);  // the very first frame of the process counts 0 ms
  EXPECT_EQ(c.frames, 1);
  EXPECT_EQ(c.accumulated, 0);
  for (int i = 0; i < 2000; ++i) c.frame(0);  // counted, no time
  EXPECT_EQ(c.fps, 0);
  c.frame(1000);
  EXPECT_EQ(c.fps, 2002);  // 2002 frames in exactly one second
  // Large counts do not overflow the product.
  FrameRateCounter big;
  big.frames = 2000000000;
  big.frame(1000);
  EXPECT_EQ(big.fps, 2000000001);
}

TEST(KeyTables, GlutNumbersToKeyCodes) {
  GlApp_GLUT shell(320, 240);
  for (int f = 1; f <= 12; ++f) EXPECT_EQ(glutSpecialKeyCode(f), 143 + f);
  const std::pair<int, int> special[] = {{100, 134}, {101, 132}, {102, 135}, {103, 133},
                                         {104, 141}, {105, 140}, {106, 142}, {107, 143},
                                         {108, 139}, {0, 0},     {13, 0},    {109, 0},
                                         {112, 0},   {255, 0},   {256, 0},   {-1, 0}};
  for (auto [glut, code] : special) EXPECT_EQ(glutSpecialKeyCode(glut), code) << glut;
  const std::pair<int, int> buttons[] = {{0, 174}, {1, 176}, {2, 175}, {3, 0},
                                         {4, 0},   {7, 0},   {-5, 0},  {1000, 0}};
  for (auto [glut, code] : buttons) EXPECT_EQ(glutMouseButtonCode(glut), code) << glut;
  // The codes produced carry the key names binds use.
  const std::pair<int, const char*> named[] = {
      {glutSpecialKeyCode(1), "f1"},           {glutSpecialKeyCode(12), "f12"},
      {glutSpecialKeyCode(100), "leftarrow"},  {glutSpecialKeyCode(101), "uparrow"},
      {glutSpecialKeyCode(102), "rightarrow"}, {glutSpecialKeyCode(103), "downarrow"},
      {glutSpecialKeyCode(104), "pgup"},       {glutSpecialKeyCode(105), "pgdn"},
      {glutSpecialKeyCode(106), "home"},       {glutSpecialKeyCode(107), "end"},
      {glutSpecialKeyCode(108), "ins"},        {glutMouseButtonCode(0), "mouse1"},
      {glutMouseButtonCode(1), "mouse3"},      {glutMouseButtonCode(2), "mouse2"},
  };
  for (auto [code, name] : named) EXPECT_EQ(KeyToString(code), name) << code;
}

TEST(Exit, CarriesItsCodeAndIsNoRuntimeError) {
  try {
    throw Exit(3);
  } catch (const std::runtime_error&) {
    FAIL();
  } catch (const std::exception& e) {
    const Exit* exit = dynamic_cast<const Exit*>(&e);
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->code, 3);
  }
}

}  // namespace
