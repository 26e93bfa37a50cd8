// The application object hands chat, received states and the view to its
// sound system, which starts from the staged sound set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "client/ClientApp.h"
#include "support/client_test_support.h"

using kx::EntityType;
using kxtest::StubShell;
using kxtest::TempCwd;
using kxtest::write_file;
namespace ev = kx::client_event;

namespace {

class SoundJoin : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sound library's null output: no sound card is needed.
    setenv("ALSOFT_DRIVERS", "null", 1);
    write_file(cwd.path() / "autoexec.cfg", "");
    std::filesystem::create_directory_symlink(std::filesystem::path(KX_STAGE_DIR) / "sounds",
                                              cwd.path() / "sounds");
    app = std::make_unique<kx::ClientApp>(false, shell);
    ASSERT_TRUE(app->sound().enabled());
  }
  TempCwd cwd;
  StubShell shell;
  std::unique_ptr<kx::ClientApp> app;
};

TEST_F(SoundJoin, ChatBeepsWhileTheSwitchIsOn) {
  app->handle_event(ev::Msg{"someone: hi", true, false});
  app->handle_event(ev::Msg{"not chat", false, false});
  ASSERT_EQ(app->sound().queue().size(), 1u);
  EXPECT_EQ(app->sound().queue().front().word, kx::S_CHAT | kx::S_LOCAL);
  app->console().vars.set("s_chatbeeps", 0);
  app->handle_event(ev::Msg{"someone: again", true, false});
  EXPECT_EQ(app->sound().queue().size(), 1u);
}

TEST_F(SoundJoin, ReceivedStatesStartTheirSoundsOnceWhenAViewExists) {
  auto e = std::make_unique<ev::NewGameState>();
  std::memset(&e->gs, 0, sizeof e->gs);
  e->gs.gameseq = 1;
  e->localid = 0;
  kx::Entity& s = e->gs.entities[20];
  s.set_type(EntityType::sound);
  s.sound.sound = kx::S_EXPLOSION;
  s.sound.created_time = 5;
  // Nobody to view: nothing is registered.
  app->handle_event(*e);
  EXPECT_EQ(app->sound().wrapper()->channel_count(), 0u);

  e->gs.entities[0].set_type(EntityType::player);
  app->handle_event(*e);
  app->handle_event(*e);
  EXPECT_EQ(app->sound().wrapper()->channel_count(), 1u);
}

}  // namespace
