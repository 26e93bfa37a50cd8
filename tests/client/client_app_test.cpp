/*
 * Checks what a newly built client application holds and does before it has a server: its
 * variables' starting values, the ranges they are held to, the events it queues and the start-up
 * script it runs. Each test gets a fresh working directory and a stub shell, writes autoexec.cfg
 * there and then constructs the app, since construction runs that script. Results are read back
 * through the console's variables and the event queue.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "client/ClientApp.h"
#include "support/client_test_support.h"

using kxtest::last_line;
using kxtest::StubShell;
using kxtest::TempCwd;
using kxtest::write_file;
namespace ev = kx::client_event;

namespace {

class ClientAppTest : public ::testing::Test {
 protected:
  // Built in a fresh working directory holding the given autoexec.cfg.
  std::unique_ptr<kx::ClientApp> make(const std::string& autoexec = "") {
    // The file has to exist before the constructor runs, because the script is executed during
    // construction. Calling this twice in one test overwrites the script, so the second app sees
    // only its own text.
    write_file(cwd.path() / "autoexec.cfg", autoexec);
    return std::make_unique<kx::ClientApp>(false, shell);
  }
  std::vector<ev::Variant> take_events(kx::ClientApp& app) {
    std::vector<ev::Variant> out;
    while (auto e = guarded_pop(app.events())) out.push_back(std::move(*e));
    return out;
  }
  TempCwd cwd;
  StubShell shell;
};

TEST_F(ClientAppTest, ConstructionRegistersVariablesAndQueuesThreeClientInfoEvents) {
  auto app = make();
  Parameters& v = app->console().vars;
  EXPECT_EQ(v["net_inputrate"], "500");
  // The interval is 1000 ms divided by the rate: 1000 / 500 = 2.
  EXPECT_EQ(app->input_interval_ms(), 2);
  EXPECT_EQ(v["net_errordecay"], "0.9");
  EXPECT_EQ(v["cl_color_body"], "1.0 0.3 0.3");
  EXPECT_EQ(v["name"], "Player");
  EXPECT_EQ(v["fov"], "90");
  EXPECT_EQ(v["vid_mapcolors"], "0.2 0.2 0.2 0.4 0.4 0.4");
  EXPECT_EQ(v["net_master"], "127.0.0.1");
  EXPECT_TRUE(v.has("cl_connected_script"));
  EXPECT_EQ(app->input().get().msgtype, 12);
  EXPECT_EQ(app->input().get().buttons, 0u);
  EXPECT_EQ(app->last_view_dir(), (vec3{1, 0, 0}));

  auto events = take_events(*app);
  ASSERT_EQ(events.size(), 3u);
  const char* names[] = {"cl_color_body", "cl_color_eye", "name"};
  for (int i = 0; i < 3; ++i) {
    // The index pins the event's position in the variant; the assert stops the test before
    // std::get would throw on another type.
    ASSERT_EQ(events[i].index(), 7u);
    EXPECT_EQ(std::get<ev::UpdateClientInfo>(events[i]).key, names[i]);
  }
  EXPECT_EQ(std::get<ev::UpdateClientInfo>(events[2]).value, "Player");
}

TEST_F(ClientAppTest, DrainingWithoutAConnectionDropsTheEvents) {
  auto app = make();
  const std::size_t lines = app->console().getLineCount();
  app->drain_queued_events();
  EXPECT_FALSE(guarded_pop(app->events()));
  EXPECT_EQ(app->console().getLineCount(), lines);
}

TEST_F(ClientAppTest, ClampsAndHooks) {
  auto app = make();
  Parameters& v = app->console().vars;
  struct Case {
    const char* name;
    const char* set;
    const char* stored;
  } cases[] = {
      {"net_inputrate", "0", "1"},    {"net_inputrate", "1000", "500"},
      {"net_inputrate", "3", "3"},    {"net_errordecay", "2", "0.9999"},
      {"net_errordecay", "-1", "0"},  {"demoscale", "-1", "0"},
      {"fakelag", "5000", "999"},     {"net_delta_max", "-50", "-10"},
      {"net_delta_min", "11", "10"},  {"net_delta_decr", "-1", "0"},
      {"net_delta_incr", "99", "10"}, {"net_force_wait", "0", "1"},
      {"net_force_wait", "40", "33"}, {"net_maxpredict", "-5", "0"},
      {"net_nopred", "7", "7"},
  };
  for (const Case& c : cases) {
    v.set(c.name, std::string(c.set));
    EXPECT_EQ(v[c.name], c.stored) << c.name << " " << c.set;
  }
  // The interval follows the clamped rate, not the text that was set: 0 becomes 1 and gives 1000
  // ms, 1000 becomes 500 and gives 2, and 3 gives 1000 / 3 = 333 with the fraction dropped.
  v.set("net_inputrate", std::string("0"));
  EXPECT_EQ(app->input_interval_ms(), 1000);
  v.set("net_inputrate", std::string("1000"));
  EXPECT_EQ(app->input_interval_ms(), 2);
  v.set("net_inputrate", std::string("3"));
  EXPECT_EQ(app->input_interval_ms(), 333);
}

TEST_F(ClientAppTest, SettingAClientInfoVariableQueuesAnEventEvenWhenUnchanged) {
  auto app = make();
  // Throws away the three events from construction so that only those of the two set commands are
  // counted.
  take_events(*app);
  app->console().executeCommand("set name Player", true);
  app->console().executeCommand("set cl_color_eye \"1 1 1\"", true);
  auto events = take_events(*app);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<ev::UpdateClientInfo>(events[0]).key, "name");
  EXPECT_EQ(std::get<ev::UpdateClientInfo>(events[0]).value, "Player");
  EXPECT_EQ(std::get<ev::UpdateClientInfo>(events[1]).value, "1 1 1");
}

TEST_F(ClientAppTest, ConnectedScriptComesFromTheEnvironment) {
  ::unsetenv("KX_CLIENT_CONNECTED_SCRIPT");
  EXPECT_EQ(make()->console().vars["cl_connected_script"], "");
  ::setenv("KX_CLIENT_CONNECTED_SCRIPT", "say hi", 1);
  EXPECT_EQ(make()->console().vars["cl_connected_script"], "say hi");
  ::unsetenv("KX_CLIENT_CONNECTED_SCRIPT");
}

TEST_F(ClientAppTest, AutoexecRunsAtConstructionAndItsQuitEndsWithCodeZero) {
  auto app = make("set fov 75\nset name Tester\n");
  EXPECT_EQ(app->console().vars["fov"], "75");
  EXPECT_EQ(app->console().vars["name"], "Tester");
  try {
    // The exception leaves the constructor, so make never returns; FAIL is reached only if the
    // script's quit was ignored.
    make("quit\n");
    FAIL() << "quit in autoexec.cfg did not end the program";
  } catch (const Exit& e) {
    EXPECT_EQ(e.code, 0);
  }
}

}  // namespace
