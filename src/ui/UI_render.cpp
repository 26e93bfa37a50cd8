#include <optional>

#include "ui/MyConRenderer.h"
#include "ui/UI.h"

namespace kx {

void UI::render(Console& console, GlApp&) {
  // The mark is the time since the previous overlay: it fades the notify
  // lines, in microseconds so that they fade at any frame rate.
  m_render_timer.mark();
  m_render_timer.reset();

  std::optional<MenuView> menu;
  if (menu_is_open(console.vars)) {
    const Menu* current = m_menu_it.menu();
    MenuView view;
    view.title = current->name();
    for (const auto& child : current->children()) view.entries.push_back(child->name());
    view.cursor = m_menu_it.index();
    view.layer = &m_menu_layer;
    if (current->parent()) view.parent = current->parent()->name();
    menu = std::move(view);
  }
  const std::size_t secret_from =
      m_chat_mode && !m_secret_prefix.empty() ? m_secret_prefix.size() : std::string::npos;
  draw_overlay(console, m_render_timer.get_mark_micro(), m_chat_mode, menu ? &*menu : nullptr,
               secret_from);
}

}  // namespace kx
