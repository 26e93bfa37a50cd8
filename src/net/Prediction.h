#pragma once
// Client-side prediction of the local player: the inputs the server has not
// applied yet are replayed on a copy of the newest state with the server's
// own one-player step, and the jump a correction causes is smoothed away
// over the next frames.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "foundation/console.h"
#include "foundation/vec.h"
#include "game/game.h"
#include "graphics/ClientRenderView.h"

namespace kx {

class World;

class Prediction {
 public:
  // However large net_maxpredict or the distance between the server's
  // clock and ours, one prediction simulates at most this much game time
  // (the sent inputs reach back no further anyway).
  static constexpr std::int64_t kMaxSpanMs = 2000;

  struct Args {
    class Invalid : public std::runtime_error {
     public:
      Invalid() : std::runtime_error("invalid prediction arguments") {}
    };

    // Throws Invalid unless the slot holds a player, that slot's input
    // in the state acknowledges a state, and inputs is not empty.
    Args(const GameState* gs, const World* map, PlayerIndex slot,
         const std::vector<GameInput>* inputs, std::int64_t target);

    const GameState* gs;
    const World* map;
    PlayerIndex slot;
    const std::vector<GameInput>* inputs;  // oldest first
    std::int64_t target;                   // game milliseconds
  };

  struct Settings {
    std::optional<int> force_wait;
    std::optional<int> maxpredict;
    bool debug = false;
  };

  struct Result {
    PlayerView view;
    std::int16_t delta_pitch;
    std::int16_t delta_yaw;
  };

  explicit Prediction(ConstreamFactory constream);

  Result predict_movement(const Args& args, const Settings& settings);

  std::int64_t angle_hold() const { return m_angle_hold; }
  const ConstreamFactory& constream() const { return m_constream; }

 private:
  ConstreamFactory m_constream;
  std::int64_t m_angle_hold = 0;
};

class PredictionErrorSmoother {
 public:
  struct Update {
    std::uint64_t count;
    vec3 predicted;
    std::optional<vec3> previous;
    float decay;
  };

  vec3 apply(const Update& update);
  bool needs_previous_position(std::uint64_t count) const {
    return m_last_count && *m_last_count != count;
  }
  void reset(std::optional<std::uint64_t> count);

  std::optional<std::uint64_t> last_count() const { return m_last_count; }
  const vec3& error() const { return m_error; }
  const std::optional<vec3>& last_output() const { return m_last_output; }

 private:
  std::optional<std::uint64_t> m_last_count;
  vec3 m_error{0.0f, 0.0f, 0.0f};
  std::optional<vec3> m_last_output;
};

}  // namespace kx
