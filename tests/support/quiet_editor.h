// An editor that does nothing, for fakes that override only what they watch.
#pragma once

#include "editor/IEditor.h"

namespace kxtest {

struct QuietEditor : IEditor {
  void button(unsigned short, bool) override {}
  void message(unsigned short, int, float, const char*, const void*) override {}
  void viewupdate() override {}
  void render() override {}
  bool is_hidden(unsigned) const override { return false; }
  bool is_forcecolor(unsigned) const override { return false; }
  void getcolor(unsigned, vec3&) const override {}
};

}  // namespace kxtest
