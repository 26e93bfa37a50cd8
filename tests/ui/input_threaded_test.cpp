// The button bits and the view angles are changed under the input's lock
// while another thread stamps the same record, as the network sender does.
#include <atomic>
#include <thread>

#include "support/ui_fixture.h"

namespace kxtest {
namespace {

class SharedInput : public UIFixture {};

TEST_F(SharedInput, KeysAndMouseNeverLoseTheSendersWrites) {
  run("bind w move_forward");
  run("bind r ready");
  tap('r');
  std::atomic<bool> stop{false};
  std::atomic<bool> ready_lost{false};
  std::uint32_t stamps = 0;
  std::thread sender([&] {
    while (!stop.load()) {
      input.locked([&](kx::GameInput& in) {
        ++in.seq;
        in.time = static_cast<std::int32_t>(in.seq);
        if (!(in.buttons & kx::BTN_READY)) ready_lost = true;
      });
      ++stamps;
    }
  });
  constexpr int kRounds = 2000;
  for (int i = 0; i < kRounds; ++i) {
    key('w', true);
    ui->onMouseEvent(console, 0, 0, 1, 0);
    key('w', false);
  }
  stop = true;
  sender.join();
  const kx::GameInput in = input.get();
  EXPECT_EQ(in.seq, stamps);  // no stamp was overwritten by a key or mouse write
  EXPECT_FALSE(ready_lost.load());
  EXPECT_EQ(in.buttons, kx::BTN_READY);
  EXPECT_EQ(in.yaw, static_cast<std::uint16_t>(kRounds * 108));
}

}  // namespace
}  // namespace kxtest
