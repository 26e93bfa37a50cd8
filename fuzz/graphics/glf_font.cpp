// Font files of any content: loading must refuse or accept them without
// reading out of bounds or leaking, and measuring an accepted font must work.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "graphics/glf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/kx_fuzz_glf_" + std::to_string(getpid()) + ".glf";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  glfInit();
  if (glfLoadFont(path.c_str()) == 0) {
    float minx, miny, maxx, maxy;
    glfGetStringBounds("Hello, world! \xE9\xFF", &minx, &miny, &maxx, &maxy);
  }
  glfInit();  // frees the font
  return 0;
}
