// The client's sound component: reads the sound list sounds/sounds.ini,
// builds the engine wrapper from it, registers the s_ variables and the two
// test commands, and turns received game states, chat messages and the
// view into sounds. When start-up fails the object stays disabled: no s_
// variable and no sound command exists, and every entry point returns.
#pragma once

#include <cstdint>
#include <deque>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "foundation/parameters.h"
#include "foundation/vec.h"
#include "game/game.h"
#include "sound/SoundWrapper.h"

namespace kx {

class KXSoundSystem {
 public:
  struct QueuedSound {
    SoundType word;
    vec3 pos;
    vec3 vel;
  };

  static constexpr int kSlots = 128;
  // Sounds waiting for the next frame: beyond this many the oldest is
  // dropped, so a flood of chat lines cannot grow the queue without end.
  static constexpr std::size_t kMaxQueued = 256;

  // The device is a seam for tests; the client plays on the default one.
  explicit KXSoundSystem(Console& console,
                         SoundWrapper::Device device = SoundWrapper::Device::system_default());
  ~KXSoundSystem();
  KXSoundSystem(const KXSoundSystem&) = delete;
  KXSoundSystem& operator=(const KXSoundSystem&) = delete;

  void updateSoundSettings(Console& console);

  void on_frame(Console& console);
  void register_misc(SoundType word);
  void register_misc_at(SoundType word, const vec3& pos, const vec3& vel);
  void register_gamestate(Console& console, const GameState& gs, PlayerIndex pov);
  void sync_gamestate_sound_positions(Console& console, const GameState& gs, PlayerIndex pov);
  void update_listener(Console& console, const vec3& pos, const vec3& vel, short yaw, short pitch);
  vec3 listener_offset_position(float right, float up, float forward) const;

  // The first 23 lines of a sound list, each without its "//" comment and
  // with "sounds/" in front: the files of sound ids 0 to 22.
  static std::vector<std::string> read_sound_list(std::istream& in);

  // Read-outs for tests and benchmarks.
  bool enabled() const { return m_enabled; }
  SoundWrapper* wrapper() const { return m_wrapper.get(); }
  const std::deque<QueuedSound>& queue() const { return m_queue; }
  std::int32_t slot_channel(int slot) const { return m_entityChannel[slot]; }
  const vec3& listener_pos() const { return m_listenerPos; }
  const vec3& listener_vel() const { return m_listenerVel; }
  const vec3& listener_forward() const { return m_listenerForward; }
  const vec3& listener_up() const { return m_listenerUp; }

 private:
  void register_variables(Console& console);
  void register_commands(Console& console);
  bool switch_on(const Console& console, const char* name) const;
  std::size_t start_local(SoundType word, bool centered);
  void reset_slot(int i);
  void report_start_failure(Console& console, const std::string& line,
                            const SoundWrapper::Exception& e);

  bool m_enabled = false;
  bool m_settingsChanged = false;
  std::unique_ptr<SoundWrapper> m_wrapper;
  std::vector<std::int32_t> m_entityChannel = std::vector<std::int32_t>(kSlots, 0);
  std::vector<bool> m_entityStarted = std::vector<bool>(kSlots, false);
  std::vector<std::int32_t> m_entityCreated = std::vector<std::int32_t>(kSlots, 0);
  std::vector<std::uint32_t> m_entitySound = std::vector<std::uint32_t>(kSlots, S_MAX);
  std::int32_t m_lastHitSeq = -1;
  vec3 m_listenerPos{0, 0, 0};
  vec3 m_listenerVel{0, 0, 0};
  vec3 m_listenerForward{0, 0, 1};
  vec3 m_listenerUp{0, 1, 0};
  std::deque<QueuedSound> m_queue;
  bool m_registered = false;
  // Running out of sources has been told, and no frame has passed since in
  // which starts succeeded and none ran out.
  bool m_outOfSourcesTold = false;
  bool m_startedSinceFrame = false;
  bool m_ranOutSinceFrame = false;

  // The variables' clamps and the hook that marks the settings for the next
  // frame. Parameters keeps pointers to them.
  ParamLowerBound<double> m_clampLower{0.0};
  ParamRange<double> m_clampVolume{0.0, 1.0};
  LambdaTrigger m_hook;
  ComposeTriggers m_triggerLower{&m_clampLower, &m_hook};
  ComposeTriggers m_triggerVolume{&m_clampVolume, &m_hook};
};

}  // namespace kx
