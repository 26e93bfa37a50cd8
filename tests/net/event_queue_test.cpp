// The cap of the connection's event queue: what goes first, what is never
// dropped, and what supersedes what.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "net/EventQueue.h"

namespace ce = kx::client_event;
using Queue = std::deque<ce::Variant>;

namespace {

// Events written as tokens: L:name (LoadWorld), F (ForceFullUpdate),
// M:text (Msg), S:seq (NewGameState), R (ForceReady), D (Disconnect).
ce::Variant event(const std::string& token) {
  const std::string arg = token.size() > 2 ? token.substr(2) : "";
  switch (token[0]) {
    case 'L':
      return ce::LoadWorld{arg};
    case 'F':
      return ce::ForceFullUpdate{};
    case 'M':
      return ce::Msg{arg};
    case 'R':
      return ce::ForceReady{};
    case 'D':
      return ce::Disconnect{};
    default: {
      ce::NewGameState s;
      std::memset(&s.gs, 0, sizeof s.gs);
      s.gs.gameseq = std::stoi(arg);
      return s;
    }
  }
}

Queue queue(const std::string& tokens) {
  Queue q;
  std::istringstream in(tokens);
  for (std::string t; in >> t;) q.push_back(event(t));
  return q;
}

std::string tokens(const Queue& q) {
  std::string out;
  for (const ce::Variant& v : q) {
    if (!out.empty()) out += ' ';
    if (auto* l = std::get_if<ce::LoadWorld>(&v)) out += "L:" + l->map;
    if (std::holds_alternative<ce::ForceFullUpdate>(v)) out += "F";
    if (auto* m = std::get_if<ce::Msg>(&v)) out += "M:" + m->text;
    if (auto* s = std::get_if<ce::NewGameState>(&v)) out += "S:" + std::to_string(s->gs.gameseq);
    if (std::holds_alternative<ce::ForceReady>(v)) out += "R";
    if (std::holds_alternative<ce::Disconnect>(v)) out += "D";
  }
  return out;
}

}  // namespace

TEST(EventQueue, DropsStatesThenMessagesThenReadyAndNeverTheMapOrTheEnd) {
  struct Case {
    const char* queued;
    const char* pushed;
    const char* expected;
    bool dropped;
  };
  const Case cases[] = {
      // Room left: nothing goes.
      {"L:a F", "M:1", "L:a F M:1", false},
      // The oldest state goes first, wherever it is.
      {"M:1 S:1 S:2 R", "M:2", "M:1 S:2 R M:2", true},
      // No state: the oldest message, not the map load before it.
      {"L:a F M:1 M:2", "M:3", "L:a F M:2 M:3", true},
      // No state nor message: the oldest ready request.
      {"L:a R D R", "S:5", "L:a D R S:5", true},
      // Only what is kept: the queue goes one beyond its cap.
      {"L:a F D", "M:1", "L:a F D M:1", false},
      // A disconnection is queued once.
      {"M:1 D", "D", "M:1 D", false},
      // A newer map load supersedes the older loads and full-state
      // requests, and the states sent on the superseded map go with them:
      // no map change would come before them any more. Messages stay.
      {"L:a F S:1 F M:1", "L:b", "M:1 L:b", false},
      // States from before the oldest superseded load belong to the map
      // still loaded and stay.
      {"S:1 L:a F S:2 M:1 L:b F S:3", "L:c", "S:1 M:1 L:c", false},
      // A newer full-state request supersedes the older ones.
      {"L:a F S:1", "F", "L:a S:1 F", false},
  };
  for (const Case& c : cases) {
    Queue q = queue(c.queued);
    const std::size_t cap = 4;
    EXPECT_EQ(kx::queue_capped_event(q, event(c.pushed), cap), c.dropped) << c.queued;
    EXPECT_EQ(tokens(q), c.expected) << c.queued << " + " << c.pushed;
  }
}

TEST(EventQueue, AFloodOfMapChangesAndStatesStaysBoundedAndEndsWithTheLastMap) {
  Queue q = queue("L:first");
  const std::size_t cap = 16;
  for (int i = 0; i < 5000; ++i) {
    // As the receiver publishes a map change: the load, then its request.
    kx::queue_capped_event(q, event("L:m" + std::to_string(i)), cap);
    kx::queue_capped_event(q, event("F"), cap);
    kx::queue_capped_event(q, event("S:" + std::to_string(i)), cap);
    kx::queue_capped_event(q, event("M:" + std::to_string(i)), cap);
    ASSERT_LE(q.size(), cap);
  }
  // One map load, the newest, and its full-state request after it; the
  // rest is what came last.
  const std::string t = tokens(q);
  EXPECT_EQ(t.find("L:"), t.rfind("L:")) << t;
  EXPECT_EQ(t.find("F"), t.rfind("F")) << t;
  EXPECT_NE(t.find("L:m4999 F"), std::string::npos) << t;
  EXPECT_EQ(t.substr(t.size() - 6), "M:4999") << t;
}

TEST(EventQueue, StatesOfASupersededMapChangeAreNotHandledOnTheMapBeforeIt) {
  // Two map changes within one drain, published as the receiver does: the
  // load, its full-state request, then states on the new map. Drained with
  // the map before both still loaded, only S:1 (sent on it) may come before
  // the load of b.
  Queue q;
  for (const char* t : {"S:1", "L:a", "F", "S:2", "S:3", "L:b", "F", "S:4"})
    EXPECT_FALSE(kx::queue_capped_event(q, event(t), 64)) << t;
  EXPECT_EQ(tokens(q), "S:1 L:b F S:4");
}
