#pragma once
// Server messages as a game server sends them to a live client.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/parameters.h"
#include "game/game.h"

namespace kx::testserver {

// A state message: the 20-byte header, then the run-length code of the
// state's image, or with a base, of the state exclusive-or the base.
std::vector<char> stateMessage(const GameState& gs, const GameState* base = nullptr);
// A state message with any header and payload bytes (for hostile cases).
std::vector<char> rawStateMessage(std::int32_t seq, std::optional<std::int32_t> delta_seq,
                                  std::span<const char> payload);
// The run-length code of an image (or of image ^ base).
std::vector<char> encodeImage(const GameState& gs, const GameState* base = nullptr);

std::vector<char> dropMessage(const std::string& msg);
std::vector<char> chatMessage(const std::string& msg, const std::string& info);
std::vector<char> mapChangeMessage(const std::string& map);

// A client's input message, read back; nothing for anything else.
std::optional<GameInput> readInputMessage(std::span<const char> message);

}  // namespace kx::testserver
