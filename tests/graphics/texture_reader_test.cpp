// The BMP and JPEG readers and the data-path rule; no GL context needed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/Bitmap.h"
#include "graphics/LoadJPG.h"
#include "graphics/TextureManager.h"
#include "support/glf_writer.h"
#include "support/jpeg_writer.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Fields are held in 32 bits each so that a test can set numbers out of range; bmpBytes cuts type,
// planes and bits to two bytes. 0x4D42 is 'BM' stored low byte first, and 54 is the 14-byte file
// header plus the 40-byte info header.
struct BmpHeader {
  uint32_t type = 0x4D42, offset = 54, infoSize = 40, width = 0, height = 0;
  uint32_t planes = 1, bits = 24, compression = 0, imageSize = 0;
};

// Appends the low n bytes of v, lowest first, as BMP stores numbers: put(b, 0x4D42, 2) adds 0x42,
// 0x4D.
void put(Bytes& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Takes the pixel byte count apart from the header, so a file can hold less than its header
// promises. No field is checked or corrected here.
Bytes bmpBytes(const BmpHeader& h, size_t pixelBytes) {
  Bytes b;
  put(b, h.type, 2);
  put(b, 54 + uint32_t(pixelBytes), 4);
  put(b, 0, 4);
  put(b, h.offset, 4);
  put(b, h.infoSize, 4);
  put(b, h.width, 4);
  put(b, h.height, 4);
  put(b, h.planes, 2);
  put(b, h.bits, 2);
  put(b, h.compression, 4);
  put(b, h.imageSize, 4);
  // The fields written so far end at byte 38, so this fills the last 16 header bytes with zeros.
  b.resize(54, 0);
  b.resize(54 + pixelBytes, 0x11);
  return b;
}

BmpHeader validHeader(uint32_t w, uint32_t h) {
  BmpHeader hd;
  hd.width = w;
  hd.height = h;
  // Rows are padded to a multiple of 4 bytes: width 3 gives (9 + 3) / 4 * 4 = 12, and height 2
  // makes the image size 24.
  hd.imageSize = (3 * w + 3) / 4 * 4 * h;
  return hd;
}

// Reads the bytes as a BMP and returns the error text. Only kx::bitmap::Error is caught, so
// another exception type escapes and fails the test.
std::string bmpError(const Bytes& bytes) {
  std::FILE* f = fmemopen(const_cast<unsigned char*>(bytes.data()), bytes.size(), "rb");
  if (bytes.empty()) f = std::tmpfile();
  Image<unsigned char> img;
  std::string msg = "no error";
  try {
    kx::bitmap::read(f, img);
  } catch (const kx::bitmap::Error& e) {
    msg = e.what();
  }
  std::fclose(f);
  return msg;
}

// Removes the files it named when a test ends, passed or failed. The process id in the name keeps
// parallel runs apart, and a name asked for twice is just unlinked twice.
class TempFiles : public ::testing::Test {
 protected:
  std::string path(const std::string& name) {
    const std::string p = ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
    m_paths.push_back(p);
    return p;
  }
  ~TempFiles() override {
    for (auto& p : m_paths) unlink(p.c_str());
  }
  std::vector<std::string> m_paths;
};

Image<unsigned char> pattern(int w, int h) {
  Image<unsigned char> img;
  img.resize(w, h, 3);
  // Byte i is i * 37 + 11 modulo 256: the first pixel is 11, 48, 85, so swapped channels show up
  // in a comparison.
  for (size_t i = 0; i < img.size(); ++i) img.data[i] = static_cast<unsigned char>(i * 37 + 11);
  return img;
}

Bytes readAll(const std::string& path) {
  Bytes b;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // An int, not a char, so that a 0xFF byte is not taken for EOF.
  int c;
  while ((c = std::getc(f)) != EOF) b.push_back(static_cast<unsigned char>(c));
  std::fclose(f);
  return b;
}

// The file readers report failures as ITextureManager::Error, unlike kx::bitmap::read, which
// bmpError covers.
template <class F>
std::string texError(F&& f) {
  try {
    f();
  } catch (const ITextureManager::Error& e) {
    return e.what();
  }
  return "no error";
}

TEST_F(TempFiles, BitmapRoundTripIsExactForOddWidths) {
  // The widths cover each padding length: 1 and 5 need one byte, 2 needs two, 3 and 7 need three,
  // and 64 needs none.
  for (int w : {1, 2, 3, 5, 7, 64}) {
    for (int h : {1, 3}) {
      const auto img = pattern(w, h);
      const std::string p = path("rt.bmp");
      std::FILE* f = std::fopen(p.c_str(), "wb");
      kx::bitmap::write(f, img);
      std::fclose(f);
      const Bytes bytes = readAll(p);
      const size_t line = (3 * size_t(w) + 3) / 4 * 4;
      ASSERT_EQ(bytes.size(), 54 + line * h);
      // blue, green, red in the file; padding bytes zero
      EXPECT_EQ(bytes[54], img.data[2]);
      EXPECT_EQ(bytes[56], img.data[0]);
      for (size_t pad = 3 * w; pad < line; ++pad) EXPECT_EQ(bytes[54 + pad], 0);
      EXPECT_EQ(bytes[38], 2925 & 0xFF);  // horizontal resolution
      Image<unsigned char> back;
      readbmp(p, back);
      ASSERT_EQ(back.width, w);
      ASSERT_EQ(back.height, h);
      ASSERT_EQ(back.channels, 3);
      EXPECT_EQ(std::memcmp(back.data.get(), img.data.get(), img.size()), 0) << w << "x" << h;
    }
  }
}

// The changed headers start from a valid 3 x 2 one, so the message tells which check refused the
// change. An image size of 18 is 3 * 3 * 2, the size without padding; the reader wants 12 * 2 =
// 24.
TEST(BitmapRead, HeaderChecksInOrderWithTheirMessages) {
  auto with = [](auto change) {
    BmpHeader h = validHeader(3, 2);
    change(h);
    return bmpBytes(h, 24);
  };
  const Bytes whole = bmpBytes(validHeader(3, 2), 0);
  // Cuts inside the 54-byte header: 16, 20 and 24 end within the info size, width and height
  // fields, while 40 lies past the image size field, so only the pixels are missing.
  auto cut = [&](size_t n) { return Bytes(whole.begin(), whole.begin() + n); };
  struct Case {
    Bytes bytes;
    const char* message;
  } cases[] = {
      {with([](BmpHeader& h) { h.type = 0x4D43; }), "Invalid file header type"},
      {with([](BmpHeader& h) { h.offset = 58; }), "Invalid file header size"},
      {with([](BmpHeader& h) { h.infoSize = 108; }), "Invalid info header size"},
      {with([](BmpHeader& h) { h.width = 0; }), "Invalid width (<= 0)"},
      {with([](BmpHeader& h) { h.height = 0; }), "Invalid height (<= 0)"},
      {with([](BmpHeader& h) { h.planes = 2; }), "biPlanes != 1"},
      {with([](BmpHeader& h) { h.bits = 32; }), "biBitCount != 24 (only RGB supported)"},
      {with([](BmpHeader& h) { h.compression = 1; }),
       "biCompression != BI_RGB (only RGB supported)"},
      {with([](BmpHeader& h) { h.imageSize = 0; }), "biSizeImage != lineLength * biHeight"},
      {with([](BmpHeader& h) { h.imageSize = 18; }), "biSizeImage != lineLength * biHeight"},
      // top-down (negative height) files read as a huge height
      {with([](BmpHeader& h) { h.height = uint32_t(-2); }), "biSizeImage != lineLength * biHeight"},
      // line length times height beyond 64 bits
      {with([](BmpHeader& h) { h.width = h.height = 0xFFFFFFFFu; }),
       "biSizeImage != lineLength * biHeight"},
      {bmpBytes(validHeader(3, 2), 23), "error reading triples"},
      {Bytes{'B', 'M'}, "Invalid file header size"},
      {Bytes{}, "Invalid file header type"},
      // a file ending inside a field reads that field as negative
      {cut(16), "Invalid info header size"},
      {cut(20), "Invalid width (<= 0)"},
      {cut(24), "Invalid height (<= 0)"},
      {cut(40), "error reading triples"},
      {bmpBytes(validHeader(3, 2), 24), "no error"},
  };
  for (const Case& c : cases) EXPECT_EQ(bmpError(c.bytes), c.message);
  Image<unsigned char> img;
  EXPECT_THROW(kx::bitmap::read(nullptr, img), kx::bitmap::Error);
}

// One pixel is 3 bytes plus 1 of padding. Reading swaps blue and red, drops the 0xEE bytes and
// keeps the rows in file order.
TEST(BitmapRead, OnePixelWideRowsArePadded) {
  Bytes b = bmpBytes(validHeader(1, 2), 8);
  const unsigned char rows[] = {1, 2, 3, 0xEE, 4, 5, 6, 0xEE};
  std::memcpy(b.data() + 54, rows, 8);
  EXPECT_EQ(b[34], 8);  // image size field: 4 x height
  std::FILE* f = fmemopen(b.data(), b.size(), "rb");
  Image<unsigned char> img;
  kx::bitmap::read(f, img);
  std::fclose(f);
  const unsigned char expected[] = {3, 2, 1, 6, 5, 4};
  ASSERT_EQ(img.size(), 6u);
  EXPECT_EQ(std::memcmp(img.data.get(), expected, 6), 0);
}

TEST(BitmapRead, HugeConsistentHeaderIsRefusedBeforeAllocating) {
  // 60000 x 60000 with a matching size field would be a 10 GB image; the
  // file holds a few bytes. An allocation of that size would fail the run
  // under the sanitizers' allocator.
  BmpHeader h;
  h.width = 36000;
  h.height = 39768;
  // 3 * 36000 = 108000 is already a multiple of 4, and 108000 * 39768 = 4294944000 still fits in
  // 32 bits. The size field is thus consistent, and only the missing pixels can stop the read.
  h.imageSize = 108000 * 39768u;
  EXPECT_EQ(bmpError(bmpBytes(h, 16)), "error reading triples");
}

// The probes allow a difference of 4 because JPEG is lossy. Checking rows near the top and the
// bottom would expose a flipped image.
TEST_F(TempFiles, JpegReadsColourTopRowFirst) {
  const std::string p = kxtest::writeJpeg(path("q.jpg"), 16, 8, 3);
  Image<unsigned char> img;
  readjpeg(p, img);
  ASSERT_EQ(img.width, 16);
  ASSERT_EQ(img.height, 8);
  ASSERT_EQ(img.channels, 3);
  auto px = [&](int x, int y, int c) { return int(img.data[(size_t(y) * 16 + x) * 3 + c]); };
  EXPECT_NEAR(px(1, 1, 0), 200, 4);  // top left
  EXPECT_NEAR(px(14, 1, 0), 40, 4);  // top right
  EXPECT_NEAR(px(3, 6, 1), 220, 4);  // bottom: green
  EXPECT_NEAR(px(3, 6, 0), 10, 4);

  // Odd sizes come back exactly.
  for (auto [ow, oh] : {std::pair{1, 1}, {7, 5}, {13, 3}}) {
    Image<unsigned char> odd;
    readjpeg(kxtest::writeJpeg(path("odd.jpg"), ow, oh, 3), odd);
    EXPECT_EQ(odd.width, ow);
    EXPECT_EQ(odd.height, oh);
    EXPECT_EQ(odd.size(), size_t(ow) * oh * 3);
  }

  int w = 0, h = 0;
  std::FILE* f = std::fopen(p.c_str(), "rb");
  // LoadJPG returns four bytes per pixel in memory that the caller releases with std::free. The
  // checks read the alpha of the first pixel and of the last, at index 4 * 16 * 8 - 1 = 511.
  unsigned char* rgba = LoadJPG(f, &w, &h);
  std::fclose(f);
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(rgba[3], 255);
  EXPECT_EQ(rgba[4 * 16 * 8 - 1], 255);
  std::free(rgba);
}

TEST_F(TempFiles, JpegFailuresAreErrorsNotExits) {
  const std::string grey = kxtest::writeJpeg(path("grey.jpg"), 8, 8, 1);
  Image<unsigned char> img;
  // The error thrown names only the file; the reason goes to stderr, which is captured to check
  // it.
  testing::internal::CaptureStderr();
  EXPECT_EQ(texError([&] { readjpeg(grey, img); }), "couldn't load '" + grey + "'.");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid JPEG Format\n");

  // Corrupt streams: garbage, a cut header, a broken marker after SOI.
  const Bytes good = readAll(kxtest::writeJpeg(path("good.jpg"), 16, 16, 3));
  std::vector<Bytes> bad = {
      Bytes{'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'},
      Bytes(good.begin(), good.begin() + 40),
      [&] {  // a frame header with an unsupported sample precision
        // The precision follows the marker and two length bytes, hence offset 4. The search starts
        // at 2 to step over the start marker.
        Bytes b = good;
        for (size_t i = 2; i + 4 < b.size(); ++i)
          if (b[i] == 0xFF && b[i + 1] == 0xC0) b[i + 4] = 7;
        return b;
      }(),
      Bytes{},
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    const std::string p = path("bad" + std::to_string(i) + ".jpg");
    kxtest::writeFile(p, bad[i]);
    testing::internal::CaptureStderr();
    EXPECT_EQ(texError([&] { readjpeg(p, img); }), "couldn't load '" + p + "'.");
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
  }
}

TEST_F(TempFiles, JpegWithHugeDimensionsIsRefusedBeforeDecoding) {
  Bytes b = readAll(kxtest::writeJpeg(path("big.jpg"), 16, 16, 3));
  // Patch the frame header (SOF0: FF C0, length, precision, height, width).
  size_t sof = 0;
  for (size_t i = 2; i + 9 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xC0) {
      sof = i;
      break;
    }
  // If no frame header were found, sof would stay 0 and the patch would hit unrelated bytes.
  ASSERT_NE(sof, 0u);
  // Both sides fit their 16-bit fields, yet the RGB image would need 65500 * 65500 * 3 bytes,
  // about 12.9 GB.
  b[sof + 5] = 0xFF;  // height 65500
  b[sof + 6] = 0xDC;
  b[sof + 7] = 0xFF;  // width 65500
  b[sof + 8] = 0xDC;
  const std::string p = path("big2.jpg");
  kxtest::writeFile(p, b);
  Image<unsigned char> img;
  testing::internal::CaptureStderr();
  EXPECT_EQ(texError([&] { readjpeg(p, img); }), "couldn't load '" + p + "'.");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("too large"), std::string::npos);
}

TEST(TextureFiles, MissingFilesAndBitmapErrorsCarryTheirMessages) {
  Image<unsigned char> img;
  EXPECT_EQ(texError([&] { readbmp("no/such.bmp", img); }), "file 'no/such.bmp' not found.");
  EXPECT_EQ(texError([&] { readjpeg("no/such.jpg", img); }), "file 'no/such.jpg' not found.");
  const std::string p = ::testing::TempDir() + std::to_string(getpid()) + "_zero.bmp";
  BmpHeader h = validHeader(2, 2);
  // The 16 pixel bytes are right for 2 x 2 (rows of 8), so only this zeroed field is wrong.
  // readbmp puts its own prefix before the bitmap message.
  h.imageSize = 0;
  kxtest::writeFile(p, bmpBytes(h, 16));
  EXPECT_EQ(texError([&] { readbmp(p, img); }),
            "couldn't load bitmap: biSizeImage != lineLength * biHeight");
  unlink(p.c_str());
}

// The rule looks at whole path components: '..' is refused even where the path would stay inside,
// as in 'a/../b.bmp', while 'a..b.jpg' and '.hidden.bmp' are plain names.
TEST(TextureFiles, OnlyRelativePathsInsideTheDataDirectory) {
  struct Case {
    const char* path;
    bool ok;
  } cases[] = {
      {"tex/wall.bmp", true},
      {"debug.bmp", true},
      {"tex/a..b.jpg", true},
      {"./tex/x.jpg", true},
      {"tex/.hidden.bmp", true},
      {"", false},
      {"/etc/passwd", false},
      {"../x.bmp", false},
      {"tex/../../x.bmp", false},
      {"tex/..", false},
      {"..", false},
      {"a/../b.bmp", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isSafeDataPath(c.path), c.ok) << c.path;
  // The explicit length 18 keeps the part behind the NUL byte. A function taking a C string would
  // see only 'tex/a', so the check has to cover the full string.
  EXPECT_FALSE(isSafeDataPath(std::string("tex/a\0/../../b.bmp", 18)));
}

}  // namespace
