// Shared by the sound tests: a loopback device on which time advances only
// when the test renders, sound files written at test time, measures of
// rendered audio, and a record of the library calls the wrapper makes.
#pragma once

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sound/SoundLibrary.h"
#include "sound/SoundWrapper.h"

namespace soundtest {

// The tests play on loopback devices; the library opens no other output.
inline const bool kNullDriver = [] { return setenv("ALSOFT_DRIVERS", "null", 1) == 0; }();

constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

inline SoundWrapper::Device loopback_device() {
  return SoundWrapper::Device{[] { return device_handle(alcLoopbackOpenDeviceSOFT(nullptr)); },
                              {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                               ALC_FLOAT_SOFT, ALC_FREQUENCY, kRate, ALC_HRTF_SOFT, ALC_FALSE},
                              nullptr};
}

// Interleaved stereo floats, left first.
inline std::vector<float> render(SoundWrapper::DeviceHandle* device, int frames) {
  std::vector<float> out(std::size_t(frames) * 2);
  alcRenderSamplesSOFT(al_device(device), out.data(), frames);
  return out;
}

inline double rms(const std::vector<float>& s, int channel) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = std::size_t(channel); i < s.size(); i += 2, ++n) sum += double(s[i]) * s[i];
  return n ? std::sqrt(sum / n) : 0.0;
}

// Frequency from the rising zero crossings of one channel, each placed by
// linear interpolation between the samples around it.
inline double frequency(const std::vector<float>& s, int channel) {
  double first = -1, last = -1;
  int count = 0;
  const std::size_t frames = s.size() / 2;
  for (std::size_t i = 1; i < frames; ++i) {
    const float a = s[(i - 1) * 2 + channel], b = s[i * 2 + channel];
    if (a < 0 && b >= 0) {
      const double t = double(i - 1) + double(a) / double(a - b);
      if (first < 0) first = t;
      last = t;
      ++count;
    }
  }
  if (count < 2) return 0;
  return (count - 1) * kRate / (last - first);
}

// A mono sine of `hz` lasting `seconds`, written in the given libsndfile
// format. Returns false when the format cannot be written here.
inline bool write_tone(const std::string& path, double hz, double seconds, int format,
                       int rate = kRate, double amplitude = 0.5) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = format;
  if (!sf_format_check(&info)) return false;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  const int n = int(seconds * rate);
  std::vector<float> pcm(n);
  for (int i = 0; i < n; ++i) pcm[i] = float(amplitude * std::sin(2 * kPi * hz * i / rate));
  const bool ok = sf_writef_float(f, pcm.data(), n) == n;
  sf_close(f);
  return ok;
}

inline bool write_wav(const std::string& path, double hz, double seconds) {
  return write_tone(path, hz, seconds, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

// A fresh directory under the system's temporary directory, removed again.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kxsound-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  const std::filesystem::path& path() const { return m_path; }
  std::string file(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// One library call that changes what is heard.
struct Call {
  std::string fn;
  ALuint source = 0;
  ALenum param = 0;
  float value = 0;
};

// The library's own calls, each recorded before it is made; `spatialize`
// false reports the spatialisation extension absent.
inline std::shared_ptr<const SoundWrapper::Calls> recording(std::vector<Call>& log,
                                                            bool spatialize = true) {
  auto c = std::make_shared<SoundWrapper::Calls>(SoundWrapper::Calls::library());
  const SoundWrapper::Calls real = *c;
  c->isExtensionPresent = [=](const ALchar* name) -> ALboolean {
    if (!spatialize && std::string(name) == "AL_SOFT_source_spatialize") return AL_FALSE;
    return real.isExtensionPresent(name);
  };
  c->sourcei = [&log, real](ALuint s, ALenum p, ALint v) {
    log.push_back({"sourcei", s, p, float(v)});
    real.sourcei(s, p, v);
  };
  c->sourcef = [&log, real](ALuint s, ALenum p, ALfloat v) {
    log.push_back({"sourcef", s, p, v});
    real.sourcef(s, p, v);
  };
  c->source3f = [&log, real](ALuint s, ALenum p, ALfloat x, ALfloat y, ALfloat z) {
    log.push_back({"source3f", s, p, x});
    real.source3f(s, p, x, y, z);
  };
  c->deferUpdates = [&log, real] {
    log.push_back({"defer"});
    if (real.deferUpdates) real.deferUpdates();
  };
  c->processUpdates = [&log, real] {
    log.push_back({"process"});
    if (real.processUpdates) real.processUpdates();
  };
  return c;
}

}  // namespace soundtest
