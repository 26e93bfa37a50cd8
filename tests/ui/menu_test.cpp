/*
 * Checks the menu tree, the cursor that moves over it, the server list page and the content of the
 * game's own menu. The cursor tests build small trees by hand and drive a Menu::Iterator that is
 * given raw pointers into them, so the owning root is declared first and outlives the cursor. The
 * server page tests feed Parameters records to kx::server_entry_text and kx::build_server_page and
 * look at the names and commands that come out. The KXMenu tests construct the real menu and
 * compare it with literal counts, selected entries and finally a table of the whole tree. A new or
 * changed menu entry therefore has to be repeated here, often in more than one test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "ui/KXMenu.h"
#include "ui/Menu.h"

namespace {

// Builds a root with five leaves at indices 0 to 4, each command derived from the name: index 2 is
// "c" with "cmd c". The caller owns the tree through the returned pointer. Two calls give trees
// with equal names but different nodes, which the reset test depends on.
std::unique_ptr<Menu> five_entries() {
  auto root = Menu::new_root("root", "");
  for (const char* n : {"a", "b", "c", "d", "e"}) root->new_leaf(n, std::string("cmd ") + n);
  return root;
}

// Null and a bad index are told apart by the exception text, so the messages are part of what is
// pinned here. An empty menu has no valid index at all, which makes even 0 invalid. With five
// entries the limit lies between 4, the last accepted index, and 5, one past the end.
TEST(MenuIterator, ConstructorRejectsNullAndEmptyMenus) {
  auto empty = Menu::new_root("empty", "");
  try {
    Menu::Iterator it(nullptr, 0);
    // Reached only when the constructor did not throw. FAIL records a fatal failure and returns
    // from the test.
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

// Going up from 0 lands on the last entry, 4, and going down from 4 lands on 0 again. Two more
// steps down reach index 2, which is "c".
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

// Follows one cursor into a submenu and out again. Selecting hands back the entry's command in
// both cases, but only a submenu changes which menu the cursor is in.
TEST(MenuIterator, SelectAndBack) {
  auto root = Menu::new_root("root", "");
  root->new_leaf("one", "cmd one");
  root->new_leaf("two", "cmd two");
  Menu* sub = root->new_sub("three", "*marker");
  // Menu::leaf is given no parent. The entries land in the submenu created just before, as the
  // size check below confirms, so creating another submenu in between would change where they go.
  Menu::leaf("inner a", "a");
  Menu::leaf("inner b", "b");
  EXPECT_EQ(sub->children().size(), 2u);
  EXPECT_EQ(sub->parent(), root.get());

  Menu::Iterator it(root.get(), 1);
  std::string cmd;
  // The cursor was constructed at index 1, so this selects "two".
  it.select(cmd);  // a leaf: the command, cursor stays
  EXPECT_EQ(cmd, "cmd two");
  EXPECT_EQ(it.menu(), root.get());
  EXPECT_EQ(it.index(), 1u);

  it.down();
  // From index 1 the step down reaches index 2, the submenu. Its command is delivered as well as
  // the submenu being entered, so a caller can react to a marker such as this one when a page is
  // opened.
  it.select(cmd);  // a submenu: entered at 0
  EXPECT_EQ(cmd, "*marker");
  EXPECT_EQ(it.menu(), sub);
  // Moves off entry 0 inside the submenu, so that the index after back() can be seen to come from
  // the submenu's place in its parent, 2, and not from the position left behind, 1.
  it.down();
  EXPECT_EQ(it.index(), 1u);

  it.back();  // onto the submenu just left, the third entry
  EXPECT_EQ(it.menu(), root.get());
  EXPECT_EQ(it.index(), 2u);
  it.back();  // at the root nothing happens
  EXPECT_EQ(it.menu(), root.get());
  EXPECT_EQ(it.index(), 2u);
}

// The constructor refuses an empty menu, but select() does enter an empty submenu, so the cursor
// can end up with no entry under it. Up, down and select must then do nothing: there is no entry
// to wrap to and no command to hand out.
TEST(MenuIterator, EmptySubmenuLeavesCursorAndCommandAlone) {
  auto root = Menu::new_root("root", "");
  Menu* sub = root->new_sub("empty", "");
  Menu::Iterator it(root.get(), 0);
  std::string cmd;
  it.select(cmd);
  ASSERT_EQ(it.menu(), sub);
  // Set after entering the submenu, because that first select may write the submenu's own command.
  // The text differs from any command in this tree, so a later write would show.
  cmd = "untouched";
  it.up();
  it.down();
  it.select(cmd);
  EXPECT_EQ(cmd, "untouched");
  EXPECT_EQ(it.menu(), sub);
  EXPECT_EQ(it.index(), 0u);
}

// The entry is looked up by identity, not by name. Entry 3 of the second tree is also called "d",
// yet it is not a child of the first tree, so the cursor goes to 0. A null entry gives 0 too.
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

// Builds a record with the six keys that the entry text is made from. Ping and the player counts
// are stored through the integer form of set, the rest as text.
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

// Pins the column layout. The 16-character name is cut to 10, " 35ms " takes 6, the map is
// right-aligned in 7, " 3/8 " takes 5 and the host is padded on the right to 22: 10 + 6 + 7 + 5 +
// 22 = 50.
TEST(ServerPage, EntryTextIsTheFixedColumns) {
  const std::string text =
      kx::server_entry_text(server("abcdefghijklmnop", 35, "kxmap2", 3, 8, "192.168.0.5:4000"));
  EXPECT_EQ(text, "abcdefghij 35ms  kxmap2 3/8 192.168.0.5:4000      ");
  EXPECT_EQ(text.size(), 50u);
  // Missing keys read as empty text and as 0.
  EXPECT_EQ(kx::server_entry_text(Parameters{}),
            std::string(10, ' ') + "  0ms " + std::string(7, ' ') + " 0/0 " + std::string(22, ' '));
}

// The record's texts come from other machines, so control characters must not reach the display
// and command syntax must not reach the connect line. Offending characters are replaced one for
// one by '?', which keeps the remaining text in place. The same record is altered step by step
// through the test.
TEST(ServerPage, PeerTextsCannotBreakTheLine) {
  Parameters p = server("ev\nil\x1b[2J", 1, "m\rap", 1, 8, "127.0.0.1");
  // Replaces the map given above. The explicit length is needed because a plain literal would end
  // at the embedded zero byte and the case would not be tested.
  p.set("map", std::string("m\0ap", 4));
  const std::string text = kx::server_entry_text(p);
  // The cast matters where char is signed: a byte of 0x80 or more would otherwise compare as
  // negative and fail the check.
  for (char c : text) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << text;
  EXPECT_NE(text.find("ev?il?[2J"), std::string::npos) << text;
  // The host becomes part of a connect line: nothing in it may end that
  // line, start another or be substituted.
  p.set("hostname", "10.0.0.1:4000;quit \"x\" $name\n");
  auto page = Menu::new_root("view server list", kx::kServersMarker);
  // Index 0 of the built page is the localhost entry, so the single server is found at index 1.
  kx::build_server_page(*page, {p});
  ASSERT_EQ(page->children().size(), 2u);
  // Five characters are replaced: the semicolon, both quotes, the dollar sign and the newline.
  // Spaces stay as they are.
  EXPECT_EQ(page->children()[1]->command(), "connect 10.0.0.1:4000?quit ?x? ?name?");
  // The host is 29 characters long, more than its 22-character column, and is still shown whole.
  // The column width pads short hosts but does not cut long ones.
  EXPECT_NE(page->children()[1]->name().find("10.0.0.1:4000?quit ?x? ?name?"), std::string::npos);
  // A huge text is cut to the entry's buffer, not overrun.
  p.set("map", std::string(100000, 'x'));
  EXPECT_EQ(kx::server_entry_text(p).size(), 255u);
}

// The sizes sit on the page boundaries: no servers, one full page, one server too many for it, and
// two full pages plus one. Expected page counts are 1, 1, 2 and 3.
TEST(ServerPage, GroupsOfEight) {
  auto count_page = [](const Menu& page) { return page.children().size(); };
  for (int n : {0, 8, 9, 17}) {
    std::vector<Parameters> servers;
    for (int i = 0; i < n; ++i)
      servers.push_back(
          server("s" + std::to_string(i), i, "m", 0, 8, "10.0.0." + std::to_string(i)));
    auto page = Menu::new_root("view server list", kx::kServersMarker);
    // An entry left from an earlier build. The page must be cleared before it is filled, otherwise
    // this leaf would still be at index 0, where localhost is expected.
    page->new_leaf("stale", "stale");
    kx::build_server_page(*page, servers);
    // Adds the server count to any failure message from the rest of this round.
    SCOPED_TRACE(n);
    // Fatal on failure, because the next lines index entry 0. With no servers the page still has
    // its localhost entry.
    ASSERT_GE(count_page(*page), 1u);
    EXPECT_EQ(page->children()[0]->name(), "localhost");
    EXPECT_EQ(page->children()[0]->command(), "connect localhost");
    // Walk the chain of "more servers" pages: every page but the last holds
    // 8 servers and ends with the next page.
    std::vector<std::string> commands;
    // Walks by raw pointer. The page owns the whole chain and is not rebuilt during the walk, so
    // the pointers stay good.
    const Menu* current = page.get();
    int pages = 0;
    while (current) {
      ++pages;
      const Menu* next = nullptr;
      std::size_t on_page = 0;
      for (const auto& c : current->children()) {
        // The one submenu allowed on a page is the link to the next page, and it has to be the
        // last entry.
        if (!c->is_leaf()) {
          EXPECT_EQ(c->name(), "more servers");
          EXPECT_EQ(c.get(), current->children().back().get());
          next = c.get();
        } else if (c->name() != "localhost") {
          // Commands are gathered across all pages in display order, so that both the total and
          // the order can be compared after the walk. localhost is left out, as it is not from the
          // server list.
          commands.push_back(c->command());
          ++on_page;
        }
      }
      // The last page may be partly filled, so the count is checked only where another page
      // follows. For 9 servers that means 8 on the first page and 1 on the second.
      if (next) {
        EXPECT_EQ(on_page, 8u);
      }
      current = next;
    }
    ASSERT_EQ(commands.size(), static_cast<std::size_t>(n));
    // Each server must appear once and in the order of the list: splitting into pages neither
    // drops, repeats nor reorders them.
    for (int i = 0; i < n; ++i) EXPECT_EQ(commands[i], "connect 10.0.0." + std::to_string(i));
    // Rounding up works for 9, where (9 + 7) / 8 = 2, and for 17, where 24 / 8 = 3. It would give
    // 0 for an empty list, although a first page exists even then, hence the separate case.
    EXPECT_EQ(pages, n <= 8 ? 1 : (n + 7) / 8);
  }
}

// Every node of the tree, depth first.
void walk(const Menu& m, const std::function<void(const Menu&)>& f) {
  // The menu passed in is not reported itself, only what lies below it. A parent is reported
  // before its children.
  for (const auto& c : m.children()) {
    f(*c);
    walk(*c, f);
  }
}

// Searches the direct children only, so deeper entries are reached by nesting calls, one per
// level. The first match wins when a name occurs twice, and null means there is none.
const Menu* find(const Menu& m, const std::string& name) {
  for (const auto& c : m.children())
    if (c->name() == name) return c.get();
  return nullptr;
}

// Counts and top-level names give a quick check of the structure. The root is not counted: 32
// submenus and 131 leaves make 163 entries, the same number as the rows in the full table further
// down, so both have to change together.
TEST(KXMenu, TreeShape) {
  kx::KXMenu menu;
  EXPECT_EQ(menu.name(), "korvex");
  EXPECT_EQ(menu.command(), "");
  int subs = 0, leaves = 0;
  // A submenu counts as one even when it has no children yet.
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
  // This submenu is empty after construction and still not a leaf, so being a leaf is not a matter
  // of having no children. The page behind it is filled later, when it is opened.
  EXPECT_EQ(find(*mp, "view server list")->command(), "*servers");
  EXPECT_FALSE(find(*mp, "view server list")->is_leaf());
}

// Samples one entry of each kind of command, written out as the exact text. The command keeps
// $name as it stands: the current value is put in when the line is run, not when the menu is
// built.
TEST(KXMenu, CommandForms) {
  kx::KXMenu menu;
  EXPECT_EQ(kx::param_prompt("name"),
            "echo Change setting 'name' to? (current value: $name); msgmode set name");
  const Menu* setup = find(menu, "setup");
  ASSERT_TRUE(setup);
  EXPECT_EQ(find(*setup, "change name...")->command(), kx::param_prompt("name"));
  EXPECT_EQ(find(*setup, "toggle invert vertical sensitivity")->command(),
            "product sens_pitch -1 $sens_pitch;sens_pitch;sens_yaw");
  // find sees a single level, so the path from setup to weapons takes two nested calls.
  const Menu* weapons = find(*find(*setup, "customize controls"), "weapons");
  ASSERT_TRUE(weapons);
  ASSERT_EQ(weapons->children().size(), 11u);
  EXPECT_EQ(weapons->children()[0]->name(), "  - fire method #1 - ");
  // Addressed by index because "view current binds..." occurs twice in this submenu, at 1 and at
  // 6, and find would return the first. Names with a space in them are quoted here so that each
  // stays one argument.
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
  // Separators and headings are ordinary leaves with an empty command.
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

// The whole tree in display order: each entry, then the entries of its
// submenu. Setting prompts are written out here from their form.
std::string prompt(const std::string& v) {
  // Does not call kx::param_prompt, so a change in that function makes the table fail instead of
  // changing the expected text along with it. For "fov" the result is "echo Change setting 'fov'
  // to? (current value: $fov); msgmode set fov".
  return "echo Change setting '" + v + "' to? (current value: $" + v + "); msgmode set " + v;
}

// Flattens the real tree into rows and compares them with the table by position. A new entry must
// be inserted exactly where it is displayed, and the rows of a submenu directly follow the row of
// the submenu itself.
TEST(KXMenu, EveryEntryInDisplayOrder) {
  enum Kind { Leaf, Sub };
  // The path is that of the menu holding the entry and does not include the entry's own name. The
  // name is a plain pointer so that null can stand for any text, which a std::string could not
  // express.
  struct Row {
    std::string path;
    const char* name;  // kAnyName: any text
    Kind kind;
    std::string command;
  };
  const char* const kAnyName = nullptr;
  // One command line with two echo commands separated by a semicolon, so running it prints two
  // lines.
  const std::string kQuickHelp =
      "echo Use uparrow, downarrow, enter, backspace to navigate the menu;echo Use escape to "
      "toggle the menu, and ~ (tilde) to toggle the console.";
  // Commands are compared character by character, including the blank after a semicolon: "help
  // refresh; msgmode refresh" has one and "help exec;msgmode exec" has none.
  const std::vector<Row> rows = {
      {"korvex", "multiplayer", Sub, ""},
      {"korvex / multiplayer", "update server list", Leaf, "refresh"},
      {"korvex / multiplayer", "view server list", Sub, "*servers"},
      {"korvex / multiplayer", "refresh server...", Leaf, "help refresh; msgmode refresh"},
      {"korvex / multiplayer", "connect to server...", Leaf, "help connect; msgmode connect"},
      {"korvex / multiplayer", "reconnect to last server", Leaf, "reconnect"},
      {"korvex / multiplayer", "disconnect", Leaf, "disconnect"},
      // The declared exception: the secret is not shown in the question.
      {"korvex / multiplayer", "enter password...", Leaf,
       "echo Change setting 'password' to?; msgmode set password"},
      {"korvex", "setup", Sub, ""},
      {"korvex / setup", "exec cfg...", Leaf, "help exec;msgmode exec"},
      {"korvex / setup", "write cfg...", Leaf, "help writecfg;msgmode writecfg"},
      {"korvex / setup", "change name...", Leaf, prompt("name")},
      {"korvex / setup", "change mouse sens...", Leaf, prompt("sens")},
      {"korvex / setup", "toggle invert vertical sensitivity", Leaf,
       "product sens_pitch -1 $sens_pitch;sens_pitch;sens_yaw"},
      {"korvex / setup", "customize controls", Sub, ""},
      {"korvex / setup / customize controls", "movement", Sub, ""},
      {"korvex / setup / customize controls / movement", "view current binds...", Leaf,
       "xvbind move_forward move_back move_left move_right move_jump;ui_condown 1"},
      {"korvex / setup / customize controls / movement", "bind key to move_forward", Leaf,
       "xqbind move_forward"},
      {"korvex / setup / customize controls / movement", "bind key to move_back", Leaf,
       "xqbind move_back"},
      {"korvex / setup / customize controls / movement", "bind key to move_left", Leaf,
       "xqbind move_left"},
      {"korvex / setup / customize controls / movement", "bind key to move_right", Leaf,
       "xqbind move_right"},
      {"korvex / setup / customize controls / movement", "bind key to move_jump", Leaf,
       "xqbind move_jump"},
      {"korvex / setup / customize controls", "weapons", Sub, ""},
      {"korvex / setup / customize controls / weapons", "  - fire method #1 - ", Leaf, ""},
      {"korvex / setup / customize controls / weapons", "view current binds...", Leaf,
       "xvbind fire1 fire2 fire3;ui_condown 1"},
      {"korvex / setup / customize controls / weapons", "bind key to fire1 (rail)", Leaf,
       "xqbind fire1"},
      {"korvex / setup / customize controls / weapons", "bind key to fire2 (rocket)", Leaf,
       "xqbind fire2"},
      {"korvex / setup / customize controls / weapons", "bind key to fire3 (lightning)", Leaf,
       "xqbind fire3"},
      {"korvex / setup / customize controls / weapons", "  - fire method #2 - ", Leaf, ""},
      {"korvex / setup / customize controls / weapons", "view current binds...", Leaf,
       "xvbind fire \"weapon 1\" \"weapon 2\" \"weapon 3\";ui_condown 1"},
      {"korvex / setup / customize controls / weapons", "bind key to fire (selected weapon)", Leaf,
       "xqbind fire"},
      {"korvex / setup / customize controls / weapons", "bind key to weapon 1 (rail)", Leaf,
       "xqbind weapon 1"},
      {"korvex / setup / customize controls / weapons", "bind key to weapon 2 (rocket)", Leaf,
       "xqbind weapon 2"},
      {"korvex / setup / customize controls / weapons", "bind key to weapon 3 (lightning)", Leaf,
       "xqbind weapon 3"},
      {"korvex / setup / customize controls", "misc", Sub, ""},
      {"korvex / setup / customize controls / misc", "view current binds...", Leaf,
       "xvbind scores msgmode ready notready spec play;ui_condown 1"},
      {"korvex / setup / customize controls / misc", "bind key to scores", Leaf, "xqbind scores"},
      {"korvex / setup / customize controls / misc", "bind key to msgmode", Leaf, "xqbind msgmode"},
      {"korvex / setup / customize controls / misc", "bind key to ready", Leaf, "xqbind ready"},
      {"korvex / setup / customize controls / misc", "bind key to notready", Leaf,
       "xqbind notready"},
      {"korvex / setup / customize controls / misc", "bind key to spec", Leaf, "xqbind spec"},
      {"korvex / setup / customize controls / misc", "bind key to play", Leaf, "xqbind play"},
      {"korvex / setup / customize controls", "unbind all keys", Sub, ""},
      {"korvex / setup / customize controls / unbind all keys", "confirm", Leaf, "unbindall"},
      {"korvex / setup", "player settings", Sub, ""},
      {"korvex / setup / player settings", "change body color...", Leaf, prompt("cl_color_body")},
      {"korvex / setup / player settings", "change eye color...", Leaf, prompt("cl_color_eye")},
      {"korvex / setup", "input settings", Sub, ""},
      {"korvex / setup / input settings", "change mouse accel...", Leaf, prompt("sens_accel")},
      {"korvex / setup / input settings", "change vertical sensitivity factor...", Leaf,
       prompt("sens_pitch")},
      {"korvex / setup / input settings", "change horizontal sensitivity factor...", Leaf,
       prompt("sens_yaw")},
      {"korvex / setup", "more settings", Sub, ""},
      {"korvex / setup / more settings", "sound settings", Sub, ""},
      {"korvex / setup / more settings / sound settings", "change sound volume...", Leaf,
       prompt("s_volume")},
      {"korvex / setup / more settings / sound settings", "toggle whether sound is enabled", Leaf,
       "cycle s_enabled;s_enabled"},
      {"korvex / setup / more settings / sound settings", "toggle damage notification beeps", Leaf,
       "cycle s_hitbeeps;s_hitbeeps"},
      {"korvex / setup / more settings / sound settings", "toggle chat notification beeps", Leaf,
       "cycle s_chatbeeps;s_chatbeeps"},
      {"korvex / setup / more settings / sound settings", "toggle centered local game sounds", Leaf,
       "cycle s_localcentered3d;s_localcentered3d"},
      {"korvex / setup / more settings / sound settings", "change sound distance factor...", Leaf,
       prompt("s_distancefactor")},
      {"korvex / setup / more settings / sound settings", "change sound doppler factor...", Leaf,
       prompt("s_dopplerfactor")},
      {"korvex / setup / more settings / sound settings",
       "change max sound attenuation distance...", Leaf, prompt("s_maxdistance")},
      {"korvex / setup / more settings / sound settings",
       "change min sound attenuation distance...", Leaf, prompt("s_mindistance")},
      {"korvex / setup / more settings / sound settings", "change sound rolloff factor...", Leaf,
       prompt("s_rollofffactor")},
      {"korvex / setup / more settings", "net settings", Sub, ""},
      {"korvex / setup / more settings / net settings", "change error decay factor...", Leaf,
       prompt("net_errordecay")},
      {"korvex / setup / more settings / net settings", "change client to server input rate...",
       Leaf, prompt("net_inputrate")},
      {"korvex / setup / more settings / net settings", "change master server address...", Leaf,
       prompt("net_master")},
      {"korvex / setup / more settings / net settings", "change timeout interval...", Leaf,
       prompt("net_timeout")},
      {"korvex / setup / more settings / net settings", "change query rate...", Leaf,
       prompt("net_queryrate")},
      {"korvex / setup / more settings", "xhair settings", Sub, ""},
      {"korvex / setup / more settings / xhair settings", "change crosshair color...", Leaf,
       prompt("crosshair_color")},
      {"korvex / setup / more settings / xhair settings", "change crosshair size...", Leaf,
       prompt("crosshair_size")},
      {"korvex / setup / more settings / xhair settings", "change crosshair style...", Leaf,
       prompt("crosshair_style")},
      {"korvex / setup / more settings / xhair settings", "change crosshair width...", Leaf,
       prompt("crosshair_width")},
      {"korvex / setup / more settings", "visual settings", Sub, ""},
      {"korvex / setup / more settings / visual settings", "change fov...", Leaf, prompt("fov")},
      {"korvex / setup / more settings / visual settings", "change rail offset...", Leaf,
       prompt("cg_railoffset")},
      {"korvex / setup / more settings / visual settings", "change shaft offset...", Leaf,
       prompt("cg_shaftoffset")},
      {"korvex / setup / more settings / visual settings", "toggle shaft smoothing", Leaf,
       "cycle cg_smoothshaft;cg_smoothshaft"},
      {"korvex / setup / more settings / visual settings", "toggle force enemy colors", Leaf,
       "cycle cg_forcecolors;cg_forcecolors"},
      {"korvex / setup / more settings / visual settings", "set forced enemy colors", Leaf,
       prompt("cg_enemycolors")},
      {"korvex / setup / more settings", "ui settings", Sub, ""},
      {"korvex / setup / more settings / ui settings", "toggle scoreboard style", Leaf,
       "cycle ui_oldscoreboard;ui_oldscoreboard"},
      {"korvex / setup / more settings / ui settings", "toggle condown input", Leaf,
       "cycle ui_nocondowninput;ui_nocondowninput"},
      {"korvex / setup / more settings / ui settings", "toggle printing from console", Leaf,
       "cycle ui_noprint;ui_noprint"},
      {"korvex / setup / more settings / ui settings", "change big message time...", Leaf,
       prompt("ui_bigmsgtime")},
      {"korvex / setup / more settings / ui settings", "toggle auto cfg save/load", Leaf,
       "cycle ui_autocfg;ui_autocfg"},
      {"korvex", "tutorial", Sub, ""},
      {"korvex / tutorial", "view general tutorial", Leaf, "demo tut_general"},
      {"korvex / tutorial", "kxmap1 tutorials", Sub, ""},
      {"korvex / tutorial / kxmap1 tutorials", "view kxmap1 overview", Leaf, "demo tut_strat1"},
      {"korvex / tutorial / kxmap1 tutorials", "view kxmap1 tricks", Leaf, "demo tut_trix1"},
      {"korvex / tutorial", "kxmap2 tutorials", Sub, ""},
      {"korvex / tutorial / kxmap2 tutorials", "view kxmap2 overview", Leaf, "demo tut_strat2"},
      {"korvex / tutorial / kxmap2 tutorials", "view kxmap2 tricks", Leaf, "demo tut_trix2"},
      {"korvex / tutorial", "kxmap3 tutorials", Sub, ""},
      {"korvex / tutorial / kxmap3 tutorials", "view kxmap3 overview", Leaf, "demo tut_strat3"},
      {"korvex / tutorial / kxmap3 tutorials", "view kxmap3 tricks", Leaf, "demo tut_trix3"},
      {"korvex", "game", Sub, ""},
      {"korvex / game", "join the spectators", Leaf, "spec"},
      {"korvex / game", "join the players", Leaf, "play"},
      {"korvex / game", "ready to start", Leaf, "ready"},
      {"korvex / game", "no longer ready", Leaf, "notready"},
      {"korvex", "voting", Sub, ""},
      {"korvex / voting", "vote map", Sub, ""},
      {"korvex / voting / vote map", "kxmap1", Leaf, "vote map kxmap1"},
      {"korvex / voting / vote map", "kxmap2", Leaf, "vote map kxmap2"},
      {"korvex / voting / vote map", "kxmap3", Leaf, "vote map kxmap3"},
      {"korvex / voting / vote map", "classic", Leaf, "vote map classic"},
      {"korvex / voting / vote map", "other...", Leaf, "msgmode vote map"},
      {"korvex / voting", "vote mode", Sub, ""},
      {"korvex / voting / vote mode", "ffa", Leaf, "vote mode ffa"},
      {"korvex / voting / vote mode", "1v1", Leaf, "vote mode 1v1"},
      {"korvex / voting", "vote timelimit", Sub, ""},
      {"korvex / voting / vote timelimit", "0", Leaf, "vote timelimit 0"},
      {"korvex / voting / vote timelimit", "5", Leaf, "vote timelimit 5"},
      {"korvex / voting / vote timelimit", "10", Leaf, "vote timelimit 10"},
      {"korvex / voting / vote timelimit", "15", Leaf, "vote timelimit 15"},
      {"korvex / voting / vote timelimit", "20", Leaf, "vote timelimit 20"},
      {"korvex / voting / vote timelimit", "other...", Leaf, "msgmode vote timelimit"},
      {"korvex / voting", "vote fraglimit", Sub, ""},
      {"korvex / voting / vote fraglimit", "0", Leaf, "vote fraglimit 0"},
      {"korvex / voting / vote fraglimit", "10", Leaf, "vote fraglimit 10"},
      {"korvex / voting / vote fraglimit", "25", Leaf, "vote fraglimit 25"},
      {"korvex / voting / vote fraglimit", "50", Leaf, "vote fraglimit 50"},
      {"korvex / voting / vote fraglimit", "100", Leaf, "vote fraglimit 100"},
      {"korvex / voting / vote fraglimit", "other...", Leaf, "msgmode vote fraglimit"},
      {"korvex / voting", "vote kick", Sub, ""},
      {"korvex / voting / vote kick", "view client list", Leaf, "lp;ui_condown 1"},
      {"korvex / voting / vote kick", "kick client by id...", Leaf, "msgmode vote kick"},
      {"korvex / voting", "more votes", Sub, ""},
      {"korvex / voting / more votes", "vote start_health", Leaf, "msgmode vote start_health"},
      {"korvex / voting / more votes", "vote start_armor", Leaf, "msgmode vote start_armor"},
      {"korvex / voting / more votes", "vote start_rockets", Leaf, "msgmode vote start_rockets"},
      {"korvex / voting / more votes", "vote start_slugs", Leaf, "msgmode vote start_slugs"},
      {"korvex / voting / more votes", "vote start_cells", Leaf, "msgmode vote start_cells"},
      {"korvex", "admin", Sub, ""},
      {"korvex / admin", "request admin privileges...", Leaf, "help admin; msgmode admin"},
      {"korvex / admin", "--", Leaf, ""},
      {"korvex / admin", "check server bandwidth usage", Leaf, "rc bandwidth"},
      {"korvex / admin", "restart map", Leaf, "rc maprestart"},
      {"korvex / admin", "force match start", Leaf, "rc readyall"},
      {"korvex / admin", "add bot", Leaf, "rc addbot"},
      {"korvex / admin", "remove bot", Leaf, "rc rembot"},
      {"korvex / admin", "change bot difficulty", Sub, ""},
      {"korvex / admin / change bot difficulty", "0 (nightmare)", Leaf, "rc set bot_inacc 0"},
      {"korvex / admin / change bot difficulty", "200 (hard)", Leaf, "rc set bot_inacc 200"},
      {"korvex / admin / change bot difficulty", "350 (medium)", Leaf, "rc set bot_inacc 350"},
      {"korvex / admin / change bot difficulty", "500 (easy)", Leaf, "rc set bot_inacc 500"},
      {"korvex / admin / change bot difficulty", "other...", Leaf, "msgmode rc set bot_inacc"},
      {"korvex", "demos", Sub, ""},
      {"korvex / demos", "record demo...", Leaf, "help record; msgmode record"},
      {"korvex / demos", "stop recording", Leaf, "stop"},
      {"korvex / demos", "play demo...", Leaf, "help demo; msgmode demo"},
      {"korvex / demos", "change demo playback speed...", Leaf, prompt("demoscale")},
      {"korvex", "credits", Sub, ""},
      {"korvex / credits", "--", Leaf, ""},
      {"korvex / credits", "thank you for playing:", Leaf, ""},
      // The three lines of credits are the game's own text.
      {"korvex / credits", kAnyName, Leaf, ""},
      {"korvex / credits", kAnyName, Leaf, ""},
      {"korvex / credits", kAnyName, Leaf, ""},
      {"korvex", "quick help", Leaf, kQuickHelp},
      {"korvex", "quit", Leaf, "quit"},
  };
  // Declared before the collected rows because those keep bare pointers to the entry names. The
  // menu has to stay alive and unchanged until the comparison is done, and name() has to return a
  // reference to the stored string.
  kx::KXMenu menu;
  std::vector<Row> seen;
  // A std::function with a written-out type, because the lambda calls itself by name and could not
  // do so through auto.
  std::function<void(const Menu&, const std::string&)> collect = [&](const Menu& m,
                                                                     const std::string& path) {
    for (const auto& c : m.children()) {
      // The entry is recorded before its children are visited, which gives the display order of
      // the table. An empty submenu adds its own row and nothing more.
      seen.push_back({path, c->name().c_str(), c->is_leaf() ? Leaf : Sub, c->command()});
      if (!c->is_leaf()) collect(*c, path + " / " + c->name());
    }
  };
  // The root gets no row of its own. Its name only starts the paths, so the first level has the
  // path "korvex" and the next one "korvex / multiplayer".
  collect(menu, menu.name());
  // Fatal on failure, because the loop below indexes both lists with the same counter.
  ASSERT_EQ(seen.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Names the row in any failure message. The null name needs a substitute here, since appending
    // a null pointer to a string is undefined.
    SCOPED_TRACE(rows[i].path + " / " + (rows[i].name ? rows[i].name : "(credits)"));
    EXPECT_EQ(seen[i].path, rows[i].path);
    if (rows[i].name) {
      // Wrapped in a std::string to compare the text. With two plain char pointers EXPECT_EQ would
      // compare addresses.
      EXPECT_EQ(std::string(seen[i].name), rows[i].name);
    } else {
      // For the free-text rows any name will do, as long as it is not empty. Their path, kind and
      // command are still checked.
      EXPECT_FALSE(std::string(seen[i].name).empty());
    }
    EXPECT_EQ(seen[i].kind, rows[i].kind);
    EXPECT_EQ(seen[i].command, rows[i].command);
  }
}

}  // namespace
