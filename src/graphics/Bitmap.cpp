#include "graphics/Bitmap.h"

#include <cstdint>
#include <new>
#include <vector>

namespace kx::bitmap {

namespace {

// Little-endian fields read byte by byte; a field that runs past the end of
// the file reads as -1, which fails the checks that follow.
int64_t readField(std::FILE* f, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    const int c = std::getc(f);
    if (c == EOF) return -1;
    v |= uint64_t(c) << (8 * i);
  }
  return static_cast<int64_t>(v);
}

void putField(std::vector<unsigned char>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

constexpr int64_t kHeaderBytes = 54;

}  // namespace

void read(std::FILE* f, Image<unsigned char>& img) {
  if (!f) throw Error("NULL file pointer");
  const int64_t type = readField(f, 2);
  readField(f, 4);  // file size
  readField(f, 2);  // reserved
  readField(f, 2);
  const int64_t offset = readField(f, 4);
  if (type != 0x4D42) throw Error("Invalid file header type");
  if (offset != kHeaderBytes) throw Error("Invalid file header size");
  const int64_t infoSize = readField(f, 4);
  const int64_t width = readField(f, 4);
  const int64_t height = readField(f, 4);
  const int64_t planes = readField(f, 2);
  const int64_t bits = readField(f, 2);
  const int64_t compression = readField(f, 4);
  const int64_t imageSize = readField(f, 4);
  for (int i = 0; i < 4; ++i) readField(f, 4);  // resolutions, colour counts
  if (infoSize != 40) throw Error("Invalid info header size");
  if (width <= 0) throw Error("Invalid width (<= 0)");
  if (height <= 0) throw Error("Invalid height (<= 0)");
  if (planes != 1) throw Error("biPlanes != 1");
  if (bits != 24) throw Error("biBitCount != 24 (only RGB supported)");
  if (compression != 0) throw Error("biCompression != BI_RGB (only RGB supported)");
  const int64_t lineLength = (3 * width + 3) / 4 * 4;
  // Both factors are below 2^33 and the size field below 2^32: a line
  // longer than 2^32 bytes can never match, and otherwise the product fits.
  if (lineLength > 0xFFFFFFFFLL || uint64_t(lineLength) * uint64_t(height) != uint64_t(imageSize))
    throw Error("biSizeImage != lineLength * biHeight");

  // The header alone must not decide how much is allocated: the pixel rows
  // have to be in the file, which is what a short read below would find out
  // only after a possibly huge allocation.
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long end = std::ftell(f);
    if (end >= 0 && end - kHeaderBytes < imageSize) throw Error("error reading triples");
  }

  std::vector<unsigned char> line;
  try {
    img.resize(static_cast<int>(width), static_cast<int>(height), 3);
    line.resize(static_cast<size_t>(lineLength));
  } catch (const std::bad_alloc&) {
    img.resize(0, 0, 0);
    throw Error("out of memory");
  }
  if (std::fseek(f, kHeaderBytes, SEEK_SET) != 0) throw Error("error reading triples");
  unsigned char* out = img.data.get();
  for (int64_t row = 0; row < height; ++row) {
    if (std::fread(line.data(), 1, line.size(), f) != line.size())
      throw Error("error reading triples");
    for (int64_t x = 0; x < width; ++x) {
      out[3 * x] = line[3 * x + 2];
      out[3 * x + 1] = line[3 * x + 1];
      out[3 * x + 2] = line[3 * x];
    }
    out += 3 * width;
  }
}

void write(std::FILE* f, const Image<unsigned char>& img) {
  if (!f) throw Error("NULL file pointer");
  if (img.channels != 3 || img.width <= 0 || img.height <= 0 || !img.data)
    throw Error("only 3-channel images can be written");
  const uint64_t lineLength = (3 * uint64_t(img.width) + 3) / 4 * 4;
  const uint64_t imageSize = lineLength * uint64_t(img.height);
  if (imageSize + kHeaderBytes > 0xFFFFFFFFu) throw Error("image too large for a bitmap");
  std::vector<unsigned char> out;
  out.reserve(kHeaderBytes + imageSize);
  putField(out, 0x4D42, 2);
  putField(out, static_cast<uint32_t>(kHeaderBytes + imageSize), 4);
  putField(out, 0, 2);
  putField(out, 0, 2);
  putField(out, kHeaderBytes, 4);
  putField(out, 40, 4);
  putField(out, static_cast<uint32_t>(img.width), 4);
  putField(out, static_cast<uint32_t>(img.height), 4);
  putField(out, 1, 2);
  putField(out, 24, 2);
  putField(out, 0, 4);
  putField(out, static_cast<uint32_t>(imageSize), 4);
  putField(out, 2925, 4);
  putField(out, 2925, 4);
  putField(out, 0, 4);
  putField(out, 0, 4);
  const unsigned char* px = img.data.get();
  for (int row = 0; row < img.height; ++row) {
    for (int x = 0; x < img.width; ++x, px += 3) {
      out.push_back(px[2]);
      out.push_back(px[1]);
      out.push_back(px[0]);
    }
    for (uint64_t pad = 3 * uint64_t(img.width); pad < lineLength; ++pad) out.push_back(0);
  }
  if (std::fwrite(out.data(), 1, out.size(), f) != out.size()) throw Error("error writing bitmap");
}

}  // namespace kx::bitmap
