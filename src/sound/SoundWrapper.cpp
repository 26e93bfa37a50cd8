/*
 * Decodes a list of sound files into OpenAL buffers and plays them on sources taken from a fixed
 * pool. A sound id is the file's index in that list; a started sound is known to callers by a
 * handle, which maps to its source while side tables keep its place and kind. Settings are stored
 * in game terms and converted on the way to the library, so a change can be re-applied to running
 * channels. Starting a channel takes a source, sets it up completely and only then plays it.
 * Sources of finished sounds return to the pool when update() runs, when a start finds the pool
 * empty, or when their sound is released.
 */
#include "sound/SoundWrapper.h"

#include <sndfile.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <type_traits>

#include "sound/SoundLibrary.h"

// init copies the device's attribute list straight into a vector of ALCint, which works only while
// both element types are the same.
static_assert(std::is_same_v<ALCint, int>, "context attributes are handed over as int");

namespace {

// A sound file longer than this (in frames) is refused rather than decoded
// into unbounded memory; about six minutes at 44.1 kHz.
constexpr sf_count_t kMaxFrames = sf_count_t(1) << 24;
// The fixed pool of sources the context asks for; the device may grant
// fewer. A sped-up demo or a burst of sound events can want more at once:
// a start that then finds none free, even after the ended channels are
// reaped, fails, and its event is tried again with the next state.
constexpr ALCint kWantedMonoSources = 255;
constexpr ALCint kWantedStereoSources = 1;

// Handed to start_channel as an int. Only kPlay3D reads the position and velocity pointers; the
// other two modes may pass null.
enum PlayMode { kPlay3D, kPlayLocal, kPlayLocked };

// v when all its components are finite, else fallback.
vec3 finite_or(const vec3& v, const vec3& fallback) {
  return finite(v) ? v : fallback;
}

// The test is written as "not greater than 0" so that NaN also ends up as 0. The upper cap keeps
// the narrowing in range: 1e300 becomes FLT_MAX. OpenAL refuses negative gains and distances, so
// values go through here before they are handed over.
float non_negative_float(double d) {
  if (!(d > 0)) return 0.0f;
  if (d > FLT_MAX) return FLT_MAX;
  return static_cast<float>(d);
}

std::string al_text(ALenum e) {
  const ALchar* s = alGetString(e);
  return s ? s : "OpenAL error " + std::to_string(e);
}

// A null f asks libsndfile for the error of the last failed open, when there is no handle to ask.
std::string sf_text(SNDFILE* f, const std::string& path) {
  const char* s = sf_strerror(f);
  return std::string(s ? s : "unreadable sound file") + " (" + path + ")";
}

// Reads the whole file as 16-bit mono: the library spatialises mono
// buffers only, so several channels are mixed down to one.
void decode_file(const std::string& path, std::vector<std::int16_t>& pcm, int& rate) {
  // libsndfile wants the format field to be zero when opening for reading, hence the braces.
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) throw SoundWrapper::Exception(sf_error(nullptr), "sf_open", sf_text(nullptr, path));
  // Closes the file on each way out of the function, including the throws below.
  struct Closer {
    SNDFILE* f;
    ~Closer() { sf_close(f); }
  } closer{f};
  // Checked before the counts are used: the channel count sizes the chunk and divides the mix. At
  // the limit of 64 channels a chunk holds 4096 * 64 = 262144 floats.
  if (info.channels < 1 || info.channels > 64 || info.samplerate < 1)
    throw SoundWrapper::Exception(SF_ERR_MALFORMED_FILE, "sf_open",
                                  "unsupported channel count or sample rate (" + path + ")");
  rate = info.samplerate;
  const int ch = info.channels;
  std::vector<float> chunk(std::size_t(4096) * ch);
  pcm.clear();
  for (;;) {
    const sf_count_t got = sf_readf_float(f, chunk.data(), 4096);
    if (got < 0) throw SoundWrapper::Exception(sf_error(f), "sf_readf_float", sf_text(f, path));
    if (got == 0) break;
    // Tested before the chunk is appended, so pcm never grows past 2^24 samples. That is 32 MiB of
    // 16-bit data, which still fits the ALsizei byte count given to alBufferData.
    if (sf_count_t(pcm.size()) + got > kMaxFrames)
      throw SoundWrapper::Exception(SF_ERR_MALFORMED_FILE, "sf_readf_float",
                                    "sound file too long (" + path + ")");
    for (sf_count_t i = 0; i < got; ++i) {
      double sum = 0;
      for (int c = 0; c < ch; ++c) sum += chunk[std::size_t(i) * ch + c];
      // The average, not the sum, so that loud channels do not clip together: 0.5 and 1.0 give
      // 0.75, stored as 24575.
      double s = sum / ch;
      // Clamping comes before lround, because float files may hold samples outside -1 to 1 and the
      // cast to 16 bits needs a value that fits. The result lies between -32767 and 32767.
      if (!(s >= -1.0)) s = -1.0;  // also NaN
      if (s > 1.0) s = 1.0;
      pcm.push_back(static_cast<std::int16_t>(std::lround(s * 32767.0)));
    }
  }
  // A read of 0 frames ends the loop both at the end of the file and on an error; this tells the
  // two apart, so a damaged file is not taken as a short one.
  if (sf_error(f) != SF_ERR_NO_ERROR)
    throw SoundWrapper::Exception(sf_error(f), "sf_readf_float", sf_text(f, path));
}

}  // namespace

// The base class is initialised first, so the message is built from both strings before they are
// moved into the members.
SoundWrapper::Exception::Exception(int code_, std::string where_, std::string description_)
    : std::runtime_error("Sound error: " + where_ + ": " + description_),
      code(code_),
      where(std::move(where_)),
      description(std::move(description_)) {}

SoundWrapper::Calls SoundWrapper::Calls::library() {
  Calls c;
  c.isExtensionPresent = alIsExtensionPresent;
  c.sourcei = alSourcei;
  c.sourcef = alSourcef;
  c.source3f = alSource3f;
  c.listener3f = alListener3f;
  c.listenerfv = alListenerfv;
  c.dopplerFactor = alDopplerFactor;
  // Extension functions have to be looked up at run time. When the lookup gives null the
  // std::function stays empty, and init then leaves deferred updates off.
  if (auto f = reinterpret_cast<LPALDEFERUPDATESSOFT>(alGetProcAddress("alDeferUpdatesSOFT")))
    c.deferUpdates = f;
  if (auto f = reinterpret_cast<LPALPROCESSUPDATESSOFT>(alGetProcAddress("alProcessUpdatesSOFT")))
    c.processUpdates = f;
  return c;
}

SoundWrapper::Device SoundWrapper::Device::system_default() {
  // A null calls pointer makes init use Calls::library().
  return Device{[] { return device_handle(alcOpenDevice(nullptr)); }, {}, nullptr};
}

namespace {
ALCcontext* al_context(SoundWrapper::ContextHandle* c) {
  return reinterpret_cast<ALCcontext*>(c);
}
}  // namespace

SoundWrapper::SoundWrapper(const std::vector<std::string>& files, Device device) {
  // If init throws, the destructor does not run for this object; init therefore releases what it
  // had acquired before passing the exception on.
  init(files, device);
}

SoundWrapper::~SoundWrapper() {
  release_all();
}

// Copes with a half-finished init and with a second call, as handles are nulled once freed. The
// order matters: sources go before buffers, since a buffer still attached to a source cannot be
// deleted, and the context goes before the device that owns it.
void SoundWrapper::release_all() {
  if (m_context) {
    make_current();
    for (auto& [handle, source] : m_channels)
      if (source) alDeleteSources(1, &source);
    m_channels.clear();
    if (!m_buffers.empty()) alDeleteBuffers(ALsizei(m_buffers.size()), m_buffers.data());
    m_buffers.clear();
    alGetError();
    // A context should not be destroyed while it is current.
    if (alcGetCurrentContext() == al_context(m_context)) alcMakeContextCurrent(nullptr);
    alcDestroyContext(al_context(m_context));
    m_context = nullptr;
  }
  if (m_device) alcCloseDevice(al_device(m_device));
  m_device = nullptr;
}

// OpenAL calls act on whichever context is current, so public methods come through here before
// touching sources or buffers. The comparison saves a switch when the context is already the right
// one.
void SoundWrapper::make_current() {
  if (m_context && alcGetCurrentContext() != al_context(m_context))
    alcMakeContextCurrent(al_context(m_context));
}

// alGetError returns the recorded error and clears it. An old error left standing would be blamed
// on the call checked here, which is why callers clear it beforehand.
void SoundWrapper::check_al(const char* where) {
  const ALenum e = alGetError();
  if (e != AL_NO_ERROR) throw Exception(e, where, al_text(e));
}

void SoundWrapper::init(const std::vector<std::string>& files, Device& device) {
  m_calls = device.calls ? device.calls : std::make_shared<const Calls>(Calls::library());
  try {
    m_device = device.open ? device.open() : nullptr;
    if (!m_device) throw Exception(ALC_INVALID_DEVICE, "alcOpenDevice", "no audio device");
    ALCdevice* const dev = al_device(m_device);
    // Attributes are key and value pairs ended by a 0. The device's own list must come without
    // that 0, or the source counts appended behind it would be ignored.
    std::vector<ALCint> attrs = device.attributes;
    attrs.insert(attrs.end(), {ALC_MONO_SOURCES, kWantedMonoSources, ALC_STEREO_SOURCES,
                               kWantedStereoSources, 0});
    alcGetError(dev);
    ALCcontext* const context = alcCreateContext(dev, attrs.data());
    if (!context) {
      const ALCenum e = alcGetError(dev);
      const ALCchar* s = alcGetString(dev, e);
      throw Exception(e, "alcCreateContext", s ? s : "context not created");
    }
    // Stored at once, so that release_all destroys the context if a later step throws.
    m_context = reinterpret_cast<ContextHandle*>(context);
    if (!alcMakeContextCurrent(context)) {
      const ALCenum e = alcGetError(dev);
      const ALCchar* s = alcGetString(dev, e);
      throw Exception(e, "alcMakeContextCurrent", s ? s : "context not made current");
    }
    // The device may grant other numbers than were asked for. The counts start at 0, so a query
    // that fails adds nothing to the limit.
    ALCint mono = 0, stereo = 0;
    alcGetIntegerv(dev, ALC_MONO_SOURCES, 1, &mono);
    alcGetIntegerv(dev, ALC_STEREO_SOURCES, 1, &stereo);
    alcGetError(dev);
    m_sourceLimit = mono + stereo;
    alGetError();
    // Extension queries need a current context, so they come after alcMakeContextCurrent. Deferral
    // needs the extension and both of its functions.
    m_haveSpatialize = m_calls->isExtensionPresent("AL_SOFT_source_spatialize") == AL_TRUE;
    m_haveDeferred = m_calls->isExtensionPresent("AL_SOFT_deferred_updates") == AL_TRUE &&
                     m_calls->deferUpdates && m_calls->processUpdates;
    // The gain is min / (min + rolloff * (distance - min)), with the distance first clamped to the
    // range min to max. With min 1 and rolloff 1, a source at distance 4 is heard at a quarter of
    // its gain.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    check_al("alDistanceModel");
    applyGlobalSettings();
    applyListenerAttributes();

    std::vector<std::int16_t> pcm;
    // Buffers are appended in list order, which is what makes the index the sound id. One file
    // that cannot be loaded makes the whole construction fail.
    for (const std::string& path : files) {
      int rate = 0;
      decode_file(path, pcm, rate);
      ALuint buffer = 0;
      alGetError();
      alGenBuffers(1, &buffer);
      check_al("alGenBuffers");
      // Recorded before the upload is checked, so that a failed upload still has its buffer freed
      // by release_all.
      m_buffers.push_back(buffer);
      alBufferData(buffer, AL_FORMAT_MONO16, pcm.data(), ALsizei(pcm.size() * sizeof(std::int16_t)),
                   rate);
      check_al("alBufferData");
    }
  } catch (...) {
    release_all();
    throw;
  }
}

// set3DSettings accepts zero and negative factors; they count as 1 here, which keeps the divisions
// by this value valid.
double SoundWrapper::factor() const {
  return m_distanceFactor > 0 ? m_distanceFactor : 1.0;
}

float SoundWrapper::scaleDistance(double d) const {
  return static_cast<float>(d / factor());
}

bool SoundWrapper::to_library(const vec3& game, vec3& out) const {
  // x and z change sign together, a half turn about the y axis, so left and right are not swapped.
  // With a distance factor of 2, the game point (2, 4, 6) becomes (-1, 2, -3). If the result is
  // not finite, out is left alone and false tells the caller to keep what the library has.
  const double f = factor();
  const vec3 r(-static_cast<float>(game[0] / f), static_cast<float>(game[1] / f),
               -static_cast<float>(game[2] / f));
  if (!finite(r)) return false;
  out = r;
  return true;
}

// ---------------------------------------------------------------------------
// Settings. None of these throws: an error the library raises is cleared.

void SoundWrapper::applyGlobalSettings() {
  // A quarter of the setting reaches the library: 2.0 is handed over as 0.5. Zero or a negative
  // value turns the Doppler shift off.
  m_calls->dopplerFactor(non_negative_float(m_dopplerFactor * 0.25));
  alGetError();
}

void SoundWrapper::applyLevelSettings(unsigned source, bool rolloff) {
  // The two distances are divided by the same factor as positions, so changing the factor does not
  // alter the ratio between them. The rolloff is a plain ratio and is not divided.
  m_calls->sourcef(source, AL_GAIN, non_negative_float(m_volume));
  m_calls->sourcef(source, AL_REFERENCE_DISTANCE, non_negative_float(m_minDistance / factor()));
  m_calls->sourcef(source, AL_MAX_DISTANCE, non_negative_float(m_maxDistance / factor()));
  if (rolloff) m_calls->sourcef(source, AL_ROLLOFF_FACTOR, non_negative_float(m_rolloffFactor));
  alGetError();
}

void SoundWrapper::applySoundSettings(unsigned source) {
  // The state of a placed sound. start_channel narrows it afterwards for the other modes, while
  // the source is not yet playing.
  if (m_haveSpatialize) m_calls->sourcei(source, AL_SOURCE_SPATIALIZE_SOFT, AL_TRUE);
  m_calls->sourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
  applyLevelSettings(source, true);
}

void SoundWrapper::begin_deferred() {
  make_current();
  // The depth lets batches nest: two begins and two ends count 1, 2, 1, 0, and only the first
  // begin and the last end reach the library. A begin without its end would hold changes back from
  // the mixer.
  if (m_deferDepth++ == 0 && m_haveDeferred) m_calls->deferUpdates();
}

void SoundWrapper::end_deferred() {
  if (--m_deferDepth == 0 && m_haveDeferred) m_calls->processUpdates();
  alGetError();
}

void SoundWrapper::setSoundAttributes(unsigned source, const vec3& pos, const vec3& vel) {
  vec3 p, v;
  // Position and velocity are judged separately: one that cannot be converted keeps its previous
  // value on the source while the other is still updated.
  if (to_library(pos, p)) m_calls->source3f(source, AL_POSITION, p[0], p[1], p[2]);
  if (to_library(vel, v)) m_calls->source3f(source, AL_VELOCITY, v[0], v[1], v[2]);
  alGetError();
}

void SoundWrapper::setListenerLockedAttributes(unsigned source) {
  if (m_haveSpatialize) m_calls->sourcei(source, AL_SOURCE_SPATIALIZE_SOFT, AL_TRUE);
  // On the listener the direction to the source is null, so neither the
  // source's nor the listener's velocity shifts the pitch.
  m_calls->sourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
  // A relative position is an offset from the listener, so zero stays on the listener wherever it
  // moves and needs no update per frame.
  m_calls->source3f(source, AL_POSITION, 0, 0, 0);
  m_calls->source3f(source, AL_VELOCITY, 0, 0, 0);
  alGetError();
}

void SoundWrapper::setUnspatialized(unsigned source) {
  if (m_haveSpatialize) {
    m_calls->sourcei(source, AL_SOURCE_SPATIALIZE_SOFT, AL_FALSE);
  } else {
    // Without the extension: centred on the listener, without attenuation.
    m_calls->sourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    m_calls->source3f(source, AL_POSITION, 0, 0, 0);
    m_calls->source3f(source, AL_VELOCITY, 0, 0, 0);
    // Rolloff 0 makes the distance formula give 1. It has to survive later changes of settings, so
    // applyLevelSettings is told to skip the rolloff for such channels.
    m_calls->sourcef(source, AL_ROLLOFF_FACTOR, 0);
  }
  alGetError();
}

void SoundWrapper::applyListenerAttributes() {
  vec3 p, v;
  if (to_library(m_listenerPos, p)) m_calls->listener3f(AL_POSITION, p[0], p[1], p[2]);
  if (to_library(m_listenerVel, v)) m_calls->listener3f(AL_VELOCITY, v[0], v[1], v[2]);
  // The first three values are the view direction, the last three the up direction. They get the
  // same half turn as positions, but no division, being directions: forward (0, 0, 1) is handed
  // over as looking along -z.
  const ALfloat orientation[6] = {-m_listenerForward[0], m_listenerForward[1],
                                  -m_listenerForward[2], -m_listenerUp[0],
                                  m_listenerUp[1],       -m_listenerUp[2]};
  m_calls->listenerfv(AL_ORIENTATION, orientation);
  alGetError();
}

// A channel keeps the positioning its play gave it: setting it afresh would
// pass through the placed state, which the mixer could pick up. Without the
// spatialisation extension an unspatialised channel keeps rolloff 0.
void SoundWrapper::applyChannelSoundSettings(std::size_t handle, unsigned source) {
  const bool local = m_unspatialized.count(handle) != 0;
  applyLevelSettings(source, !local || m_haveSpatialize);
  if (local || m_listenerLocked.count(handle)) return;
  // The stored values are in game units and are converted again here, because the distance factor
  // may have changed since they were set.
  auto p = m_positions.find(handle);
  auto v = m_velocities.find(handle);
  if (p != m_positions.end() && v != m_velocities.end())
    setSoundAttributes(source, p->second, v->second);
}

void SoundWrapper::set3DSettings(double doppler, double distanceFactor, double rolloff) {
  const DeferredUpdate batch(*this);
  // An argument that is not finite leaves its setting as it was. All three are stored before
  // anything is applied, since the listener and the channels are converted with the new distance
  // factor.
  if (std::isfinite(doppler)) m_dopplerFactor = doppler;
  if (std::isfinite(distanceFactor)) m_distanceFactor = distanceFactor;
  if (std::isfinite(rolloff)) m_rolloffFactor = rolloff;
  applyGlobalSettings();
  applyListenerAttributes();
  for (auto& [handle, source] : m_channels)
    if (source) applyChannelSoundSettings(handle, source);
}

void SoundWrapper::setMinMaxDistance(double min, double max) {
  const DeferredUpdate batch(*this);
  // Stored as given; negative values become 0 only when they are handed to the library.
  if (std::isfinite(min)) m_minDistance = min;
  if (std::isfinite(max)) m_maxDistance = max;
  for (auto& [handle, source] : m_channels)
    if (source) applyChannelSoundSettings(handle, source);
}

void SoundWrapper::setMasterVolume(double volume) {
  const DeferredUpdate batch(*this);
  if (std::isfinite(volume)) m_volume = volume;
  // The master volume is the gain of each source, not of the listener. Channels started later pick
  // it up from m_volume in applyLevelSettings.
  for (auto& [handle, source] : m_channels)
    if (source) m_calls->sourcef(source, AL_GAIN, non_negative_float(m_volume));
  alGetError();
}

void SoundWrapper::setListenerAttributes(const vec3& pos, const vec3& vel, const vec3& forward,
                                         const vec3& up) {
  make_current();
  // A component that is not finite makes the whole vector fall back to the last good one.
  m_listenerPos = finite_or(pos, m_listenerPos);
  m_listenerVel = finite_or(vel, m_listenerVel);
  m_listenerForward = finite_or(forward, m_listenerForward);
  m_listenerUp = finite_or(up, m_listenerUp);
  applyListenerAttributes();
}

// ---------------------------------------------------------------------------
// Channels

unsigned SoundWrapper::new_source() {
  ALuint source = 0;
  // Drops older errors, so that the check below sees only the outcome of alGenSources.
  alGetError();
  alGenSources(1, &source);
  ALenum e = alGetError();
  // Out of sources: the ones of ended channels are taken back and the call
  // made once more. A reap that found none is not repeated before the next
  // frame's, so a burst of failing starts stays cheap.
  if (e != AL_NO_ERROR && !m_reapedDry) {
    // This may erase channels, so a caller must not hold an iterator into m_channels across
    // new_source().
    update();
    alGenSources(1, &source);
    e = alGetError();
    // Once set, further starts fail after a single attempt until update() runs or a source is
    // deleted.
    m_reapedDry = e != AL_NO_ERROR;
  }
  if (e != AL_NO_ERROR) throw Exception(e, "alGenSources", al_text(e));
  m_reapedDry = false;
  return source;
}

std::size_t SoundWrapper::start_channel(const char* name, std::size_t id, int mode, const vec3* pos,
                                        const vec3* vel) {
  // The id must already be in range; play, playLocal and playListenerLocked check that.
  // releaseSound leaves a 0 in the slot of a sound it has freed.
  if (m_buffers[id] == 0)
    throw Exception(-2, name,
                    std::string("SoundWrapper::") + name +
                        " called with a released sound: " + std::to_string(id) + "\n");
  make_current();
  // The number is used up even if the start fails, so a stale handle does not come to mean a newer
  // channel.
  const std::size_t handle = m_nextHandle++;
  const ALuint source = new_source();
  try {
    // Attaching the buffer is checked, as a source without one would have nothing to play. Errors
    // from the settings that follow are only cleared: a sound with a wrong setting is still
    // played.
    m_calls->sourcei(source, AL_BUFFER, ALint(m_buffers[id]));
    check_al("alSourcei");
    m_calls->sourcei(source, AL_LOOPING, AL_FALSE);
    applySoundSettings(source);
    vec3 stored_pos{0, 0, 0}, stored_vel{0, 0, 0};
    if (mode == kPlay3D) {
      // A value that is not finite falls back to the origin and rest.
      stored_pos = finite_or(*pos, stored_pos);
      stored_vel = finite_or(*vel, stored_vel);
      setSoundAttributes(source, stored_pos, stored_vel);
    } else if (mode == kPlayLocal) {
      setUnspatialized(source);
    } else {
      setListenerLockedAttributes(source);
    }
    alGetError();
    alSourcePlay(source);
    check_al("alSourcePlay");
    // Entered only after the library accepted the play, so a refused start leaves no handle
    // behind.
    m_channels[handle] = source;
    if (mode == kPlay3D) {
      m_positions[handle] = stored_pos;
      m_velocities[handle] = stored_vel;
    } else {
      m_positions.erase(handle);
      m_velocities.erase(handle);
      if (mode == kPlayLocal) m_unspatialized.insert(handle);
      if (mode == kPlayLocked) m_listenerLocked.insert(handle);
    }
  } catch (...) {
    // The source is handed back, or each failed start would shrink the pool by one.
    alDeleteSources(1, &source);
    alGetError();
    throw;
  }
  return handle;
}

std::size_t SoundWrapper::play(std::size_t id, const vec3& pos, const vec3& vel) {
  // An id out of range throws a plain runtime_error, a released sound throws Exception. Exception
  // derives from runtime_error, so a handler for the latter catches both.
  if (id >= m_buffers.size())
    throw std::runtime_error("SoundWrapper::play: invalid sound identifier.");
  return start_channel("play", id, kPlay3D, &pos, &vel);
}

std::size_t SoundWrapper::playLocal(std::size_t id) {
  if (id >= m_buffers.size())
    throw std::runtime_error("SoundWrapper::playLocal: invalid sound identifier.");
  return start_channel("playLocal", id, kPlayLocal, nullptr, nullptr);
}

std::size_t SoundWrapper::playListenerLocked(std::size_t id) {
  if (id >= m_buffers.size())
    throw std::runtime_error("SoundWrapper::playListenerLocked: invalid sound identifier.");
  return start_channel("playListenerLocked", id, kPlayLocked, nullptr, nullptr);
}

// Clears the side tables only. The entry in m_channels is removed by erase_channel, which calls
// this first while the handle can still be read.
void SoundWrapper::forget(std::size_t handle) {
  m_listenerLocked.erase(handle);
  m_unspatialized.erase(handle);
  m_positions.erase(handle);
  m_velocities.erase(handle);
}

bool SoundWrapper::ended(unsigned source) {
  if (source == 0) return true;
  // Only AL_STOPPED counts as finished; a source that is paused or has not started yet is kept.
  ALint state = AL_PLAYING;
  alGetError();
  alGetSourcei(source, AL_SOURCE_STATE, &state);
  // A source the library no longer knows is as good as finished.
  return alGetError() != AL_NO_ERROR || state == AL_STOPPED;
}

std::map<std::size_t, unsigned>::iterator SoundWrapper::erase_channel(
    std::map<std::size_t, unsigned>::iterator it) {
  forget(it->first);
  if (it->second) {
    alDeleteSources(1, &it->second);
    // A source has just become free, so new_source may try a reap again.
    m_reapedDry = false;
  }
  alGetError();
  // Returns the following entry, which lets update() erase while it walks the map.
  return m_channels.erase(it);
}

void SoundWrapper::update() {
  make_current();
  m_reapedDry = false;
  // Once reaped, a handle is unknown: isPlaying answers false for it, while setAttributes and
  // closeChannel throw.
  for (auto it = m_channels.begin(); it != m_channels.end();)
    it = ended(it->second) ? erase_channel(it) : std::next(it);
}

void SoundWrapper::releaseSound(std::size_t id) {
  if (id >= m_buffers.size())
    throw std::runtime_error("SoundWrapper::releaseSound: invalid sound identifier.");
  ALuint buffer = m_buffers[id];
  // Releasing a sound twice does nothing the second time.
  if (buffer == 0) return;
  make_current();
  // The library refuses to free a buffer any source holds: channels of the
  // sound that have ended are reaped first, one still playing refuses.
  std::vector<std::size_t> done;
  // Handles are collected first and erased afterwards. The walk over the map stays valid, and a
  // channel still playing makes the call throw before anything has been reaped.
  for (const auto& [handle, source] : m_channels) {
    if (!source) continue;
    ALint held = 0;
    alGetSourcei(source, AL_BUFFER, &held);
    alGetError();
    if (ALuint(held) != buffer) continue;
    if (!ended(source))
      throw Exception(AL_INVALID_OPERATION, "releaseSound",
                      "SoundWrapper::releaseSound called with a sound a channel still plays: " +
                          std::to_string(id) + "\n");
    done.push_back(handle);
  }
  for (std::size_t handle : done) erase_channel(m_channels.find(handle));
  alGetError();
  alDeleteBuffers(1, &buffer);
  check_al("alDeleteBuffers");
  // The slot is zeroed, not removed, so the ids of the other sounds do not shift. If the delete
  // failed, the throw above leaves the buffer in place.
  m_buffers[id] = 0;
}

bool SoundWrapper::isPlaying(std::size_t handle) {
  auto it = m_channels.find(handle);
  // An unknown handle is not an error here, so callers can ask about channels that update() has
  // already reaped.
  if (it == m_channels.end() || it->second == 0) return false;
  make_current();
  ALint state = AL_STOPPED;
  alGetError();
  alGetSourcei(it->second, AL_SOURCE_STATE, &state);
  // Not the exact opposite of ended(): a paused source is neither playing nor ended.
  return alGetError() == AL_NO_ERROR && state == AL_PLAYING;
}

void SoundWrapper::setAttributes(std::size_t handle, const vec3& pos, const vec3& vel) {
  auto it = m_channels.find(handle);
  if (it == m_channels.end())
    throw Exception(-2, "setAttributes",
                    "SoundWrapper::setAttributes called with unrecognized sound channel: " +
                        std::to_string(handle) + "\n");
  if (it->second == 0) return;
  make_current();
  // A channel locked to the listener ignores the position and velocity given and is set on the
  // listener again.
  if (m_listenerLocked.count(handle)) {
    setListenerLockedAttributes(it->second);
    return;
  }
  // Values that are not finite fall back to the channel's last stored ones, or to the origin and
  // rest if it has none yet.
  const vec3 p = finite_or(pos, m_positions.count(handle) ? m_positions[handle] : vec3{0, 0, 0});
  const vec3 v = finite_or(vel, m_velocities.count(handle) ? m_velocities[handle] : vec3{0, 0, 0});
  // An unspatialised channel keeps the place without hearing it.
  if (!m_unspatialized.count(handle)) setSoundAttributes(it->second, p, v);
  // Kept in game units, so that applyChannelSoundSettings can convert them again after a change of
  // the distance factor.
  m_positions[handle] = p;
  m_velocities[handle] = v;
}

void SoundWrapper::closeChannel(std::size_t handle) {
  auto it = m_channels.find(handle);
  if (it == m_channels.end())
    throw Exception(-2, "closeChannel",
                    "SoundWrapper::closeChannel called with unrecognized sound channel: " +
                        std::to_string(handle) + "\n");
  make_current();
  // Also cuts off a sound that is still playing, since deleting a source stops it.
  erase_channel(it);
}

SoundWrapper::ChannelState SoundWrapper::channel_state(std::size_t handle) {
  ChannelState s;
  auto it = m_channels.find(handle);
  // An unknown handle gives a default ChannelState, not an exception.
  if (it == m_channels.end() || it->second == 0) return s;
  make_current();
  const ALuint src = it->second;
  // Read back from the library, so in its coordinates: a sound placed at (2, 4, 6) with distance
  // factor 2 reads as (-1, 2, -3).
  alGetSource3f(src, AL_POSITION, &s.position[0], &s.position[1], &s.position[2]);
  alGetSource3f(src, AL_VELOCITY, &s.velocity[0], &s.velocity[1], &s.velocity[2]);
  alGetSourcef(src, AL_REFERENCE_DISTANCE, &s.reference_distance);
  alGetSourcef(src, AL_MAX_DISTANCE, &s.max_distance);
  alGetSourcef(src, AL_ROLLOFF_FACTOR, &s.rolloff);
  alGetSourcef(src, AL_GAIN, &s.gain);
  ALint rel = 0, spat = AL_TRUE;
  alGetSourcei(src, AL_SOURCE_RELATIVE, &rel);
  // Without the extension the property cannot be queried, so the answer comes from the wrapper's
  // own table.
  if (m_haveSpatialize)
    alGetSourcei(src, AL_SOURCE_SPATIALIZE_SOFT, &spat);
  else
    spat = m_unspatialized.count(handle) ? AL_FALSE : AL_TRUE;
  alGetError();
  s.relative = rel == AL_TRUE;
  s.spatialized = spat == AL_TRUE;
  return s;
}

SoundWrapper::ListenerState SoundWrapper::listener_state() {
  ListenerState l;
  make_current();
  alGetListener3f(AL_POSITION, &l.position[0], &l.position[1], &l.position[2]);
  alGetListener3f(AL_VELOCITY, &l.velocity[0], &l.velocity[1], &l.velocity[2]);
  // Zeroed, so that a failed query gives null directions and not stray values.
  ALfloat o[6] = {};
  alGetListenerfv(AL_ORIENTATION, o);
  alGetError();
  l.forward = vec3(o[0], o[1], o[2]);
  l.up = vec3(o[3], o[4], o[5]);
  return l;
}

namespace {
std::string vectorToString(const vec3& v) {
  std::ostringstream os;
  os << "(" << v[0] << "," << v[1] << "," << v[2] << ")";
  return os.str();
}
}  // namespace

std::string SoundWrapper::debuginfo() {
  make_current();
  std::ostringstream os;
  const ALchar* version = alGetString(AL_VERSION);
  const ALchar* renderer = alGetString(AL_RENDERER);
  os << "OpenAL " << (version ? version : "?") << " (" << (renderer ? renderer : "?") << ")\n";
  // These are the stored settings, before the quarter taken in applyGlobalSettings; the listener
  // and channel lines below show what the library holds.
  os << "doppler " << m_dopplerFactor << " distance " << m_distanceFactor << " rolloff "
     << m_rolloffFactor << " sources " << m_sourceLimit << "\n";
  const ListenerState l = listener_state();
  os << "listener " << vectorToString(l.position) << " " << vectorToString(l.velocity) << " "
     << vectorToString(l.forward) << " " << vectorToString(l.up) << "\n";
  // The calls inside only read the channel table and do not reap, so the walk stays valid and
  // ended channels are listed too.
  for (const auto& [handle, source] : m_channels) {
    const ChannelState s = channel_state(handle);
    os << handle << ": gain " << s.gain << " playing " << isPlaying(handle) << " spatialized "
       << s.spatialized << " relative " << s.relative << " " << vectorToString(s.position) << " "
       << vectorToString(s.velocity) << " min " << s.reference_distance << " max " << s.max_distance
       << " rolloff " << s.rolloff << " locked " << m_listenerLocked.count(handle) << "\n";
    (void)source;
  }
  alGetError();
  return os.str();
}
