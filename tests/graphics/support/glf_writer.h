// Builds GLF font files byte by byte for tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kxtest {

// tris holds three vertex indices per triangle, and ends the index of each contour's last vertex.
// Their counts are written as single bytes, so none may exceed 255.
struct GlfSymbol {
  unsigned char code;
  std::vector<float> verts;  // x, y pairs
  std::vector<unsigned char> tris;
  std::vector<unsigned char> ends;
};

// A filled rectangle from (x0, y0) to (x1, y1): one contour, two triangles.
inline GlfSymbol glfBox(unsigned char code, float x0, float y0, float x1, float y1) {
  return {code, {x0, y0, x1, y0, x1, y1, x0, y1}, {0, 1, 2, 0, 2, 3}, {3}};
}

// The symbol count sits at offset 99, after the magic and a 96-byte name, and symbols start at
// 128. A countOverride of 0 or more makes the header disagree with the symbols that follow.
inline std::vector<unsigned char> glfBytes(const std::vector<GlfSymbol>& symbols,
                                           int countOverride = -1) {
  std::vector<unsigned char> out = {'G', 'L', 'F'};
  out.resize(3 + 96, 0);
  std::memcpy(out.data() + 3, "test font", 9);
  out.push_back(
      static_cast<unsigned char>(countOverride >= 0 ? countOverride : int(symbols.size())));
  out.resize(128, 0);
  // One glfBox takes 4 + 32 + 6 + 1 = 43 bytes.
  for (const auto& s : symbols) {
    out.push_back(s.code);
    out.push_back(static_cast<unsigned char>(s.verts.size() / 2));
    out.push_back(static_cast<unsigned char>(s.tris.size() / 3));
    out.push_back(static_cast<unsigned char>(s.ends.size()));
    for (float f : s.verts) {
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      // Shifting writes the low byte first on any host: 1.0f becomes 00 00 80 3F.
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    }
    out.insert(out.end(), s.tris.begin(), s.tris.end());
    out.insert(out.end(), s.ends.begin(), s.ends.end());
  }
  return out;
}

inline void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  // Empty input still leaves an empty file behind.
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace kxtest
