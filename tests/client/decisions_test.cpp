/*
 * Checks two client decisions by value: which input state follows from the spectating flag, the
 * own entity and the editing switch, and whether the connected script should run now.
 */
#include <gtest/gtest.h>

#include "client/ClientGameStateDecisions.h"

using kx::ClientInputState;
using kx::EntityType;

TEST(DecideClientInputState, Table) {
  struct Case {
    bool spectating;
    EntityType own;
    bool editing;
    // Empty means no new state is chosen: in the non-spectating rows a player entity gives PLAY or
    // EDIT, the other types give nothing.
    std::optional<ClientInputState> want;
  } cases[] = {
      {true, EntityType::player, false, ClientInputState::SPECTATE},
      {true, EntityType::free, true, ClientInputState::SPECTATE},
      {false, EntityType::player, false, ClientInputState::PLAY},
      {false, EntityType::player, true, ClientInputState::EDIT},
      {false, EntityType::spectator, false, std::nullopt},
      {false, EntityType::free, true, std::nullopt},
      {false, EntityType::rocket, false, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kx::decide_client_input_state(c.spectating, c.own, c.editing), c.want)
        << c.spectating << " " << int(c.own) << " " << c.editing;
}

TEST(DecideConnectedScript, RunsOnceWhenConnectedWithAScript) {
  using P = std::pair<bool, bool>;
  // The result pairs "run now" with the new done flag; passing that flag back as the first
  // argument, as the next call does, stops a second run.
  EXPECT_EQ(kx::decide_connected_script(false, true, true), P(true, true));
  EXPECT_EQ(kx::decide_connected_script(true, true, true), P(false, true));
  // An empty script still marks the connection as done.
  EXPECT_EQ(kx::decide_connected_script(false, true, false), P(false, true));
  EXPECT_EQ(kx::decide_connected_script(false, false, true), P(false, false));
  EXPECT_EQ(kx::decide_connected_script(true, false, false), P(false, true));
}
