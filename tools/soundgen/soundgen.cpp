// Writes the client's sound set: sounds/sounds.ini and one short mono 16-bit
// WAV per sound id, synthesised so the data needs no outside recordings.
// Output is deterministic (fixed-seed noise), so rebuilds change nothing.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

// A linear congruential generator whose 32-bit state wraps by unsigned overflow, so a given start
// state yields the same samples on each run.
struct Noise {
  uint32_t state = 0x12345678u;
  double next() {  // uniform in [-1, 1)
    state = state * 1664525u + 1013904223u;
    // The top 24 bits give 0 to 2^24-1, and dividing by 2^23 and taking off 1 maps them to the
    // range: 0x800000 becomes 0.0. The low bits are dropped because they repeat with short periods
    // in such a generator.
    return (state >> 8) / double(1u << 23) - 1.0;
  }
};

// A voice: a tone gliding from f0 to f1, mixed with filtered noise, under an
// attack/decay envelope.
struct Voice {
  // noise is the share of noise in the mix, from 0 (pure tone) to 1; decay is an exponential rate
  // per second. Table rows that stop early take the defaults for gain and vibrato.
  double seconds, f0, f1, noise, decay, gain = 0.8;
  double vibrato = 0.0;
};

std::vector<int16_t> render(const Voice& v, uint32_t seed) {
  Noise rng;
  // The multiplier is odd, so different seeds give different start states.
  rng.state ^= seed * 2654435761u;
  const int n = int(v.seconds * kRate);
  std::vector<int16_t> out(n);
  double phase = 0.0, lp = 0.0;
  for (int i = 0; i < n; ++i) {
    const double t = double(i) / kRate;
    const double u = double(i) / n;
    double f = v.f0 + (v.f1 - v.f0) * u;
    if (v.vibrato > 0) f *= 1.0 + 0.03 * std::sin(2 * kPi * v.vibrato * t);
    // Phase is summed sample by sample because the frequency moves; computing sin(2*pi*f*t) from
    // the current f would bend the glide.
    phase += 2 * kPi * f / kRate;
    // A one-pole low-pass: lp moves a quarter of the way to each new noise sample, which dulls the
    // hiss.
    lp += 0.25 * (rng.next() - lp);
    const double tone = std::sin(phase) * (1.0 - v.noise);
    // The ramp over the first 5 ms (about 110 samples) starts the sound at zero, so it does not
    // click.
    const double env = std::min(1.0, t / 0.005) * std::exp(-v.decay * t);
    const double s = (tone + lp * v.noise * 2.0) * env * v.gain;
    // Clamping comes before the conversion, since a loud mix can pass 1.0 and would not fit 16
    // bits.
    out[i] = int16_t(std::lround(std::max(-1.0, std::min(1.0, s)) * 32767.0));
  }
  return out;
}

// WAV fields are little-endian; writing byte by byte keeps them so on any host.
void put16(std::ofstream& f, uint16_t v) {
  f.put(char(v & 0xff));
  f.put(char(v >> 8));
}
void put32(std::ofstream& f, uint32_t v) {
  put16(f, uint16_t(v & 0xffff));
  put16(f, uint16_t(v >> 16));
}

bool writeWav(const std::filesystem::path& p, const std::vector<int16_t>& pcm) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  const uint32_t bytes = uint32_t(pcm.size() * 2);
  f.write("RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 36 header bytes follow, then the samples. Half
  // a second is 11025 samples, 22050 bytes, so 22086 is written.
  put32(f, 36 + bytes);
  f.write("WAVE", 4);
  f.write("fmt ", 4);
  put32(f, 16);
  put16(f, 1);
  put16(f, 1);
  put32(f, kRate);
  put32(f, kRate * 2);
  put16(f, 2);
  put16(f, 16);
  f.write("data", 4);
  put32(f, bytes);
  for (int16_t s : pcm) put16(f, uint16_t(s));
  return bool(f);
}

struct Sound {
  const char* file;
  Voice voice;
};

// One entry per sound id, in id order; the list file names them in this order.
const Sound kSounds[] = {
    {"explosion.wav", {0.9, 90, 40, 0.85, 4.0, 0.9}},
    {"death1.wav", {0.6, 420, 140, 0.25, 3.0}},
    {"death2.wav", {0.7, 380, 110, 0.30, 3.0, 0.8, 6}},
    {"death3.wav", {0.6, 460, 90, 0.20, 3.5}},
    {"rail.wav", {0.5, 1800, 300, 0.30, 6.0}},
    {"rocket.wav", {0.4, 200, 120, 0.60, 5.0}},
    {"shaft.wav", {0.12, 110, 115, 0.50, 2.0, 0.6, 40}},
    {"hitbeep.wav", {0.08, 1400, 1400, 0.0, 10.0, 0.5}},
    {"unused8.wav", {0.10, 600, 600, 0.0, 20.0, 0.3}},
    {"jump.wav", {0.18, 300, 520, 0.10, 12.0, 0.6}},
    {"unused10.wav", {0.10, 700, 700, 0.0, 20.0, 0.3}},
    {"pain1.wav", {0.25, 520, 380, 0.20, 8.0}},
    {"pain2.wav", {0.25, 470, 330, 0.20, 8.0}},
    {"pain3.wav", {0.25, 420, 290, 0.25, 8.0}},
    {"pain4.wav", {0.30, 360, 240, 0.30, 7.0}},
    {"unused15.wav", {0.10, 800, 800, 0.0, 20.0, 0.3}},
    {"teleport_in.wav", {0.5, 200, 1600, 0.15, 4.0, 0.7, 9}},
    {"teleport_out.wav", {0.5, 1600, 200, 0.15, 4.0, 0.7, 9}},
    {"item_respawn.wav", {0.35, 900, 1200, 0.05, 6.0, 0.6}},
    {"pickup_ammo.wav", {0.15, 700, 900, 0.10, 14.0, 0.6}},
    {"pickup_armor.wav", {0.25, 500, 750, 0.10, 9.0, 0.6}},
    {"pickup_health.wav", {0.25, 650, 1000, 0.05, 9.0, 0.6}},
    {"chat.wav", {0.12, 1000, 1300, 0.0, 12.0, 0.5}},
};
static_assert(sizeof(kSounds) / sizeof(kSounds[0]) == 23, "one file per sound id");

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output sounds directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "soundgen: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  std::ofstream ini(dir / "sounds.ini", std::ios::binary | std::ios::trunc);
  // Seeds follow table position, so inserting a row changes the noise of the rows after it.
  uint32_t seed = 1;
  for (const Sound& s : kSounds) {
    if (!writeWav(dir / s.file, render(s.voice, seed++))) {
      std::fprintf(stderr, "soundgen: cannot write %s\n", (dir / s.file).c_str());
      return 1;
    }
    ini << s.file << '\n';
  }
  // Flushing pushes buffered lines out and also reports a list file that never opened.
  if (!ini.flush()) {
    std::fprintf(stderr, "soundgen: cannot write %s\n", (dir / "sounds.ini").c_str());
    return 1;
  }
  return 0;
}
