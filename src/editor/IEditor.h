// The map editor as the rest of the client sees it: pointer buttons, a few
// messages, a once-a-frame view update and drawing, and the per-polygon
// choices the world renderer asks for.
#pragma once

#include "foundation/vec.h"

class IEditor {
 public:
  virtual ~IEditor() = default;
  // Buttons 0 to 2 are the fire commands; 3 to 15 come from the edit verbs.
  virtual void button(unsigned short button, bool down) = 0;
  // id 0: grid size f; id 1: mode i. s and p are not used.
  virtual void message(unsigned short id, int i, float f, const char* s, const void* p) = 0;
  virtual void viewupdate() = 0;
  virtual void render() = 0;
  virtual bool is_hidden(unsigned poly) const = 0;
  virtual bool is_forcecolor(unsigned poly) const = 0;
  virtual void getcolor(unsigned poly, vec<3, float>& colour) const = 0;
};
