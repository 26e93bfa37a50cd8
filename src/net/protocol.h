#pragma once
// Message types of the game protocol (the first byte of every message).

namespace kx::protocol {

constexpr int version = 2;

// Client to server.
constexpr char C2S_CONNECT = 1;
constexpr char C2S_DISCONNECT = 3;
constexpr char C2S_CLIENTINFO = 5;
constexpr char C2S_ADMIN = 7;
constexpr char C2S_RC = 8;
constexpr char C2S_SPEC = 9;
constexpr char C2S_PLAY = 10;
constexpr char C2S_VOTE = 11;
constexpr char C2S_INPUT = 12;
constexpr char C2S_SAY = 14;
constexpr char C2S_CMD = 21;

// Server to client.
constexpr char S2C_INIT = 2;
constexpr char S2C_DROP = 4;
constexpr char S2C_PARAMS = 6;
constexpr char S2C_STATE = 13;
constexpr char S2C_MSG = 15;
constexpr char S2C_MAPCHANGE = 16;

// Queries.
constexpr char C2S_MASTERLIST = 18;
constexpr char C2S_SERVERINFO = 19;
constexpr char S2C_SERVERINFO = 20;

// The client-to-server types as one type, for the requests a live
// connection sends (the first byte of the message).
enum class C2SType : char {
  C2S_CONNECT = 1,
  C2S_DISCONNECT = 3,
  C2S_CLIENTINFO = 5,
  C2S_ADMIN = 7,
  C2S_RC = 8,
  C2S_SPEC = 9,
  C2S_PLAY = 10,
  C2S_VOTE = 11,
  C2S_INPUT = 12,
  C2S_SAY = 14,
  C2S_MASTERLIST = 18,
  C2S_SERVERINFO = 19,
  C2S_CMD = 21,
};

// Default ports.
constexpr unsigned short kServerPort = 15050;
constexpr unsigned short kMasterPort = 15049;

}  // namespace kx::protocol
