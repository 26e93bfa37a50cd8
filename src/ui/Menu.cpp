/*
 * Builds a tree of menu entries, moves a cursor through it and fills one page with a server list.
 * Each node owns its children through m_children and points back at its parent without owning it.
 * The static s_last is shared by all trees: constructing a non-leaf sets it, and leaf() appends
 * there. Iterator keeps a raw pointer into the tree, so a node must outlive a cursor standing on
 * it. build_server_page empties a page before refilling it.
 */
#include "ui/Menu.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "net/netutil.h"

Menu* Menu::s_last = nullptr;

Menu::Menu(std::string name, std::string command, Menu* parent, bool leaf)
    : m_name(std::move(name)), m_command(std::move(command)), m_parent(parent), m_leaf(leaf) {
  if (!leaf) s_last = this;
}

Menu::~Menu() {
  clear();
  // A pointer to a destroyed node would let a later leaf() write into freed
  // memory.
  if (s_last == this) s_last = nullptr;
}

std::unique_ptr<Menu> Menu::new_root(std::string name, std::string command) {
  return std::make_unique<Menu>(std::move(name), std::move(command), nullptr, false);
}

Menu* Menu::new_sub(std::string name, std::string command) {
  // The vector holds unique_ptrs, so the returned pointer stays valid when later additions
  // reallocate it; it dies with clear() or with the parent.
  m_children.push_back(std::make_unique<Menu>(std::move(name), std::move(command), this, false));
  return m_children.back().get();
}

Menu* Menu::new_leaf(std::string name, std::string command) {
  m_children.push_back(std::make_unique<Menu>(std::move(name), std::move(command), this, true));
  return m_children.back().get();
}

Menu* Menu::leaf(std::string name, std::string command) {
  if (!s_last) throw std::logic_error("Menu::leaf: no submenu to add to");
  return s_last->new_leaf(std::move(name), std::move(command));
}

void Menu::clear() {
  while (!m_children.empty()) m_children.pop_back();
}

Menu::Iterator::Iterator(Menu* menu, std::size_t index) : m_menu(menu), m_index(index) {
  if (!menu) throw std::runtime_error("Menu::Iterator constructor: menu is null");
  if (index >= menu->children().size())
    throw std::runtime_error("Menu::Iterator constructor: invalid index");
}

void Menu::Iterator::reset(Menu* menu, const Menu* entry) {
  m_menu = menu;
  m_index = 0;
  const auto& c = menu->children();
  for (std::size_t i = 0; i < c.size(); ++i)
    if (c[i].get() == entry) m_index = i;
}

void Menu::Iterator::up() {
  const std::size_t n = m_menu->children().size();
  if (n == 0) return;
  // Adding n first keeps the unsigned index from passing below 0: with three entries, 0 becomes (0
  // + 3 - 1) % 3 = 2.
  m_index = (m_index + n - 1) % n;
}

void Menu::Iterator::down() {
  const std::size_t n = m_menu->children().size();
  if (n == 0) return;
  m_index = (m_index + 1) % n;
}

void Menu::Iterator::select(std::string& command) {
  const auto& c = m_menu->children();
  if (c.empty()) return;
  // The page may have been rebuilt under the cursor.
  if (m_index >= c.size()) m_index = 0;
  Menu* entry = c[m_index].get();
  command = entry->command();
  if (!entry->is_leaf()) {
    // Even an empty submenu can be entered; back() still leads out of it.
    m_menu = entry;
    m_index = 0;
  }
}

void Menu::Iterator::back() {
  Menu* parent = m_menu->parent();
  if (!parent) return;
  reset(parent, m_menu);
}

const std::string& Menu::Iterator::entry_name(std::size_t i) const {
  return m_menu->children().at(i)->name();
}

namespace kx {

namespace {

// The host goes into a connect line: besides control characters, nothing
// that ends the command (';'), opens a quoted token ('"') or is substituted
// ('$') passes.
std::string host_text(const Parameters& info) {
  std::string host = netutil::printable(info["hostname"]);
  for (char& c : host)
    if (c == ';' || c == '"' || c == '$') c = '?';
  return host;
}

}  // namespace

std::string server_entry_text(const Parameters& info) {
  // The name is cut to 10 bytes before printable() sees it. The widths in the format only pad, so
  // a long map name shifts the columns after it; snprintf limits the whole to 255 characters.
  const std::string name = netutil::printable(info["name"].substr(0, 10));
  const std::string map = netutil::printable(info["map"]);
  const std::string host = host_text(info);
  char text[256];
  std::snprintf(text, sizeof text, "%10s%3dms %7s %d/%d %-22s", name.c_str(),
                Parameters::parseInt(info["ping"]), map.c_str(),
                Parameters::parseInt(info["players"]), Parameters::parseInt(info["maxplayers"]),
                host.c_str());
  return text;
}

void build_server_page(Menu& page, const std::vector<Parameters>& servers) {
  page.clear();
  page.new_leaf("localhost", "connect localhost");
  Menu* current = &page;
  for (std::size_t i = 0; i < servers.size(); ++i) {
    // The first eight go on the page itself, and each new submenu nests in the one before. With 20
    // servers the page holds 0 to 7, its submenu 8 to 15 and the submenu inside that 16 to 19.
    if (i > 0 && i % 8 == 0) current = current->new_sub("more servers", "");
    const Parameters& info = servers[i];
    // "hostname" is the address the browser queried, written after the
    // peer's block; it comes from the master's list, so from outside.
    current->new_leaf(server_entry_text(info), "connect " + host_text(info));
  }
}

}  // namespace kx
