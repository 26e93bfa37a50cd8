// BMP files of any content through the decoder: refused with a message or
// decoded, never an out-of-bounds access or an allocation the file cannot back.
#include <cstdint>
#include <cstdio>

#include "graphics/Bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!f) return 0;
  Image<unsigned char> img;
  try {
    kx::bitmap::read(f, img);
  } catch (const kx::bitmap::Error&) {}
  std::fclose(f);
  return 0;
}
