// The engine wrapper on a loopback device: what reaches the library (read
// back from it) and what comes out of it (rendered and measured).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "sound_fixtures.h"

using namespace soundtest;

namespace {

// Runs SoundWrapper on a loopback device, where sound advances only as a test renders it, so ends,
// levels and pitch can be checked without waiting. Most tests start a channel, keep its handle,
// and either read the converted values back with channel_state or render samples and measure them
// with rms and frequency. Two of them swap in a recording call table, to see which calls reach the
// library and to run with the spatialisation extension reported absent. The last two load files of
// their own, good and bad, through the constructor. Handles and channels are separate counts
// throughout: a failed start can use up a handle yet leave no channel.
class Wrapper : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on without the loopback
  // extension or with a tone unwritten.
  void SetUp() override {
    ASSERT_TRUE(alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"));
    ASSERT_TRUE(write_wav(dir.file("tone.wav"), 1000, 3.0));
    ASSERT_TRUE(write_wav(dir.file("short.wav"), 500, 0.1));
  }
  // A sound's id is its place in this list: 0 is the 1000 Hz tone of 3 s, 1 the 500 Hz tone of 0.1
  // s. Tests take 0 when a channel must keep playing and 1 when it must end soon.
  std::unique_ptr<SoundWrapper> make() {
    return std::make_unique<SoundWrapper>(
        std::vector<std::string>{dir.file("tone.wav"), dir.file("short.wav")}, loopback_device());
  }
  TempDir dir;
};

// The comparison takes -0 as equal to 0, which matters because the axis conversion negates zeros.
// A NaN component fails it.
void expect_vec(const vec3& got, const vec3& want) {
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << "component " << i;
}

TEST_F(Wrapper, ConvertsGamePositionsAndDistancesIntoLibrarySpace) {
  auto w = make();
  // The default distance factor divides by 200, and x and z change sign: 400 becomes -2, and the
  // velocity's 200 and -600 become 1 and 3.
  const std::size_t h = w->play(0, vec3(400, 0, 0), vec3(0, 200, -600));
  SoundWrapper::ChannelState s = w->channel_state(h);
  expect_vec(s.position, vec3(-2, 0, 0));
  expect_vec(s.velocity, vec3(0, 1, 3));
  // Distances are divided by the same factor but keep their sign, so a reference distance of 1
  // stands for 200 game units.
  EXPECT_FLOAT_EQ(s.reference_distance, 1.0f);
  EXPECT_FLOAT_EQ(s.max_distance, 5e6f);
  EXPECT_FLOAT_EQ(s.rolloff, 0.25f);
  EXPECT_FLOAT_EQ(s.gain, 1.0f);
  EXPECT_FALSE(s.relative);
  EXPECT_TRUE(s.spatialized);

  // A factor of 0 or below scales as 1.
  for (double f : {-5.0, 0.0}) {
    // Dividing by -5 would undo the axis flip and dividing by 0 would give infinities. With the
    // fallback, 10, 20, 30 only changes the signs of x and z.
    w->set3DSettings(1.0, f, 0.25);
    const std::size_t g = w->play(0, vec3(10, 20, 30), vec3(0, 0, 0));
    expect_vec(w->channel_state(g).position, vec3(-10, 20, -30));
    EXPECT_FLOAT_EQ(w->scaleDistance(200), 200.0f) << f;
  }
}

TEST_F(Wrapper, LocalAndLockedChannelsAndTheirFlags) {
  auto w = make();
  const std::size_t local = w->playLocal(1);
  // Both kinds ignore the listener's place, by different means: a local channel is not spatialized
  // at all, while a locked one is spatialized but relative, at offset zero.
  const std::size_t locked = w->playListenerLocked(1);
  EXPECT_EQ(local + 1, locked);
  EXPECT_FALSE(w->channel_state(local).spatialized);
  SoundWrapper::ChannelState s = w->channel_state(locked);
  EXPECT_TRUE(s.spatialized);
  EXPECT_TRUE(s.relative);
  expect_vec(s.position, vec3(0, 0, 0));

  // A locked channel ignores moves; a local one keeps the place unheard.
  w->setAttributes(locked, vec3(400, 0, 0), vec3(1, 2, 3));
  expect_vec(w->channel_state(locked).position, vec3(0, 0, 0));
  EXPECT_TRUE(w->channel_state(locked).relative);
  w->setAttributes(local, vec3(400, 0, 0), vec3(0, 0, 0));
  EXPECT_FALSE(w->channel_state(local).spatialized);
}

TEST_F(Wrapper, InvalidIdsThrowWithoutHandleAndLibraryFailuresConsumeOne) {
  auto w = make();
  const std::size_t first = w->playLocal(0);
  // With two sounds loaded, 2 is the first id out of range. size_t(-1) is the largest value there
  // is, so a check that added one to the id would wrap to 0 and let it through.
  struct Case {
    std::function<void()> call;
    const char* text;
  } cases[] = {
      {[&] { w->play(2, vec3(0, 0, 0), vec3(0, 0, 0)); },
       "SoundWrapper::play: invalid sound identifier."},
      {[&] { w->playLocal(23); }, "SoundWrapper::playLocal: invalid sound identifier."},
      {[&] { w->playListenerLocked(std::size_t(-1)); },
       "SoundWrapper::playListenerLocked: invalid sound identifier."},
  };
  // The library's exception type is caught ahead of std::runtime_error, so an id check that threw
  // it would be reported here and not pass as a plain runtime error.
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.text;
    } catch (const SoundWrapper::Exception&) {
      ADD_FAILURE() << "not a library error: " << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
  // The three refused calls took no handle, so the numbering goes on directly after first.
  EXPECT_EQ(w->playLocal(0), first + 1);

  // Exhaust the sources the device granted: the failing play names the
  // library call and still uses up its handle.
  ASSERT_GT(w->source_limit(), 0);
  std::size_t last = first + 1;
  // Two channels are already live, hence the start at 2. Nothing is rendered in this test, so no
  // channel ends and gives its source back.
  for (int i = 2; i < w->source_limit(); ++i) last = w->playLocal(1);
  try {
    w->playLocal(1);
    FAIL() << "more sources than granted";
  } catch (const SoundWrapper::Exception& e) {
    EXPECT_EQ(e.where, "alGenSources");
    EXPECT_EQ(std::string(e.what()), "Sound error: alGenSources: " + e.description);
  }
  // The failed start left no half-made channel in the count.
  EXPECT_EQ(w->channel_count(), std::size_t(w->source_limit()));
  w->closeChannel(first);
  // Closing the first channel frees one source. The failed play had used up last + 1, so this one
  // gets last + 2.
  EXPECT_EQ(w->playLocal(1), last + 2);
}

TEST_F(Wrapper, FinishedChannelsAreReapedAfterTheirLengthIsRendered) {
  auto w = make();
  w->update();  // nothing to reap
  const std::size_t h = w->play(1, vec3(0, 0, -400), vec3(0, 0, 0));
  // 1/20 s of a 0.1 s sound. The next render adds 1/10 s, which makes 0.15 s in all, safely past
  // the end.
  render(w->device(), kRate / 20);  // half of the sound
  w->update();
  EXPECT_TRUE(w->isPlaying(h));
  EXPECT_EQ(w->channel_count(), 1u);

  render(w->device(), kRate / 10);
  // The end shows in isPlaying before update has run; it is update that drops the channel, and
  // from then on the handle is unknown.
  EXPECT_FALSE(w->isPlaying(h));
  w->update();
  EXPECT_EQ(w->channel_count(), 0u);
  try {
    w->setAttributes(h, vec3(1, 2, 3), vec3(0, 0, 0));
    FAIL() << "reaped handle accepted";
  } catch (const SoundWrapper::Exception& e) {
    // An unknown handle raises the same exception type as a library failure, but with the
    // wrapper's own method in where. The message carries the handle and ends in a newline.
    EXPECT_EQ(e.code, -2);
    EXPECT_EQ(e.where, "setAttributes");
    EXPECT_EQ(std::string(e.what()),
              "Sound error: setAttributes: SoundWrapper::setAttributes called with "
              "unrecognized sound channel: " +
                  std::to_string(h) + "\n");
  }
  EXPECT_THROW(w->closeChannel(h), SoundWrapper::Exception);
}

TEST_F(Wrapper, SourceOnGamePlusXIsLouderOnTheRight) {
  auto w = make();
  w->play(0, vec3(400, 0, 0), vec3(0, 0, 0));
  render(w->device(), 4800);
  const auto out = render(w->device(), 24000);
  // A listener looking along game -z faces library +z, and its right is then library -x, which is
  // where game +x ends up. Output channel 1 is the right ear, 0 the left. Losing the flip on one
  // side only would swap the ears.
  EXPECT_GT(rms(out, 1), 2 * rms(out, 0));
  EXPECT_GT(rms(out, 1), 0.05);
}

// Game -z is ahead of the listener, so both ears hear the same and the left one is enough. The
// render after closeChannel flushes what is left of the sound, so that it cannot leak into the
// next measurement.
double rms_straight_ahead(SoundWrapper& w, float distance) {
  const std::size_t h = w.play(0, vec3(0, 0, -distance), vec3(0, 0, 0));
  render(w.device(), 4800);  // past the gain's fade-in
  const auto out = render(w.device(), 24000);
  w.closeChannel(h);
  render(w.device(), 4800);
  return rms(out, 0);
}

TEST_F(Wrapper, InverseDistanceRatioMatchesTheFormula) {
  auto w = make();
  // Game 400 and 2000 units are 2 and 10 library units; reference 1,
  // rolloff 0.25: gain = 1 / (1 + 0.25 (d - 1)).
  const double near = rms_straight_ahead(*w, 400), far = rms_straight_ahead(*w, 2000);
  // 0.8 / 0.3077 = 2.6. Using a ratio cancels the tone's own amplitude and the fixed gain of the
  // output.
  const double want = (1.0 / (1 + 0.25 * 1)) / (1.0 / (1 + 0.25 * 9));
  // Guards the division below: a silent far channel would make the ratio meaningless.
  ASSERT_GT(far, 0.01);
  EXPECT_NEAR(near / far, want, want * 0.01);
}

TEST_F(Wrapper, ClosingSourceRaisesThePitchByTheDopplerFormula) {
  auto w = make();
  // Doppler 4 gives the library a factor of 1; distance factor 1 keeps game
  // units; no rolloff.
  w->set3DSettings(4.0, 1.0, 0.0);
  // The source is ahead of the listener and its velocity points back at it along +z. OpenAL does
  // not move a source by its velocity, so the distance stays the same while the pitch is measured.
  w->play(0, vec3(0, 0, -1000), vec3(0, 0, 50));
  render(w->device(), 4800);
  const auto out = render(w->device(), 24000);
  // OpenAL's default speed of sound, in units per second. The expected pitch is 1000 * 343.3 /
  // 293.3, about 1170 Hz.
  const double c = 343.3;
  const double want = 1000.0 * c / (c - 50.0);
  EXPECT_NEAR(frequency(out, 0), want, want * 0.01);

  // On the listener nothing shifts the pitch, however fast it moves.
  auto w2 = make();
  w2->set3DSettings(4.0, 1.0, 0.0);
  w2->setListenerAttributes(vec3(0, 0, 0), vec3(0, 0, -100), vec3(0, 0, -1), vec3(0, 1, 0));
  w2->playListenerLocked(0);
  render(w2->device(), 4800);
  EXPECT_NEAR(frequency(render(w2->device(), 24000), 0), 1000.0, 10.0);
}

TEST_F(Wrapper, MasterVolumeReachesLiveAndLaterChannelsOnly) {
  auto w = make();
  const std::size_t a = w->play(0, vec3(0, 0, 0), vec3(0, 0, 0));
  const std::size_t b = w->playLocal(0);
  w->setMasterVolume(0.5);
  EXPECT_FLOAT_EQ(w->channel_state(a).gain, 0.5f);
  EXPECT_FLOAT_EQ(w->channel_state(b).gain, 0.5f);
  // Started after the change, so the volume has to be remembered by the wrapper and not just
  // pushed to the channels live at that moment.
  const std::size_t c = w->playListenerLocked(0);
  EXPECT_FLOAT_EQ(w->channel_state(c).gain, 0.5f);
  // NaN is refused and the earlier 0.5 stays.
  w->setMasterVolume(std::numeric_limits<double>::quiet_NaN());
  EXPECT_FLOAT_EQ(w->channel_state(c).gain, 0.5f);
}

TEST_F(Wrapper, NewSettingsRescaleLiveChannelsAndKeepLocalAndLockedOnes) {
  auto w = make();
  const std::size_t d3 = w->play(0, vec3(400, 0, 0), vec3(0, 0, 0));
  const std::size_t local = w->playLocal(0);
  const std::size_t locked = w->playListenerLocked(0);
  // Moves the channel away from its starting place, so the rescaling must use the latest game
  // position: 800 / 100 gives 8, where the position given to play would give 4.
  w->setAttributes(d3, vec3(800, 0, 0), vec3(0, 0, 0));
  w->set3DSettings(1.0, 100.0, 0.5);
  SoundWrapper::ChannelState s = w->channel_state(d3);
  expect_vec(s.position, vec3(-8, 0, 0));
  // The default minimum of 200 game units, now divided by 100.
  EXPECT_FLOAT_EQ(s.reference_distance, 2.0f);
  EXPECT_FLOAT_EQ(s.rolloff, 0.5f);
  EXPECT_FALSE(w->channel_state(local).spatialized);
  s = w->channel_state(locked);
  EXPECT_TRUE(s.relative);
  expect_vec(s.position, vec3(0, 0, 0));

  // These are game units too: 50 / 100 and 1000 / 100. Positions do not depend on them and stay
  // put.
  w->setMinMaxDistance(50, 1000);
  s = w->channel_state(d3);
  EXPECT_FLOAT_EQ(s.reference_distance, 0.5f);
  EXPECT_FLOAT_EQ(s.max_distance, 10.0f);
  expect_vec(s.position, vec3(-8, 0, 0));
  EXPECT_FALSE(w->channel_state(local).spatialized);
}

TEST_F(Wrapper, ValuesThatAreNotFiniteNeverReachTheLibrary) {
  auto w = make();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // A new channel has no earlier values to keep, so a vector with a bad component becomes zero as
  // a whole.
  const std::size_t h = w->play(0, vec3(nan, 0, 0), vec3(0, inf, 0));
  expect_vec(w->channel_state(h).position, vec3(0, 0, 0));
  expect_vec(w->channel_state(h).velocity, vec3(0, 0, 0));
  w->setAttributes(h, vec3(400, 0, 0), vec3(0, 0, 0));
  // A live channel keeps its last good position instead: still -2, from 400 / 200.
  w->setAttributes(h, vec3(0, nan, 0), vec3(0, 0, -inf));
  expect_vec(w->channel_state(h).position, vec3(-2, 0, 0));

  // If infinity were taken as the factor, the position would collapse to 0; the -2 shows that the
  // factor of 200 is still in force.
  w->set3DSettings(nan, inf, -inf);
  expect_vec(w->channel_state(h).position, vec3(-2, 0, 0));
  w->setMinMaxDistance(nan, inf);
  EXPECT_FLOAT_EQ(w->channel_state(h).reference_distance, 1.0f);
  EXPECT_FLOAT_EQ(w->channel_state(h).max_distance, 5e6f);

  w->setListenerAttributes(vec3(200, 0, 0), vec3(0, 0, 0), vec3(0, 0, -1), vec3(0, 1, 0));
  // Each argument has a bad component, so the listener keeps the state of the call before: 200 /
  // 200 negated is -1, and forward z turns from -1 to 1.
  w->setListenerAttributes(vec3(nan, 0, 0), vec3(inf, 0, 0), vec3(nan, 0, 0), vec3(0, inf, 0));
  ALfloat p[3], o[6];
  alGetListenerfv(AL_POSITION, p);
  // AL_ORIENTATION is six floats, the forward vector and then the up vector, so o[2] is forward z
  // and o[4] is up y.
  alGetListenerfv(AL_ORIENTATION, o);
  EXPECT_FLOAT_EQ(p[0], -1.0f);
  EXPECT_FLOAT_EQ(o[2], 1.0f);
  EXPECT_FLOAT_EQ(o[4], 1.0f);

  // Finite game values whose library form overflows are refused as well.
  w->set3DSettings(1.0, 1e-300, 0.25);
  w->setAttributes(h, vec3(1e30f, 0, 0), vec3(0, 0, 0));
  EXPECT_TRUE(std::isfinite(w->channel_state(h).position[0]));
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(Wrapper, SourcesOfFinishedChannelsAreTakenBackWhenThePoolRunsOut) {
  auto w = make();
  ASSERT_GT(w->source_limit(), 0);
  for (int i = 0; i < w->source_limit(); ++i) w->playLocal(1);
  render(w->device(), kRate / 5);  // every one of them has ended, none is reaped
  ASSERT_EQ(w->channel_count(), std::size_t(w->source_limit()));
  // No source is free, so the start first takes back those of ended channels. It clears all of
  // them, not just the one it needs: the count falls from the limit to 1.
  const std::size_t h = w->play(1, vec3(0, 0, 0), vec3(0, 0, 0));
  EXPECT_TRUE(w->isPlaying(h));
  EXPECT_EQ(w->channel_count(), 1u);

  // With every source still playing the start fails, naming the call.
  for (int i = 1; i < w->source_limit(); ++i) w->playLocal(0);
  try {
    w->playLocal(0);
    FAIL() << "more sources than granted";
  } catch (const SoundWrapper::Exception& e) {
    EXPECT_EQ(e.where, "alGenSources");
  }
  EXPECT_EQ(w->channel_count(), std::size_t(w->source_limit()));
}

TEST_F(Wrapper, ReleaseSoundFreesATemplateNoChannelStillPlays) {
  auto w = make();
  const std::size_t h = w->playLocal(1);
  try {
    w->releaseSound(1);
    FAIL() << "released a sound that plays";
  } catch (const SoundWrapper::Exception& e) {
    EXPECT_EQ(e.where, "releaseSound");
    EXPECT_EQ(std::string(e.what()),
              "Sound error: releaseSound: SoundWrapper::releaseSound called with a sound a "
              "channel still plays: 1\n");
  }
  EXPECT_TRUE(w->has_template(1));
  EXPECT_TRUE(w->isPlaying(h));

  // Ended (but not yet reaped), the channel no longer holds it.
  render(w->device(), kRate / 5);
  // OpenAL refuses to delete a buffer that is still attached to a source, so the ended channel has
  // to go first. The missing handle and the clear error flag below show that it did.
  w->releaseSound(1);
  EXPECT_FALSE(w->has_template(1));
  EXPECT_FALSE(w->has_channel(h));
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  w->releaseSound(1);  // already released: nothing
  // The released sound keeps its slot, so the ids of the other sounds do not shift.
  EXPECT_EQ(w->template_count(), 2u);
  // A released id is still in range and gives the wrapper's Exception; 2 is out of range and gives
  // the plain runtime error of the id checks.
  EXPECT_THROW(w->playLocal(1), SoundWrapper::Exception);
  EXPECT_THROW(w->releaseSound(2), std::runtime_error);

  // The other sound is untouched and still heard.
  w->playLocal(0);
  render(w->device(), 4800);
  EXPECT_GT(rms(render(w->device(), 4800), 0), 0.1);
}

TEST_F(Wrapper, NewSettingsReachTheMixerAtOnceAndLeaveLockedAndLocalPlacesAlone) {
  // Without the extension a local channel is imitated with other source parameters, so both paths
  // must survive a settings change.
  for (bool spatialize : {true, false}) {
    std::vector<Call> log;
    SoundWrapper::Device d = loopback_device();
    d.calls = recording(log, spatialize);
    SoundWrapper w({dir.file("tone.wav")}, d);
    ASSERT_EQ(w.has_spatialize_extension(), spatialize);
    log.clear();
    w.playLocal(0);
    ASSERT_FALSE(log.empty());
    // The log was cleared just before playLocal, so its first entry names the source of the local
    // channel.
    const ALuint local = log.front().source;
    w.playListenerLocked(0);
    const std::function<void()> changes[] = {
        [&] { w.set3DSettings(2.0, 100.0, 0.5); },
        [&] { w.setMinMaxDistance(50, 1000); },
        [&] { w.setMasterVolume(0.5); },
    };
    for (const auto& change : changes) {
      log.clear();
      change();
      ASSERT_GE(log.size(), 2u);
      // Deferring first and processing last lets the mixer take the whole change in one step,
      // never a mix of old and new values.
      EXPECT_EQ(log.front().fn, "defer");
      EXPECT_EQ(log.back().fn, "process");
      for (const Call& c : log) {
        EXPECT_NE(c.param, AL_SOURCE_RELATIVE) << c.fn;
        EXPECT_NE(c.param, AL_POSITION) << c.fn;
        EXPECT_NE(c.param, AL_VELOCITY) << c.fn;
        EXPECT_NE(c.param, AL_SOURCE_SPATIALIZE_SOFT) << c.fn;
        // Rolloff 0 is what keeps such a channel at full level, so writing the new setting to it
        // would make it fade with distance.
        if (!spatialize && c.source == local) {
          EXPECT_NE(c.param, AL_ROLLOFF_FACTOR) << "an unspatialised channel keeps rolloff 0";
        }
      }
    }
  }
}

TEST_F(Wrapper, WithoutTheSpatialisationExtensionALocalChannelSitsOnTheListener) {
  std::vector<Call> log;
  SoundWrapper::Device d = loopback_device();
  d.calls = recording(log, false);
  SoundWrapper w({dir.file("tone.wav")}, d);
  ASSERT_FALSE(w.has_spatialize_extension());
  for (const Call& c : log) EXPECT_NE(c.param, AL_SOURCE_SPATIALIZE_SOFT);
  // The listener is far from the origin and turned: a local channel is
  // heard the same in both ears, at full level, whatever the settings.
  w.setListenerAttributes(vec3(5000, 0, 0), vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0));
  const std::size_t h = w.playLocal(0);
  // A rolloff of 4 would strongly attenuate anything placed at a distance, so a local channel that
  // took it up would show in the level below.
  w.set3DSettings(1.0, 1.0, 4.0);
  const SoundWrapper::ChannelState s = w.channel_state(h);
  EXPECT_FALSE(s.spatialized);
  EXPECT_TRUE(s.relative);
  EXPECT_FLOAT_EQ(s.rolloff, 0.0f);
  expect_vec(s.position, vec3(0, 0, 0));
  render(w.device(), 4800);
  const auto out = render(w.device(), 24000);
  EXPECT_GT(rms(out, 0), 0.2);
  EXPECT_NEAR(rms(out, 0), rms(out, 1), 0.01);
  // A 3D channel there is still placed and attenuated.
  const std::size_t p = w.play(0, vec3(5000, 0, 400), vec3(0, 0, 0));
  EXPECT_TRUE(w.channel_state(p).spatialized);
  EXPECT_FALSE(w.channel_state(p).relative);
  EXPECT_FLOAT_EQ(w.channel_state(p).rolloff, 4.0f);
  for (const Call& c : log) EXPECT_NE(c.param, AL_SOURCE_SPATIALIZE_SOFT);
}

TEST(WrapperFiles, WavFlacAndMp3WrittenHereDecodeAndPlay) {
  TempDir dir;
  struct Format {
    const char* name;
    int format;
  } formats[] = {{"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                 {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                 {"a.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III}};
  std::vector<std::string> files;
  for (const Format& f : formats) {
    ASSERT_TRUE(write_tone(dir.file(f.name), 1000, 0.5, f.format, 44100)) << f.name;
    files.push_back(dir.file(f.name));
  }
  SoundWrapper w(files, loopback_device());
  ASSERT_EQ(w.template_count(), 3u);
  // Ids follow the order of the file list. Each channel is closed at the end of its turn, so only
  // one tone is measured at a time.
  for (std::size_t id = 0; id < files.size(); ++id) {
    const std::size_t h = w.playLocal(id);
    render(w.device(), 4800);
    const auto out = render(w.device(), 9600);
    EXPECT_GT(rms(out, 0), 0.1) << files[id];
    // The files are written at 44100 Hz; a decoder or mixer that took them for another rate would
    // move the tone out of this 10 Hz band.
    EXPECT_NEAR(frequency(out, 0), 1000.0, 10.0) << files[id];
    w.closeChannel(h);
  }
}

TEST(WrapperFiles, UnusableFilesAndDevicesNameTheFailingCall) {
  TempDir dir;
  ASSERT_TRUE(write_wav(dir.file("ok.wav"), 440, 0.1));
  write_text(dir.file("garbage.wav"), "RIFF\x10\0\0\0WAVEjunkjunkjunk");
  write_text(dir.file("empty.wav"), "");
  // Two cases put a good file ahead of the bad one, so the start fails after some work has been
  // done. The last one has a usable file but an opener that returns no device.
  struct Case {
    std::vector<std::string> files;
    SoundWrapper::Device device;
    const char* where;
  } cases[] = {
      {{dir.file("ok.wav"), dir.file("missing.wav")}, loopback_device(), "sf_open"},
      {{dir.file("ok.wav"), dir.file("garbage.wav")}, loopback_device(), "sf_open"},
      {{dir.file("empty.wav")}, loopback_device(), "sf_open"},
      {{dir.path().string()}, loopback_device(), "sf_open"},
      {{dir.file("ok.wav")},
       SoundWrapper::Device{[] { return nullptr; }, {}, nullptr},
       "alcOpenDevice"},
  };
  for (Case& c : cases) {
    try {
      SoundWrapper w(c.files, c.device);
      ADD_FAILURE() << "accepted " << c.files.back();
    } catch (const SoundWrapper::Exception& e) {
      EXPECT_EQ(e.where, c.where) << c.files.back();
      EXPECT_FALSE(e.description.empty());
    }
  }
  // Nothing of a failed start stays current.
  EXPECT_EQ(alcGetCurrentContext(), nullptr);
}

}  // namespace
