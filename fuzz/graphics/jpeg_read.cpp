// JPEG streams of any content through the loader: a null result or an
// image, never the end of the process.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "graphics/LoadJPG.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!f) return 0;
  int w = 0, h = 0;
  std::free(LoadJPG(f, &w, &h));
  std::fclose(f);
  return 0;
}
