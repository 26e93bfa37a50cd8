// The game's menu tree, built in code.
#pragma once

#include <string>

#include "ui/Menu.h"

namespace kx {

class KXMenu : public Menu {
 public:
  KXMenu();
};

// A command that shows a variable's value and opens the chat prompt with
// "set v " ready for the new one.
std::string param_prompt(const std::string& v);

// The prompt for a secret: it asks without showing the value, which would
// otherwise stay in the console's scroll-back.
std::string secret_prompt(const std::string& v);

}  // namespace kx
