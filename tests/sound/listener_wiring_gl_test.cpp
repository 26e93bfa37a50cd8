// The client application places the sound listener from the frame it
// draws: the view's position, the viewed slot's velocity and the view's yaw
// and pitch, as the sound library holds them afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "../client/support/client_gl_window.h"
#include "../client/support/client_test_support.h"
#include "client/ClientApp.h"

namespace {

// The listener's vectors for 16-bit angles, worked out here in double.
vec3 forward_of(double yaw, double pitch) {
  const double k = 2 * 3.14159265358979323846 / 65536;
  return vec3(std::sin(yaw * k) * std::cos(pitch * k), -std::sin(pitch * k),
              -std::cos(pitch * k) * std::cos(yaw * k));
}
vec3 up_of(double yaw, double pitch) {
  const double k = 2 * 3.14159265358979323846 / 65536;
  return vec3(std::sin(yaw * k) * std::sin(pitch * k), std::cos(pitch * k),
              -std::sin(pitch * k) * std::cos(yaw * k));
}

void expect_near(const vec3& got, const vec3& want, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-3) << what << " component " << i;
}

TEST(ListenerWiring, TheDrawnViewAndTheViewedSlotsVelocityPlaceTheListener) {
  KX_NEED_CLIENT_GL();
  setenv("ALSOFT_DRIVERS", "null", 1);
  kxtest::TempCwd cwd;
  kxtest::write_file(cwd.path() / "autoexec.cfg", "");
  std::filesystem::create_directory_symlink(std::filesystem::path(KX_STAGE_DIR) / "sounds",
                                            cwd.path() / "sounds");
  kxtest::link_staged_fonts(cwd.path());
  kxtest::StubShell shell;
  kx::ClientApp app(false, shell);
  kx::KXSoundSystem& sound = app.sound();
  ASSERT_TRUE(sound.enabled());

  kx::GameState gs;
  std::memset(&gs, 0, sizeof gs);
  gs.rules.tickrate = 40;
  for (int slot : {0, 3}) {
    gs.entities[slot].set_type(kx::EntityType::player);
    gs.entities[slot].player.health = 100;
  }
  gs.entities[0].player.vel = vec3(100, 100, 100);  // not the viewed slot
  gs.entities[3].player.vel = vec3(50, -60, 70);

  // Yaw and pitch apart, so that the one taken for the other shows.
  struct Case {
    std::uint16_t yaw, pitch;
  } cases[] = {{16384, 2000}, {2000, 16384}, {60000, 63000}};
  for (const Case& c : cases) {
    const vec3 pos(400, -200, 600);
    app.render(kx::RenderContext::make_render_context(gs, kx::PlayerView{pos, c.yaw, c.pitch},
                                                      kx::PlayerIndex(3), true, 0, false, 0, 0));
    const vec3 f = forward_of(c.yaw, c.pitch), u = up_of(c.yaw, c.pitch);
    EXPECT_EQ(sound.listener_pos(), pos);
    EXPECT_EQ(sound.listener_vel(), vec3(50, -60, 70));
    expect_near(sound.listener_forward(), f, "forward");
    expect_near(sound.listener_up(), u, "up");

    // In the library: divided by the distance factor, x and z turned.
    const SoundWrapper::ListenerState l = sound.wrapper()->listener_state();
    expect_near(l.position, vec3(-2, -1, -3), "library position");
    expect_near(l.velocity, vec3(-0.25f, -0.3f, -0.35f), "library velocity");
    expect_near(l.forward, vec3(-f[0], f[1], -f[2]), "library forward");
    expect_near(l.up, vec3(-u[0], u[1], -u[2]), "library up");
  }
}

}  // namespace
