/*
 * Checks a slot that holds at most one of two client sources, and the queue and variant type that
 * carry client events. The fake sources append their construction and destruction to one global
 * log, so the slot tests can compare the exact order of lifetimes and not only the final state.
 * The fixture empties that log before each slot test; the queue and variant tests do not use it.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "client/ClientSourceSlot.h"
#include "foundation/Guarded.h"
#include "source/ClientSource.h"

namespace {

std::vector<std::string> g_log;

struct Fake : kx::ClientSource {
  std::string m_name;
  explicit Fake(std::string name, bool fail = false) : m_name(std::move(name)) {
    // Logged before the throw, so a failed build still leaves its entry. No destroy entry follows,
    // because the destructor does not run for an object whose constructor threw.
    g_log.push_back("build " + m_name);
    if (fail) throw std::runtime_error("cannot open " + m_name);
  }
  ~Fake() override { g_log.push_back("destroy " + m_name); }
  std::optional<kx::RenderContext> get_render_context(Console&,
                                                      const std::optional<kx::World>&) override {
    return std::nullopt;
  }
  std::optional<kx::client_event::Variant> client_event_poll() override { return std::nullopt; }
  std::optional<kx::GameState> get_latest_gs() const override { return std::nullopt; }
};
struct FakeLive : Fake {
  using Fake::Fake;
};
struct FakePlayback : Fake {
  using Fake::Fake;
};

using Slot = kx::ClientSourceSlot<kx::ClientSource, FakeLive, FakePlayback>;

class SourceSlot : public ::testing::Test {
 protected:
  void SetUp() override { g_log.clear(); }
};

TEST_F(SourceSlot, EmptySlotHasNoSourceAndClearDoesNothing) {
  Slot slot;
  EXPECT_EQ(slot.index(), Slot::EMPTY);
  EXPECT_EQ(slot.active(), nullptr);
  EXPECT_EQ(slot.live(), nullptr);
  EXPECT_EQ(slot.playback(), nullptr);
  slot.clear();
  EXPECT_TRUE(g_log.empty());
}

TEST_F(SourceSlot, ReplacingDestroysTheOldSourceBeforeBuildingTheNew) {
  Slot slot;
  FakeLive& live = slot.emplace_live("conn");
  EXPECT_EQ(slot.index(), Slot::LIVE);
  EXPECT_EQ(slot.live(), &live);
  EXPECT_EQ(slot.active(), static_cast<kx::ClientSource*>(&live));
  EXPECT_EQ(slot.playback(), nullptr);

  // This destroys the live source, so the reference live dangles from here on and only the slot
  // may be asked.
  FakePlayback& pb = slot.emplace_playback("demo");
  EXPECT_EQ(slot.index(), Slot::PLAYBACK);
  EXPECT_EQ(slot.playback(), &pb);
  EXPECT_EQ(slot.live(), nullptr);

  // Replacing a source with one of the same type follows the same order: "destroy demo" comes
  // before "build demo2".
  slot.emplace_playback("demo2");
  EXPECT_EQ((std::vector<std::string>{"build conn", "destroy conn", "build demo", "destroy demo",
                                      "build demo2"}),
            g_log);
  slot.clear();
  EXPECT_EQ(g_log.back(), "destroy demo2");
  EXPECT_TRUE(slot.empty());
}

TEST_F(SourceSlot, ThrowingConstructorLeavesTheSlotEmptyAndThePreviousSourceGone) {
  Slot slot;
  slot.emplace_live("conn");
  EXPECT_THROW(slot.emplace_playback("missing", true), std::runtime_error);
  EXPECT_EQ(slot.index(), Slot::EMPTY);
  EXPECT_EQ(slot.active(), nullptr);
  EXPECT_EQ(slot.live(), nullptr);
  // The connection went before the playback was tried.
  EXPECT_EQ((std::vector<std::string>{"build conn", "destroy conn", "build missing"}), g_log);

  // A slot left empty by a failure accepts a new source. The roles are then swapped: a failing
  // live source costs the slot its playback.
  slot.emplace_playback("demo");
  EXPECT_THROW(slot.emplace_live("bad", true), std::runtime_error);
  EXPECT_TRUE(slot.empty());
}

TEST_F(SourceSlot, DestructorDestroysTheHeldSource) {
  {
    // The inner scope ends the slot's life before the log is read.
    Slot slot;
    slot.emplace_live("conn");
  }
  EXPECT_EQ(g_log.back(), "destroy conn");
}

TEST(ClientEventQueue, PopsInOrderAndReturnsNothingWhenEmpty) {
  kx::client_event::Queue q;
  EXPECT_FALSE(guarded_pop(q).has_value());
  q.locked([](auto& d) {
    d.push_back(kx::client_event::UpdateClientInfo{"name", "A"});
    d.push_back(kx::client_event::ListPlayers{});
  });
  auto a = guarded_pop(q);
  ASSERT_TRUE(a);
  // Position 7 here and 9 below are the two that IndexOrderIsFixed leaves out; together the tests
  // pin 0 to 9.
  ASSERT_EQ(a->index(), 7u);
  EXPECT_EQ(std::get<kx::client_event::UpdateClientInfo>(*a).value, "A");
  auto b = guarded_pop(q);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->index(), 9u);
  EXPECT_FALSE(guarded_pop(q).has_value());
}

TEST(ClientEventVariant, IndexOrderIsFixed) {
  using namespace kx::client_event;
  EXPECT_EQ(Variant(Msg{}).index(), 0u);
  EXPECT_EQ(Variant(LoadWorld{}).index(), 1u);
  EXPECT_EQ(Variant(ForceFullUpdate{}).index(), 2u);
  EXPECT_EQ(Variant(ForceReady{}).index(), 3u);
  EXPECT_EQ(Variant(DemoFinished{}).index(), 4u);
  EXPECT_EQ(Variant(Disconnect{}).index(), 5u);
  EXPECT_EQ(Variant(std::in_place_type<NewGameState>).index(), 6u);
  EXPECT_EQ(Variant(SendTaggedParams{}).index(), 8u);
}

}  // namespace
