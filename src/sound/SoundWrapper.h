// The one place where the client touches the audio library (OpenAL Soft,
// with libsndfile decoding the files). Every sound file is decoded once into
// one buffer (a "template"); each play is a new source on that buffer (a
// "channel"), known by a handle that is never reused. Game positions,
// velocities and directions are converted into the library's space here.
//
// OpenAL's error state is sticky and its context is process-global: every
// checked call clears the error first and reads it right after, and every
// entry point makes this wrapper's context current. Setters, the listener
// and update never throw; values that are not finite never reach the
// library (the last good value, or the default, is kept instead).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/vec.h"

class SoundWrapper {
 public:
  class Exception : public std::runtime_error {
   public:
    Exception(int code_, std::string where_, std::string description_);
    // The library's error code, or -2 for a handle not in use or a sound
    // already released.
    int code;
    std::string where;
    std::string description;
  };

  // An opened library device and context, opaque outside the
  // implementation (sound/SoundLibrary.h converts them).
  struct DeviceHandle;
  struct ContextHandle;
  // The library calls the wrapper makes (sound/SoundLibrary.h).
  struct Calls;

  // The device the engine plays on. The default opens the system's default
  // output device; tests hand in a loopback device, on which time advances
  // only when they render.
  struct Device {
    std::function<DeviceHandle*()> open;
    // Extra context attribute pairs (without the terminating 0).
    std::vector<int> attributes;
    // Empty: the library's own calls.
    std::shared_ptr<const Calls> calls;
    static Device system_default();
  };

  // What the library holds for one channel, read back from it.
  struct ChannelState {
    vec3 position{};
    vec3 velocity{};
    float reference_distance = 0;
    float max_distance = 0;
    float rolloff = 0;
    float gain = 0;
    bool relative = false;
    bool spatialized = false;
  };

  // The listener as the library holds it, in library space.
  struct ListenerState {
    vec3 position{};
    vec3 velocity{};
    vec3 forward{};
    vec3 up{};
  };

  // While one exists, what the wrapper changes is held back and reaches the
  // mixer at once when the last one ends (when the library can defer
  // updates), so that no mixing period hears half of a change.
  class DeferredUpdate {
   public:
    explicit DeferredUpdate(SoundWrapper& w) : m_w(w) { m_w.begin_deferred(); }
    ~DeferredUpdate() { m_w.end_deferred(); }
    DeferredUpdate(const DeferredUpdate&) = delete;
    DeferredUpdate& operator=(const DeferredUpdate&) = delete;

   private:
    SoundWrapper& m_w;
  };

  explicit SoundWrapper(const std::vector<std::string>& files,
                        Device device = Device::system_default());
  ~SoundWrapper();
  SoundWrapper(const SoundWrapper&) = delete;
  SoundWrapper& operator=(const SoundWrapper&) = delete;

  std::size_t play(std::size_t id, const vec3& pos, const vec3& vel);
  std::size_t playLocal(std::size_t id);
  std::size_t playListenerLocked(std::size_t id);
  void update();
  bool isPlaying(std::size_t handle);
  void setAttributes(std::size_t handle, const vec3& pos, const vec3& vel);
  void setListenerAttributes(const vec3& pos, const vec3& vel, const vec3& forward, const vec3& up);
  void set3DSettings(double doppler, double distanceFactor, double rolloff);
  void setMasterVolume(double volume);
  void setMinMaxDistance(double min, double max);

  // Not used by the game; for inspection and tests.
  std::string debuginfo();
  void closeChannel(std::size_t handle);
  float scaleDistance(double d) const;
  // Frees the decoded sound of an id, reaping its channels that have ended;
  // refused while a channel still plays it. Later plays of the id throw.
  void releaseSound(std::size_t id);
  // There is no applySpatializerPanSettings: it would set a minimum gain per
  // output channel for placed sounds, and OpenAL Soft has no such setting.
  std::size_t channel_count() const { return m_channels.size(); }
  std::size_t template_count() const { return m_buffers.size(); }
  bool has_channel(std::size_t handle) const { return m_channels.count(handle) != 0; }
  ChannelState channel_state(std::size_t handle);
  ListenerState listener_state();
  bool has_template(std::size_t id) const { return id < m_buffers.size() && m_buffers[id] != 0; }
  // Sources the device granted (mono plus stereo).
  int source_limit() const { return m_sourceLimit; }
  bool has_spatialize_extension() const { return m_haveSpatialize; }
  // Sources ran out and reaping the ended channels freed none: every start
  // fails the same way until a channel is reaped or closed.
  bool out_of_sources() const { return m_reapedDry; }
  DeviceHandle* device() const { return m_device; }

  // Game-to-library conversion of a position or velocity; false (and out
  // unchanged) when the result would not be finite.
  bool to_library(const vec3& game, vec3& out) const;

 private:
  void init(const std::vector<std::string>& files, Device& device);
  void release_all();
  void make_current();
  void check_al(const char* where);
  double factor() const;
  unsigned new_source();
  std::size_t start_channel(const char* name, std::size_t id, int mode, const vec3* pos,
                            const vec3* vel);
  bool ended(unsigned source);
  std::map<std::size_t, unsigned>::iterator erase_channel(
      std::map<std::size_t, unsigned>::iterator it);
  void begin_deferred();
  void end_deferred();
  void applyLevelSettings(unsigned source, bool rolloff);
  void applySoundSettings(unsigned source);
  void setSoundAttributes(unsigned source, const vec3& pos, const vec3& vel);
  void setListenerLockedAttributes(unsigned source);
  void setUnspatialized(unsigned source);
  void applyListenerAttributes();
  void applyGlobalSettings();
  void applyChannelSoundSettings(std::size_t handle, unsigned source);
  void forget(std::size_t handle);

  std::shared_ptr<const Calls> m_calls;
  DeviceHandle* m_device = nullptr;
  ContextHandle* m_context = nullptr;
  bool m_haveSpatialize = false;
  bool m_haveDeferred = false;
  int m_deferDepth = 0;
  // Sources ran out and a reap found none ended; cleared by the next start,
  // frame reap or freed source.
  bool m_reapedDry = false;
  int m_sourceLimit = 0;
  std::vector<unsigned> m_buffers;             // index = sound id
  std::map<std::size_t, unsigned> m_channels;  // handle -> source (0: none)
  std::map<std::size_t, vec3> m_positions;
  std::map<std::size_t, vec3> m_velocities;
  std::set<std::size_t> m_listenerLocked;
  std::set<std::size_t> m_unspatialized;
  std::size_t m_nextHandle = 0;
  double m_volume = 1.0;
  double m_minDistance = 200.0;
  double m_maxDistance = 1e9;
  double m_dopplerFactor = 1.0;
  double m_distanceFactor = 200.0;
  double m_rolloffFactor = 0.25;
  vec3 m_listenerPos{0, 0, 0};
  vec3 m_listenerVel{0, 0, 0};
  vec3 m_listenerForward{0, 0, -1};
  vec3 m_listenerUp{0, 1, 0};
};
