// The edit and writemap commands on the editable map the client holds.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "client/ClientApp.h"
#include "support/client_test_support.h"

using kxtest::last_line;
using kxtest::read_file;
using kxtest::StubShell;
using kxtest::TempCwd;
using kxtest::write_file;
namespace ev = kx::client_event;

namespace {

// Runs console lines against a client whose files live in a temporary directory. SetUp writes the
// map but does not load it, so a test can check the refusals that come before load().
class EditCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(cwd.path() / "autoexec.cfg", "");
    write_file(cwd.path() / "map" / "floor", kxtest::square_map(2));
    app = std::make_unique<kx::ClientApp>(false, shell);
  }
  Console& c() { return app->console(); }
  std::vector<std::string> run(const std::string& line, bool down = true) {
    return kxtest::printed_by(c(), line, down);
  }
  // Returns void because gtest's ASSERT_ macros need a function without a return value.
  void load() {
    app->handle_event(ev::LoadWorld{"floor"});
    ASSERT_TRUE(app->loaded_world()) << last_line(c());
  }

  TempCwd cwd;
  StubShell shell;
  // Declared last so that it is destroyed first, while the shell and the directory still exist.
  std::unique_ptr<kx::ClientApp> app;
};

using Lines = std::vector<std::string>;

TEST_F(EditCommands, EditNeedsTheSwitchAndAMap) {
  // Neither the switch nor the map is there yet, and the message names the switch, so that is
  // checked first.
  EXPECT_EQ(run("edit mode 1"), (Lines{"Can't 'edit': editor not enabled."}));
  EXPECT_EQ(run("edit mode 1", false), (Lines{"Can't 'edit': editor not enabled."}));
  run("set debugedit 1");
  EXPECT_EQ(run("edit mode 1"), (Lines{"Can't 'edit': world not loaded."}));
  load();
  EXPECT_EQ(run("edit mode 1"), (Lines{"Edit mode: 'MODIFY'."}));
  EXPECT_EQ(run("edit frob"), (Lines{"unknown editing command 'frob'."}));
}

TEST_F(EditCommands, EditsReachTheWrittenMapAndAReloadStartsAfresh) {
  run("set debugedit 1");
  load();
  EXPECT_EQ(run("edit tex 1 stone.jpg"), (Lines{"Set surface '1' to texture 'stone.jpg"}));
  run("edit addspawn 5 6 7 0");
  run("writemap out.map");
  std::istringstream text(read_file(cwd.path() / "out.map"));
  const kx::World written = kx::World::read_world(text, "out.map");
  EXPECT_EQ(written.surfs[1].texname, "stone.jpg");
  // The map starts with two spawns, so the added one is third, at index 2.
  ASSERT_EQ(written.spawns.size(), 3u);
  EXPECT_EQ(written.spawns[2].pos, (vec3{5, 6, 7}));

  // The edits went to out.map, so loading "floor" again reads the unedited file.
  load();
  EXPECT_NE(app->loaded_world()->m_world.surfs[1].texname, "stone.jpg");
  EXPECT_EQ(app->loaded_world()->m_world.spawns.size(), 2u);
}

}  // namespace
