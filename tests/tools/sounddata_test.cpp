// The staged sound set: the list names 23 files, each a short mono 16-bit WAV
// that the sound library decodes.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

const std::filesystem::path kSounds = std::filesystem::path(KX_STAGE_DIR) / "sounds";

std::vector<std::string> listLines() {
  std::ifstream in(kSounds / "sounds.ini", std::ios::binary);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

}  // namespace

TEST(SoundData, ListNames23DistinctPlainFileNames) {
  const auto lines = listLines();
  ASSERT_EQ(lines.size(), 23u);
  std::set<std::string> seen;
  for (const auto& l : lines) {
    EXPECT_FALSE(l.empty());
    // The list reader keeps blanks and strips "//" comments: neither may
    // appear, or the name would not resolve.
    EXPECT_EQ(l.find_first_of(" \t\r/"), std::string::npos) << l;
    EXPECT_TRUE(seen.insert(l).second) << "duplicate " << l;
  }
}

TEST(SoundData, EveryFileDecodesAsShortMono16BitWav) {
  for (const auto& name : listLines()) {
    SF_INFO info{};
    SNDFILE* f = sf_open((kSounds / name).c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << name << ": " << sf_strerror(nullptr);
    EXPECT_EQ(info.channels, 1) << name;
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16) << name;
    EXPECT_GT(info.frames, 0) << name;
    EXPECT_LT(info.frames, info.samplerate * 2) << name;  // under two seconds
    std::vector<short> pcm(size_t(info.frames));
    EXPECT_EQ(sf_readf_short(f, pcm.data(), info.frames), info.frames) << name;
    short peak = 0;
    for (short s : pcm) peak = std::max<short>(peak, short(std::abs(s)));
    EXPECT_GT(peak, 1000) << name << " is silent";
    sf_close(f);
  }
}
