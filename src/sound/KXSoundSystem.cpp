#include "sound/KXSoundSystem.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "foundation/shorttrig.h"
#include "world/xml.h"

namespace kx {

namespace {

// Longer lines are cut here: no file name is that long, and a list without
// line ends cannot make the reader hold the whole file.
constexpr std::size_t kMaxLineLength = 4096;

// One line ending at LF, CR or CR LF; at the end of the input an empty line.
void safeGetline(std::istream& in, std::string& line) {
  line.clear();
  std::streambuf* sb = in.rdbuf();
  if (!sb) return;
  for (;;) {
    const int c = sb->sbumpc();
    if (c == std::char_traits<char>::eof()) return;
    if (c == '\n') return;
    if (c == '\r') {
      if (sb->sgetc() == '\n') sb->sbumpc();
      return;
    }
    if (line.size() < kMaxLineLength) line.push_back(static_cast<char>(c));
  }
}

bool owner_is_player(const GameState& gs, std::int32_t owner) {
  return owner >= 0 && owner < KXSoundSystem::kSlots &&
         gs.entities[owner].type() == EntityType::player;
}

void print(Console& console, const std::string& line) {
  console.constream() << line << std::flush;
}

std::string error_line(const char* from, const SoundWrapper::Exception& e) {
  return std::string("Sound error in call from ") + from + " to function " + e.where + ": " +
         e.description;
}

}  // namespace

std::vector<std::string> KXSoundSystem::read_sound_list(std::istream& in) {
  std::vector<std::string> paths;
  std::string line;
  for (SoundType i = 0; i < S_MAX; ++i) {
    safeGetline(in, line);
    strip_comments(line, "//", "\n");
    paths.push_back("sounds/" + line);
  }
  return paths;
}

KXSoundSystem::KXSoundSystem(Console& console, SoundWrapper::Device device)
    : m_hook([this](const std::string&, const std::string&, std::string&) {
        if (m_registered) m_settingsChanged = true;
      }) {
  try {
    std::ifstream list("sounds/sounds.ini", std::ios::binary);
    if (!list) throw std::runtime_error("sounds.ini not found");
    const std::vector<std::string> paths = read_sound_list(list);
    m_wrapper = std::make_unique<SoundWrapper>(paths, std::move(device));
    register_variables(console);
    m_registered = true;
    m_wrapper->setListenerAttributes(vec3(0, 0, 0), vec3(0, 0, 0), vec3(0, 0, 1), vec3(0, 1, 0));
    register_commands(console);
    print(console, "Sound initialization successful.");
    m_enabled = true;
  } catch (const SoundWrapper::Exception& e) {
    m_wrapper.reset();
    print(console,
          "Sound initialization failed: function " + e.where + " returned error " + e.description);
    print(console, "Sound disabled.");
  } catch (const std::runtime_error& e) {
    m_wrapper.reset();
    print(console, std::string("Sound initialization failed:  ") + e.what());
    print(console, "Sound disabled.");
  }
}

KXSoundSystem::~KXSoundSystem() = default;

void KXSoundSystem::register_variables(Console& console) {
  Parameters& v = console.vars;
  v.init("s_chatbeeps", true, nullptr);
  v.init("s_distancefactor", 200.0, &m_triggerLower);
  v.init("s_dopplerfactor", 1.0, &m_triggerLower);
  v.init("s_hitbeeps", true, nullptr);
  v.init("s_localcentered3d", true, nullptr);
  v.init("s_maxdistance", 1e9, &m_triggerLower);
  v.init("s_mindistance", 200.0, &m_triggerLower);
  v.init("s_rollofffactor", 0.25, &m_triggerLower);
  v.init("s_volume", 1.0, &m_triggerVolume);
}

void KXSoundSystem::register_commands(Console& console) {
  console.addCommand2(
      "playsound",
      {"Usage: playsound [index].", "Plays an in-game sound.Index: integer between 0 and S_MAX-1."},
      [this](Console& c, const std::vector<std::string>& args, bool down) {
        if (!down) return;
        if (args.size() == 1) {
          c.executeCommand("help playsound", true);
          return;
        }
        if (args.size() != 2) return;
        const int index = Parameters::parseInt(args[1]);
        if (index >= 0 && index < int(S_MAX))
          register_misc(SoundType(index));
        else
          print(c, "Invalid sound index \"" + args[1] + "\"");
      });
  console.addCommand2(
      "playsoundoffset",
      {"Usage: playsoundoffset [index] [right] [up] [forward].",
       "Plays an in-game sound at a listener-relative offset.",
       "Offsets are in game units along the current right/up/forward listener basis."},
      [this](Console& c, const std::vector<std::string>& args, bool down) {
        if (!down) return;
        if (args.size() != 5) {
          c.executeCommand("help playsoundoffset", true);
          return;
        }
        const int index = Parameters::parseInt(args[1]);
        if (index < 0 || index >= int(S_MAX)) {
          print(c, "Invalid sound index \"" + args[1] + "\"");
          return;
        }
        const float right = static_cast<float>(Parameters::parseDouble(args[2]));
        const float up = static_cast<float>(Parameters::parseDouble(args[3]));
        const float forward = static_cast<float>(Parameters::parseDouble(args[4]));
        vec3 at = listener_offset_position(right, up, forward);
        // An offset that is not finite, or a place beyond the float range,
        // plays at the listener.
        if (!finite(at)) at = m_listenerPos;
        register_misc_at(SoundType(index), at, m_listenerVel);
        std::ostringstream line;
        line << "Playing sound " << index << " at listener offset " << right << " " << up << " "
             << forward;
        print(c, line.str());
      });
}

void KXSoundSystem::updateSoundSettings(Console& console) {
  if (!m_enabled) return;
  const Parameters& v = console.vars;
  auto number = [&](const char* name) { return Parameters::parseDouble(v[name]); };
  const SoundWrapper::DeferredUpdate batch(*m_wrapper);
  m_wrapper->set3DSettings(number("s_dopplerfactor"), number("s_distancefactor"),
                           number("s_rollofffactor"));
  m_wrapper->setMasterVolume(number("s_volume"));
  m_wrapper->setMinMaxDistance(number("s_mindistance"), number("s_maxdistance"));
}

bool KXSoundSystem::switch_on(const Console& console, const char* name) const {
  return Parameters::eval<bool>(console.vars[name]);
}

// ---------------------------------------------------------------------------
// Queued sounds and the frame

void KXSoundSystem::register_misc(SoundType word) {
  register_misc_at(word, m_listenerPos, m_listenerVel);
}

void KXSoundSystem::register_misc_at(SoundType word, const vec3& pos, const vec3& vel) {
  if (!m_enabled) return;
  // The queue holds only ids that have a sound: one beyond the list or
  // released would fail its start in every frame it reached.
  if (!m_wrapper->has_template(word & S_ID_MASK)) return;
  if (m_queue.size() >= kMaxQueued) m_queue.pop_front();
  m_queue.push_back(QueuedSound{word, pos, vel});
}

std::size_t KXSoundSystem::start_local(SoundType word, bool centered) {
  const std::size_t id = word & S_ID_MASK;
  return centered ? m_wrapper->playListenerLocked(id) : m_wrapper->playLocal(id);
}

void KXSoundSystem::on_frame(Console& console) {
  if (!m_enabled) return;
  if (m_settingsChanged) {
    updateSoundSettings(console);
    m_settingsChanged = false;
  }
  if (m_startedSinceFrame && !m_ranOutSinceFrame) m_outOfSourcesTold = false;
  m_startedSinceFrame = m_ranOutSinceFrame = false;
  // Reaped first: a queued start that fails ends the frame's sound work,
  // and the channels that ended must be freed all the same.
  m_wrapper->update();
  try {
    while (!m_queue.empty()) {
      const QueuedSound rec = m_queue.front();
      m_queue.pop_front();
      // Its sound was released after it was queued.
      if (!m_wrapper->has_template(rec.word & S_ID_MASK)) continue;
      if (rec.word & S_LOCAL)
        start_local(rec.word, switch_on(console, "s_localcentered3d"));
      else
        m_wrapper->play(rec.word & S_ID_MASK, rec.pos, rec.vel);
      m_startedSinceFrame = true;
    }
  } catch (const SoundWrapper::Exception& e) {
    report_start_failure(console, error_line("KXSoundSystem::onFrame", e), e);
  }
}

// Running out of sources is told once per run of failures: at a high demo
// speed or under a burst of events nearly every start could fail, and the
// console would hold nothing else. While the sources stay short, the odd
// start succeeds whenever a sound ends; the run is over only once a frame
// has passed in which starts succeeded and none found the sources gone.
void KXSoundSystem::report_start_failure(Console& console, const std::string& line,
                                         const SoundWrapper::Exception& e) {
  if (e.where == "alGenSources") {
    m_ranOutSinceFrame = true;
    if (m_outOfSourcesTold) return;
    m_outOfSourcesTold = true;
  }
  print(console, line);
}

// ---------------------------------------------------------------------------
// Game states

void KXSoundSystem::reset_slot(int i) {
  m_entityStarted[i] = false;
  m_entityChannel[i] = -1;
  m_entityCreated[i] = 0;
  m_entitySound[i] = S_MAX;
}

void KXSoundSystem::register_gamestate(Console& console, const GameState& gs, PlayerIndex pov) {
  if (!m_enabled) return;
  const int self = pov.get();

  // An id without a sound, beyond the list (from the server or a demo) or
  // released, is told once per state: its start would fail for each slot
  // that names it, in every state.
  bool told_ignored = false;
  auto ignored = [&](std::size_t id) {
    if (told_ignored) return;
    told_ignored = true;
    print(console, std::string("Sound error in call from KXSoundSystem::registerGamestate: ") +
                       (id < S_MAX ? "released" : "invalid") + " sound identifier " +
                       std::to_string(id) + " ignored");
  };

  const Entity& viewed = gs.entities[self];
  if (viewed.type() == EntityType::player &&
      static_cast<std::int16_t>(viewed.player.damage_dealt) > 0 && gs.gameseq != m_lastHitSeq) {
    m_lastHitSeq = gs.gameseq;
    const bool beep = switch_on(console, "s_hitbeeps");
    if (beep && !m_wrapper->has_template(S_HITBEEP)) {
      ignored(S_HITBEEP);
    } else if (beep) {
      try {
        m_wrapper->play(S_HITBEEP, m_listenerPos, m_listenerVel);
        m_startedSinceFrame = true;
      } catch (const SoundWrapper::Exception& e) {
        report_start_failure(console, "Sound error in function " + e.where + ": " + e.description,
                             e);
      }
    }
  }

  const bool centered = switch_on(console, "s_localcentered3d");
  for (int i = 0; i < kSlots; ++i) {
    const Entity& e = gs.entities[i];
    if (e.type() != EntityType::sound) {
      if (m_entityStarted[i]) reset_slot(i);
      continue;
    }
    const SoundEntity& s = e.sound;
    if (m_entityStarted[i] && m_entityCreated[i] == s.created_time && m_entitySound[i] == s.sound)
      continue;
    const SoundType w = s.sound;
    const std::size_t id = w & S_ID_MASK;
    if (!m_wrapper->has_template(id)) {
      // Never played and never tried again, so it is recorded as started
      // without a channel.
      ignored(id);
      m_entityChannel[i] = -1;
      m_entityStarted[i] = true;
      m_entityCreated[i] = s.created_time;
      m_entitySound[i] = w;
      continue;
    }
    // Once running out is told, a start that would fail as the last one
    // did is not made: a throw for each of 128 slots of every state costs
    // far more than the rest of the state. The event is tried again with
    // the next state all the same.
    if (m_outOfSourcesTold && m_wrapper->out_of_sources()) {
      m_ranOutSinceFrame = true;
      continue;
    }
    try {
      std::size_t handle;
      if (s.owner == self && (w & S_LOCAL))
        handle = start_local(w, centered);
      else if ((w & S_FOLLOW_OWNER) && owner_is_player(gs, s.owner))
        handle =
            m_wrapper->play(id, gs.entities[s.owner].player.pos, gs.entities[s.owner].player.vel);
      else
        handle = m_wrapper->play(id, s.pos, s.vel);
      m_entityChannel[i] = static_cast<std::int32_t>(handle);
      m_entityStarted[i] = true;
      m_entityCreated[i] = s.created_time;
      m_entitySound[i] = w;
      m_startedSinceFrame = true;
    } catch (const SoundWrapper::Exception& ex) {
      report_start_failure(console, error_line("KXSoundSystem::registerGamestate", ex), ex);
    }
  }
  sync_gamestate_sound_positions(console, gs, pov);
}

void KXSoundSystem::sync_gamestate_sound_positions(Console& console, const GameState& gs,
                                                   PlayerIndex pov) {
  if (!m_enabled) return;
  const bool centered = switch_on(console, "s_localcentered3d");
  const int self = pov.get();
  try {
    for (int i = 0; i < kSlots; ++i) {
      const Entity& e = gs.entities[i];
      if (e.type() != EntityType::sound || !m_entityStarted[i] ||
          m_entityCreated[i] != e.sound.created_time || m_entitySound[i] != e.sound.sound)
        continue;
      const SoundType w = m_entitySound[i];
      const std::int32_t owner = e.sound.owner;
      const bool pinned = centered && (w & S_LOCAL) && owner == self;
      const bool follows = (w & S_FOLLOW_OWNER) && owner_is_player(gs, owner);
      if (!pinned && !follows) continue;
      // A negative channel (none) widens to a handle never given out.
      const std::size_t channel = static_cast<std::size_t>(std::int64_t(m_entityChannel[i]));
      if (m_entityChannel[i] < 0 || !m_wrapper->isPlaying(channel)) continue;
      if (pinned)
        m_wrapper->setAttributes(channel, m_listenerPos, m_listenerVel);
      else
        m_wrapper->setAttributes(channel, gs.entities[owner].player.pos,
                                 gs.entities[owner].player.vel);
    }
  } catch (const SoundWrapper::Exception& ex) {
    print(console, error_line("KXSoundSystem::syncGamestateSoundPositions", ex));
  }
}

// ---------------------------------------------------------------------------
// Listener

void KXSoundSystem::update_listener(Console&, const vec3& pos, const vec3& vel, short yaw,
                                    short pitch) {
  if (!m_enabled) return;
  const float sy = g_stFloat.sine[static_cast<std::uint16_t>(yaw)];
  const float cy = g_stFloat.cosine[static_cast<std::uint16_t>(yaw)];
  const float sp = g_stFloat.sine[static_cast<std::uint16_t>(pitch)];
  const float cp = g_stFloat.cosine[static_cast<std::uint16_t>(pitch)];
  const vec3 forward(sy * cp, -sp, -cp * cy);
  const vec3 up(sy * sp, cp, -sp * cy);
  m_wrapper->setListenerAttributes(pos, vel, forward, up);
  // Queued sounds start at the listener: it keeps its last good place.
  if (finite(pos)) m_listenerPos = pos;
  if (finite(vel)) m_listenerVel = vel;
  m_listenerForward = forward;
  m_listenerUp = up;
}

vec3 KXSoundSystem::listener_offset_position(float right, float up, float forward) const {
  vec3 r = cross(m_listenerForward, m_listenerUp);
  const float length = std::sqrt(dot(r, r));
  const float recip = 1.0f / length;
  if (recip == 0.0f || !std::isfinite(recip))
    r = vec3(0, 0, 0);
  else
    r = r * recip;
  return m_listenerPos + r * right + m_listenerUp * up + m_listenerForward * forward;
}

}  // namespace kx
