/*
 * Replays recorded inputs on a copy of a game state to estimate the player's position and view,
 * and separately hides the jumps between successive estimates. predict_movement limits the target
 * time, runs whole steps plus one shorter rest, and carries angle corrections from step to step;
 * the angle hold persists between calls. The smoother keeps a decaying offset across frames and
 * adds it to each predicted position.
 */
#include "net/Prediction.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "game/gamelogic.h"

namespace kx {

namespace {

// The shortest signed turn from b to a, by 16-bit wrap-around: 10 and 65530 give 16, not -65520.
std::int16_t angle_diff(std::uint16_t a, std::uint16_t b) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(a - b));
}

// The recorded inputs grouped by time, each group reduced to the input
// that is replayed for it (the greatest sequence number, the earliest of
// equals), in ascending time; walked forward once per prediction, so a
// prediction costs its steps plus one pass over the inputs.
class InputTimeline {
 public:
  explicit InputTimeline(const std::vector<GameInput>& inputs) {
    std::vector<const GameInput*> order;
    order.reserve(inputs.size());
    for (const GameInput& in : inputs) order.push_back(&in);
    std::stable_sort(order.begin(), order.end(),
                     [](const GameInput* a, const GameInput* b) { return a->time < b->time; });
    // Inputs at times 10, 10 and 30 with sequence numbers 4, 5 and 6 leave 5 for time 10 and 6 for
    // time 30, so at(20) yields 5. The stable sort and the strict comparison together keep the
    // first of equals.
    for (const GameInput* in : order) {
      if (!m_best.empty() && m_best.back()->time == in->time) {
        if (in->seq > m_best.back()->seq) m_best.back() = in;
      } else {
        m_best.push_back(in);
      }
    }
  }

  // The input for time t; t never decreases between calls.
  const GameInput* at(std::int64_t t) {
    while (m_next < m_best.size() && m_best[m_next]->time <= t) ++m_next;
    return m_next == 0 ? nullptr : m_best[m_next - 1];
  }

 private:
  // Pointers into the caller's vector, which must outlive the timeline unchanged.
  std::vector<const GameInput*> m_best;
  std::size_t m_next = 0;
};

}  // namespace

Prediction::Args::Args(const GameState* gs_, const World* map_, PlayerIndex slot_,
                       const std::vector<GameInput>* inputs_, std::int64_t target_)
    : gs(gs_), map(map_), slot(slot_), inputs(inputs_), target(target_) {
  if (!gs || !map || !inputs || inputs->empty() || !gs->ent(slot.get()).is(EntityType::player) ||
      gs->inputs[slot.get()].lastgameseq == 0)
    throw Invalid();
}

Prediction::Prediction(ConstreamFactory constream) : m_constream(std::move(constream)) {}

Prediction::Result Prediction::predict_movement(const Args& args, const Settings& settings) {
  GameState g = *args.gs;
  const int p = args.slot.get();
  const std::int64_t step = step_period_ms(g.rules.tickrate);
  const std::int64_t t0 = g.inputs[p].time;

  std::int64_t target = args.target;
  if (settings.maxpredict)
    target = std::min<std::int64_t>(target, t0 + std::max(0, *settings.maxpredict));
  // Applies with or without maxpredict: from t0 5000, a target of 9000 becomes 7000, or 5300 with
  // maxpredict 300.
  target = std::min(target, t0 + kMaxSpanMs);

  Player& E = g.ent(p).player;
  GameInput& I = g.inputs[p];
  auto lockBits = [&] { return E.anglelock & 3; };
  std::int16_t corrPitch = 0;
  std::int16_t corrYaw = 0;
  auto takeCorrection = [&] {
    corrPitch = angle_diff(E.pitch, I.pitch);
    corrYaw = angle_diff(E.yaw, I.yaw);
  };
  auto result = [&] { return Result{PlayerView{E.pos, E.yaw, E.pitch}, corrPitch, corrYaw}; };

  if (t0 >= target) {
    if (lockBits() != 0) takeCorrection();
    return result();
  }

  bool locked = lockBits() == 1;
  if (locked) {
    takeCorrection();
    if (settings.force_wait) m_angle_hold = t0 + *settings.force_wait;
  }

  InputTimeline timeline(*args.inputs);
  auto replayInput = [&](std::int64_t t) {
    // Before the first recorded input there is none, and the input already in the state stays in
    // force.
    if (const GameInput* in = timeline.at(t)) {
      I = *in;
      I.pitch = static_cast<std::uint16_t>(I.pitch + corrPitch);
      I.yaw = static_cast<std::uint16_t>(I.yaw + corrYaw);
    }
  };
  auto afterStep = [&](std::int64_t t) {
    // While locked, no new correction is taken before the hold ends: a lock at 1000 with
    // force_wait 100 skips the steps before 1100.
    if (lockBits() != 0 && !(locked && t < m_angle_hold)) {
      takeCorrection();
      locked = true;
      if (settings.force_wait) m_angle_hold = t + *settings.force_wait;
    }
  };

  std::int64_t t = t0 + step;
  std::int64_t total = 0;
  while (t <= target) {
    replayInput(t);
    gamelogic::simulatePlayer(g, *args.map, args.slot, static_cast<int>(step));
    afterStep(t);
    total += step;
    t += step;
  }
  // t is now one step past the last one simulated. With t0 1000, step 16 and target 1040, the
  // steps end at 1016 and 1032, which leaves 8.
  const std::int64_t rest = target - (t - step);
  if (rest > 0) {
    replayInput(target);
    gamelogic::simulatePlayer(g, *args.map, args.slot, static_cast<int>(rest));
    afterStep(target);
  }

  if (settings.debug)
    std::cerr << "time:" << target << "\ngameseq:" << g.gameseq
              << "\nt1 - t0:" << (target - t0 - step) << "\ns:" << step << "\ntotal_sim:" << total
              << std::endl;
  return result();
}

// When count changes, the gap between previous and predicted joins the error, so the output moves
// on from where it was: previous 10, predicted 8 and decay 0.5 give an error of 2, decayed to 1,
// and an output of 9.
vec3 PredictionErrorSmoother::apply(const Update& u) {
  if (m_last_count && *m_last_count != u.count) {
    if (u.previous)
      m_error += *u.previous - u.predicted;
    else
      m_error = vec3{0.0f, 0.0f, 0.0f};
  }
  m_last_count = u.count;
  m_error *= u.decay;
  // A hostile state can put a player at infinity; an error that is no
  // number would stick at every later frame.
  for (std::size_t i = 0; i < 3; ++i)
    if (!std::isfinite(m_error[i])) m_error[i] = 0.0f;

  vec3 out = u.predicted + m_error;
  if (m_last_output)
    for (std::size_t i = 0; i < 3; ++i) {
      // Each axis stays between the last output and the prediction, so leftover error cannot carry
      // the view away from the prediction or past it.
      const float lo = std::min(u.predicted[i], (*m_last_output)[i]);
      const float hi = std::max(u.predicted[i], (*m_last_output)[i]);
      out[i] = std::min(std::max(out[i], lo), hi);
    }
  m_last_output = out;
  return out;
}

// Forgetting the last output lifts the clamp for the next apply. A count given here is taken as
// already seen, so it adds no jump.
void PredictionErrorSmoother::reset(std::optional<std::uint64_t> count) {
  m_last_count = count;
  m_error = vec3{0.0f, 0.0f, 0.0f};
  m_last_output.reset();
}

}  // namespace kx
