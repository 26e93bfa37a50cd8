#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "ui/KXMenu.h"
#include "ui/Menu.h"

namespace {

std::unique_ptr<Menu> five_entries() {
  auto root = Menu::new_root("root", "");
  for (const char* n : {"a", "b", "c", "d", "e"}) root->new_leaf(n, std::string("cmd ") + n);
  return root;
}

TEST(MenuIterator, ConstructorRejectsNullAndEmptyMenus) {
  auto empty = Menu::new_root("empty", "");
  try {
    Menu::Iterator it(nullptr, 0);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Menu::Iterator constructor: menu is null");
  }
  try {
    Menu::Iterator it(empty.get(), 0);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Menu::Iterator constructor: invalid index");
  }
  auto five = five_entries();
  EXPECT_THROW(Menu::Iterator(five.get(), 5), std::runtime_error);
  EXPECT_NO_THROW(Menu::Iterator(five.get(), 4));
}

TEST(MenuIterator, UpAndDownWrap) {
  auto root = five_entries();
  Menu::Iterator it(root.get(), 0);
  it.up();
  EXPECT_EQ(it.index(), 4u);
  it.down();
  EXPECT_EQ(it.index(), 0u);
  it.down();
  it.down();
  EXPECT_EQ(it.entry_name(it.index()), "c");
}

TEST(MenuIterator, SelectAndBack) {
  auto root = Menu::new_root("root", "");
  root->new_leaf("one", "cmd one");
  root->new_leaf("two", "cmd two");
  Menu* sub = root->new_sub("three", "*marker");
  Menu::leaf("inner a", "a");
  Menu::leaf("inner b", "b");
  EXPECT_EQ(sub->children().size(), 2u);
  EXPECT_EQ(sub->parent(), root.get());

  Menu::Iterator it(root.get(), 1);
  std::string cmd;
  it.select(cmd);  // a leaf: the command, cursor stays
  EXPECT_EQ(cmd, "cmd two");
  EXPECT_EQ(it.menu(), root.get());
  EXPECT_EQ(it.index(), 1u);

  it.down();
  it.select(cmd);  // a submenu: entered at 0
  EXPECT_EQ(cmd, "*marker");
  EXPECT_EQ(it.menu(), sub);
  it.down();
  EXPECT_EQ(it.index(), 1u);

  it.back();  // onto the submenu just left, the third entry
  EXPECT_EQ(it.menu(), root.get());
  EXPECT_EQ(it.index(), 2u);
  it.back();  // at the root nothing happens
  EXPECT_EQ(it.menu(), root.get());
  EXPECT_EQ(it.index(), 2u);
}

TEST(MenuIterator, EmptySubmenuLeavesCursorAndCommandAlone) {
  auto root = Menu::new_root("root", "");
  Menu* sub = root->new_sub("empty", "");
  Menu::Iterator it(root.get(), 0);
  std::string cmd;
  it.select(cmd);
  ASSERT_EQ(it.menu(), sub);
  cmd = "untouched";
  it.up();
  it.down();
  it.select(cmd);
  EXPECT_EQ(cmd, "untouched");
  EXPECT_EQ(it.menu(), sub);
  EXPECT_EQ(it.index(), 0u);
}

TEST(MenuIterator, ResetFallsBackToTheFirstEntry) {
  auto a = five_entries();
  auto b = five_entries();
  Menu::Iterator it(a.get(), 0);
  it.reset(a.get(), a->children()[3].get());
  EXPECT_EQ(it.index(), 3u);
  it.reset(a.get(), b->children()[3].get());
  EXPECT_EQ(it.index(), 0u);
  it.reset(a.get(), nullptr);
  EXPECT_EQ(it.index(), 0u);
}

Parameters server(const std::string& name, int ping, const std::string& map, int players,
                  int maxplayers, const std::string& host) {
  Parameters p;
  p.set("name", name);
  p.set("ping", ping);
  p.set("map", map);
  p.set("players", players);
  p.set("maxplayers", maxplayers);
  p.set("hostname", host);
  return p;
}

TEST(ServerPage, EntryTextIsTheFixedColumns) {
  const std::string text =
      kx::server_entry_text(server("abcdefghijklmnop", 35, "kxmap2", 3, 8, "192.168.0.5:4000"));
  EXPECT_EQ(text, "abcdefghij 35ms  kxmap2 3/8 192.168.0.5:4000      ");
  EXPECT_EQ(text.size(), 50u);
  // Missing keys read as empty text and as 0.
  EXPECT_EQ(kx::server_entry_text(Parameters{}),
            std::string(10, ' ') + "  0ms " + std::string(7, ' ') + " 0/0 " + std::string(22, ' '));
}

TEST(ServerPage, PeerTextsCannotBreakTheLine) {
  Parameters p = server("ev\nil\x1b[2J", 1, "m\rap", 1, 8, "127.0.0.1");
  p.set("map", std::string("m\0ap", 4));
  const std::string text = kx::server_entry_text(p);
  for (char c : text) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << text;
  EXPECT_NE(text.find("ev?il?[2J"), std::string::npos) << text;
  // A huge text is cut to the entry's buffer, not overrun.
  p.set("map", std::string(100000, 'x'));
  EXPECT_EQ(kx::server_entry_text(p).size(), 255u);
}

TEST(ServerPage, GroupsOfEight) {
  auto count_page = [](const Menu& page) { return page.children().size(); };
  for (int n : {0, 8, 9, 17}) {
    std::vector<Parameters> servers;
    for (int i = 0; i < n; ++i)
      servers.push_back(
          server("s" + std::to_string(i), i, "m", 0, 8, "10.0.0." + std::to_string(i)));
    auto page = Menu::new_root("view server list", kx::kServersMarker);
    page->new_leaf("stale", "stale");
    kx::build_server_page(*page, servers);
    SCOPED_TRACE(n);
    ASSERT_GE(count_page(*page), 1u);
    EXPECT_EQ(page->children()[0]->name(), "localhost");
    EXPECT_EQ(page->children()[0]->command(), "connect localhost");
    // Walk the chain of "more servers" pages: every page but the last holds
    // 8 servers and ends with the next page.
    std::vector<std::string> commands;
    const Menu* current = page.get();
    int pages = 0;
    while (current) {
      ++pages;
      const Menu* next = nullptr;
      std::size_t on_page = 0;
      for (const auto& c : current->children()) {
        if (!c->is_leaf()) {
          EXPECT_EQ(c->name(), "more servers");
          EXPECT_EQ(c.get(), current->children().back().get());
          next = c.get();
        } else if (c->name() != "localhost") {
          commands.push_back(c->command());
          ++on_page;
        }
      }
      if (next) {
        EXPECT_EQ(on_page, 8u);
      }
      current = next;
    }
    ASSERT_EQ(commands.size(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) EXPECT_EQ(commands[i], "connect 10.0.0." + std::to_string(i));
    EXPECT_EQ(pages, n <= 8 ? 1 : (n + 7) / 8);
  }
}

// Every node of the tree, depth first.
void walk(const Menu& m, const std::function<void(const Menu&)>& f) {
  for (const auto& c : m.children()) {
    f(*c);
    walk(*c, f);
  }
}

const Menu* find(const Menu& m, const std::string& name) {
  for (const auto& c : m.children())
    if (c->name() == name) return c.get();
  return nullptr;
}

TEST(KXMenu, TreeShape) {
  kx::KXMenu menu;
  EXPECT_EQ(menu.name(), "korvex");
  EXPECT_EQ(menu.command(), "");
  int subs = 0, leaves = 0;
  walk(menu, [&](const Menu& m) { m.is_leaf() ? ++leaves : ++subs; });
  EXPECT_EQ(subs, 32);
  EXPECT_EQ(leaves, 131);
  std::vector<std::string> root;
  for (const auto& c : menu.children()) root.push_back(c->name());
  EXPECT_EQ(root, (std::vector<std::string>{"multiplayer", "setup", "tutorial", "game", "voting",
                                            "admin", "demos", "credits", "quick help", "quit"}));
  const Menu* mp = find(menu, "multiplayer");
  ASSERT_TRUE(mp);
  std::vector<std::string> mp_names;
  for (const auto& c : mp->children()) mp_names.push_back(c->name());
  EXPECT_EQ(mp_names,
            (std::vector<std::string>{"update server list", "view server list", "refresh server...",
                                      "connect to server...", "reconnect to last server",
                                      "disconnect", "enter password..."}));
  EXPECT_EQ(find(*mp, "view server list")->command(), "*servers");
  EXPECT_FALSE(find(*mp, "view server list")->is_leaf());
}

TEST(KXMenu, CommandForms) {
  kx::KXMenu menu;
  EXPECT_EQ(kx::param_prompt("name"),
            "echo Change setting 'name' to? (current value: $name); msgmode set name");
  const Menu* setup = find(menu, "setup");
  ASSERT_TRUE(setup);
  EXPECT_EQ(find(*setup, "change name...")->command(), kx::param_prompt("name"));
  EXPECT_EQ(find(*setup, "toggle invert vertical sensitivity")->command(),
            "product sens_pitch -1 $sens_pitch;sens_pitch;sens_yaw");
  const Menu* weapons = find(*find(*setup, "customize controls"), "weapons");
  ASSERT_TRUE(weapons);
  ASSERT_EQ(weapons->children().size(), 11u);
  EXPECT_EQ(weapons->children()[0]->name(), "  - fire method #1 - ");
  EXPECT_EQ(weapons->children()[6]->command(),
            "xvbind fire \"weapon 1\" \"weapon 2\" \"weapon 3\";ui_condown 1");
  const Menu* ui = find(*find(*setup, "more settings"), "ui settings");
  EXPECT_EQ(find(*ui, "toggle scoreboard style")->command(),
            "cycle ui_oldscoreboard;ui_oldscoreboard");
  EXPECT_EQ(find(menu, "quick help")->command(),
            "echo Use uparrow, downarrow, enter, backspace to navigate the menu;echo Use escape to "
            "toggle the menu, and ~ (tilde) to toggle the console.");
  EXPECT_EQ(find(*find(menu, "tutorial"), "view general tutorial")->command(), "demo tut_general");
  EXPECT_EQ(
      find(*find(*find(menu, "tutorial"), "kxmap3 tutorials"), "view kxmap3 tricks")->command(),
      "demo tut_trix3");
  EXPECT_EQ(find(*find(menu, "admin"), "--")->command(), "");
  EXPECT_EQ(find(*find(*find(menu, "admin"), "change bot difficulty"), "other...")->command(),
            "msgmode rc set bot_inacc");
  EXPECT_EQ(find(*find(menu, "demos"), "change demo playback speed...")->command(),
            kx::param_prompt("demoscale"));
  // The password prompt asks without showing the secret.
  const std::string pw = find(*find(menu, "multiplayer"), "enter password...")->command();
  EXPECT_EQ(pw.find('$'), std::string::npos) << pw;
  EXPECT_NE(pw.find("msgmode set password"), std::string::npos) << pw;
  EXPECT_EQ(find(menu, "credits")->children().size(), 5u);
}

}  // namespace
