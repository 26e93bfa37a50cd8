// A tree of named menu entries and the cursor that moves through it.
//
// An inner node is a submenu, a leaf carries a console command line. The
// game's own tree is kx::KXMenu; one page of it (the server list) is rebuilt
// from the server browser's results whenever it is opened.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "foundation/parameters.h"

class Menu {
 public:
  class Iterator {
   public:
    // Throws std::runtime_error when menu is null or index is not one of
    // its entries, so a menu without entries cannot get a cursor.
    Iterator(Menu* menu, std::size_t index);

    // Shows menu with the cursor on entry, or on index 0 when entry is null
    // or not one of menu's children.
    void reset(Menu* menu, const Menu* entry);
    // Both wrap around; nothing happens on a menu without entries.
    void up();
    void down();
    // command := the entry's command; a submenu is entered at index 0.
    // Leaves command alone on a menu without entries.
    void select(std::string& command);
    // To the parent with the cursor on the submenu just left; nothing at a root.
    void back();
    const std::string& entry_name(std::size_t i) const;

    Menu* menu() const { return m_menu; }
    std::size_t index() const { return m_index; }

   private:
    Menu* m_menu;
    std::size_t m_index;
  };

  // Takes the strings by value; a non-leaf becomes s_last.
  Menu(std::string name, std::string command, Menu* parent, bool leaf);
  virtual ~Menu();

  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  static std::unique_ptr<Menu> new_root(std::string name, std::string command);
  // Appends a submenu child, which becomes s_last.
  Menu* new_sub(std::string name, std::string command);
  // Appends a leaf child; s_last is unchanged.
  Menu* new_leaf(std::string name, std::string command);
  // A leaf of the submenu created last.
  static Menu* leaf(std::string name, std::string command);
  // Destroys all children, last first.
  void clear();

  const std::vector<std::unique_ptr<Menu>>& children() const { return m_children; }
  const std::string& name() const { return m_name; }
  const std::string& command() const { return m_command; }
  Menu* parent() const { return m_parent; }
  bool is_leaf() const { return m_leaf; }

  static Menu* s_last;

 private:
  std::vector<std::unique_ptr<Menu>> m_children;
  std::string m_name;
  std::string m_command;
  Menu* m_parent;
  bool m_leaf;
};

namespace kx {

// The command of the submenu whose page lists the known servers.
inline constexpr const char* kServersMarker = "*servers";

// The text of one server's entry, from its information block. The texts
// come from a peer: control characters are replaced.
std::string server_entry_text(const Parameters& info);

// Rebuilds page: "localhost" first, then the servers in groups of 8, every
// group but the last followed by a "more servers" submenu holding the next.
void build_server_page(Menu& page, const std::vector<Parameters>& servers);

}  // namespace kx
