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

#include "../graphics/support/private_display.h"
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

// How loud a wave capture is, in windows of a tenth of a second, read as
// far as the writer has got: it fills in the header's lengths only when it
// closes the file, and the reader takes the data to the end of the file.
struct Loudness {
  sf_count_t frames = 0;  // in the windows measured so far
  int rate = 0;
  double loudest = 0, squares = 0;
  std::size_t samples = 0;

  // Measures the windows written since the last call; false when the file
  // cannot be read (yet).
  bool update(const fs::path& p) {
    SF_INFO info{};
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
    if (!f) return false;
    rate = info.samplerate;
    const sf_count_t window = info.samplerate / 10;
    if (window > 0 && info.channels > 0 && sf_seek(f, frames, SEEK_SET) == frames) {
      std::vector<float> pcm(std::size_t(window) * info.channels);
      while (sf_readf_float(f, pcm.data(), window) == window) {
        double sum = 0;
        for (float v : pcm) sum += double(v) * v;
        squares += sum;
        samples += pcm.size();
        loudest = std::max(loudest, std::sqrt(sum / pcm.size()));
        frames += window;
      }
    }
    sf_close(f);
    return true;
  }
  double overall() const { return samples ? std::sqrt(squares / samples) : 0.0; }
  // More than three seconds of it, and not silence (which is exactly 0).
  bool heard() const { return frames > sf_count_t(rate) * 3 && loudest > 0.02 && overall() > 1e-3; }
};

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
        std::vector<std::string>{"play", "--time-limit", "240", "--port", "0", "--map", "kxmap1",
                                 "--data", stage.string(), "--bots", "3", "--hold-joins-after", "1",
                                 "--report", "1"},
        dir.path());
    ASSERT_GT(server->pid(), 0);
    const std::optional<std::string> listening = server->listening_address(60000);
    ASSERT_TRUE(listening) << server->err();
    address = *listening;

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

  // Once the first connection is playing (a slow start must not let the
  // second join through before it), lets the held second join through;
  // the script then quits.
  void finish() {
    static const std::regex report(R"(report at \d+ ms: client \d+ inputs (\d+),.*)");
    bool playing = false;
    while (!playing) {
      const std::optional<std::string> line = server->read_line(60000);
      ASSERT_TRUE(line) << "the client never played: " << client->err();
      std::smatch m;
      playing = std::regex_match(*line, m, report) && std::stol(m[1].str()) > 0;
    }
    ASSERT_EQ(kill(server->pid(), SIGUSR1), 0);
    const std::optional<int> st = client->wait(60000);
    if (!st) {
      // What the server printed since (its reports name each connected
      // client): whether the second join went through.
      std::string said;
      while (const std::optional<std::string> line = server->read_line(200)) said += *line + "\n";
      FAIL() << "still running: " << client->err() << "\nthe server said:\n" << said;
    }
    ASSERT_TRUE(WIFEXITED(*st)) << client->err();
    EXPECT_EQ(WEXITSTATUS(*st), 0) << client->err();
    EXPECT_EQ(client->err(), "");
  }

  // The inputs the server counted from the first connection.
  long first_connection_inputs() {
    static const std::regex re(R"(client \d+ left: inputs (\d+),.*)");
    for (;;) {
      const std::optional<std::string> line = server->read_line(60000);
      if (!line) return -1;
      std::smatch m;
      if (std::regex_match(*line, m, re)) return std::stol(m[1].str());
    }
  }
};

TEST(LiveSound, BotsFightingAreHeardInTheCaptureAndTheClientQuitsCleanly) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  // A display of its own: on a shared one another test's window can cover
  // this client's, and a fully covered window gets no frames, so the client
  // would neither play nor quit.
  kxtest::PrivateDisplay display;
  if (!display.start()) GTEST_SKIP() << "cannot start Xvfb";
  Game g;
  const fs::path capture = g.dir.path() / "capture.wav";
  const fs::path conf = g.dir.path() / "alsoft.conf";
  soundtest::write_text(conf, "[general]\ndrivers=wave\n[wave]\nfile=" + capture.string() + "\n");
  ASSERT_NO_FATAL_FAILURE(g.start({"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + conf.string()}));

  // The wave writer keeps pace with real time, and the bots may take a
  // while to meet and fire (longer on a loaded machine): wait until they
  // are heard, not for a fixed length of capture.
  Loudness live;
  ASSERT_TRUE(wait_for(
      [&] { return (live.update(capture) && live.heard()) || g.client->wait(0).has_value(); },
      60000))
      << "nothing heard in " << live.frames << " frames (loudest " << live.loudest
      << "): " << g.client->err();
  ASSERT_FALSE(g.client->wait(0)) << "ended early: " << g.client->err();
  ASSERT_NO_FATAL_FAILURE(g.finish());
  EXPECT_TRUE(fs::exists(g.run / "snd_1")) << "sound was not enabled";
  EXPECT_GT(g.first_connection_inputs(), 0);

  // The whole capture once the client has closed it: silence would be
  // exactly 0 in both measures.
  Loudness all;
  ASSERT_TRUE(all.update(capture)) << sf_strerror(nullptr);
  ASSERT_GT(all.frames, sf_count_t(all.rate) * 3);
  RecordProperty("loudest", std::to_string(all.loudest));
  RecordProperty("overall", std::to_string(all.overall()));
  EXPECT_GT(all.loudest, 0.02);
  EXPECT_GT(all.overall(), 1e-3);
  g.server.reset();
}

TEST(LiveSound, WithoutAnyDeviceTheClientStartsAndPlaysOnSilently) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  // A display of its own: on a shared one another test's window can cover
  // this client's, and a fully covered window gets no frames, so the client
  // would neither play nor quit.
  kxtest::PrivateDisplay display;
  if (!display.start()) GTEST_SKIP() << "cannot start Xvfb";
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
