// The client program with sound, joined to the loopback game server with
// bots: OpenAL Soft's wave output captures what it plays. Without any sound
// device it starts all the same and plays on silently.
//
// The connected script drives the client: on the first connection it joins
// again, which the server holds until the test releases it; on the second
// it writes a map named after s_volume (empty when sound is disabled) and
// quits.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <regex>

#include "../support/child_process.h"
#include "sound_fixtures.h"

namespace fs = std::filesystem;
using kxtest::Child;
using kxtest::wait_for;

namespace {

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Game {
  soundtest::TempDir dir;
  fs::path stage = KX_STAGE_DIR;
  fs::path run = dir.path() / "run";
  std::unique_ptr<Child> server, client;
  std::string address;

  // Starts the server and the client with the given sound environment.
  void start(const std::vector<std::string>& env) {
    server = std::make_unique<Child>(
        (stage / "kx_testserver").string(),
        std::vector<std::string>{"play", "--time-limit", "90", "--port", "0", "--map", "kxmap1",
                                 "--data", stage.string(), "--bots", "3", "--hold-joins-after",
                                 "1"},
        dir.path());
    ASSERT_GT(server->pid(), 0);
    const std::optional<std::string> first = server->read_line(10000);
    ASSERT_TRUE(first) << server->err();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(*first, m, std::regex(R"(listening on 127\.0\.0\.1:(\d+))")));
    address = "127.0.0.1:" + m[1].str();

    fs::create_directories(run);
    for (const char* d : {"sounds", "fonts", "map", "tex"})
      fs::create_directory_symlink(stage / d, run / d);
    soundtest::write_text(run / "autoexec.cfg", read_all(stage / "autoexec.cfg") +
                                                    "\nset net_connect_timeout 30000\n"
                                                    "set after \"newmap snd_$$s_volume; quit\"\n"
                                                    "set step \"set step do after; connect " +
                                                    address + "\"\nconnect " + address + "\n");
    std::vector<std::string> all_env = env;
    all_env.push_back("KX_CLIENT_CONNECTED_SCRIPT=do step");
    client =
        std::make_unique<Child>((stage / "korvex").string(), std::vector<std::string>{"161", "121"},
                                run, all_env, "korvex-sound-" + std::to_string(getpid()));
    ASSERT_GT(client->pid(), 0);
  }

  // Lets the held second join through; the script then quits.
  void finish() {
    ASSERT_EQ(kill(server->pid(), SIGUSR1), 0);
    const std::optional<int> st = client->wait(20000);
    ASSERT_TRUE(st) << "still running: " << client->err();
    ASSERT_TRUE(WIFEXITED(*st)) << client->err();
    EXPECT_EQ(WEXITSTATUS(*st), 0) << client->err();
    EXPECT_EQ(client->err(), "");
  }

  // The inputs the server counted from the first connection.
  long first_connection_inputs() {
    static const std::regex re(R"(client \d+ left: inputs (\d+),.*)");
    for (;;) {
      const std::optional<std::string> line = server->read_line(10000);
      if (!line) return -1;
      std::smatch m;
      if (std::regex_match(*line, m, re)) return std::stol(m[1].str());
    }
  }
};

TEST(LiveSound, BotsFightingAreHeardInTheCaptureAndTheClientQuitsCleanly) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Game g;
  const fs::path capture = g.dir.path() / "capture.wav";
  const fs::path conf = g.dir.path() / "alsoft.conf";
  soundtest::write_text(conf, "[general]\ndrivers=wave\n[wave]\nfile=" + capture.string() + "\n");
  ASSERT_NO_FATAL_FAILURE(g.start({"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + conf.string()}));

  // The wave writer keeps pace with real time: wait for about six seconds
  // of stereo 16-bit (or more for float) audio at 44.1 kHz or more.
  const std::uintmax_t want = 6ull * 44100 * 2 * 2;
  ASSERT_TRUE(wait_for(
      [&] {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(capture, ec);
        return (!ec && size > want) || g.client->wait(0).has_value();
      },
      60000))
      << "capture did not grow: " << g.client->err();
  ASSERT_FALSE(g.client->wait(0)) << "ended early: " << g.client->err();
  ASSERT_NO_FATAL_FAILURE(g.finish());
  EXPECT_TRUE(fs::exists(g.run / "snd_1")) << "sound was not enabled";
  EXPECT_GT(g.first_connection_inputs(), 0);

  SF_INFO info{};
  SNDFILE* f = sf_open(capture.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  ASSERT_GE(info.channels, 1);
  std::vector<float> pcm(std::size_t(info.frames) * info.channels);
  const sf_count_t got = sf_readf_float(f, pcm.data(), info.frames);
  sf_close(f);
  ASSERT_GT(got, info.samplerate * 3);

  // The loudest tenth of a second, and the whole capture: silence would be
  // exactly 0 in both.
  const std::size_t window = std::size_t(info.samplerate / 10) * info.channels;
  double loudest = 0, total = 0;
  for (std::size_t start = 0; start + window <= pcm.size(); start += window) {
    double sum = 0;
    for (std::size_t i = start; i < start + window; ++i) sum += double(pcm[i]) * pcm[i];
    total += sum;
    loudest = std::max(loudest, std::sqrt(sum / window));
  }
  const double overall = std::sqrt(total / pcm.size());
  RecordProperty("loudest", std::to_string(loudest));
  RecordProperty("overall", std::to_string(overall));
  EXPECT_GT(loudest, 0.02);
  EXPECT_GT(overall, 1e-3);
  g.server.reset();
}

TEST(LiveSound, WithoutAnyDeviceTheClientStartsAndPlaysOnSilently) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Game g;
  // A driver list naming no driver that exists: no device opens.
  ASSERT_NO_FATAL_FAILURE(g.start({"ALSOFT_DRIVERS=none-at-all"}));
  ASSERT_TRUE(wait_for([&] { return g.client->wait(0).has_value(); }, 3000) == false)
      << "ended early: " << g.client->err();
  ASSERT_NO_FATAL_FAILURE(g.finish());
  // No s_ variable exists, so its name stays in the map's name.
  std::string names;
  for (const auto& e : fs::directory_iterator(g.run)) names += e.path().filename().string() + " ";
  EXPECT_TRUE(fs::exists(g.run / "snd_s_volume")) << names;
  EXPECT_GT(g.first_connection_inputs(), 0);
}

}  // namespace
