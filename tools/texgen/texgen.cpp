// Writes the procedural textures of the data directory:
//
//   kx_texgen <data directory>
//
// debug.bmp (the texture shown for surfaces without one) in the directory
// itself and a few map textures under tex/, as 24-bit BMP and as JPEG. The
// output depends on nothing but this program.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <filesystem>
#include <functional>
#include <string>

#include "graphics/Bitmap.h"

#include <jpeglib.h>  // needs FILE and size_t first

namespace {

using Pixel = std::function<void(int x, int y, unsigned char* rgb)>;

Image<unsigned char> makeImage(int w, int h, const Pixel& pixel) {
  Image<unsigned char> img;
  img.resize(w, h, 3);
  // Pixels lie row by row, three bytes each with no padding: in a 128 wide image, x = 2, y = 1
  // starts at byte 3 * 130 = 390.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixel(x, y, &img.data[3 * (size_t(y) * w + x)]);
  return img;
}

// Smooth value noise that tiles with the given period, from a fixed hash.
double lattice(int x, int y, int period) {
  // The remainder of a negative number is negative in C++, hence the second step: with period 8,
  // -1 becomes 7, and 8 becomes 0, which makes the noise tile.
  x = ((x % period) + period) % period;
  y = ((y % period) + period) % period;
  // Unsigned arithmetic wraps by definition, so the hash gives the same textures on each run.
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + 1013904223u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

double noise(double x, double y, int period) {
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  // Eases the blend so that its slope is zero at the lattice points and cells meet without
  // creases: 0.25 becomes 0.15625, while 0.5 stays 0.5.
  const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const double a = lattice(x0, y0, period), b = lattice(x0 + 1, y0, period);
  const double c = lattice(x0, y0 + 1, period), d = lattice(x0 + 1, y0 + 1, period);
  return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}

// Adds four layers of noise, each with twice the cells and half the weight of the one before. The
// cell count is also the period, so x = size lands on the same lattice point as x = 0 and the
// result tiles. The weights 0.5, 0.25, 0.125 and 0.0625 add up to 0.9375, and dividing by that
// brings the sum back to 0 to 1.
double fractal(int x, int y, int size, int cells) {
  double sum = 0, amp = 0.5;
  for (int octave = 0; octave < 4; ++octave, cells *= 2, amp /= 2)
    sum += amp * noise(double(x) * cells / size, double(y) * cells / size, cells);
  return sum / 0.9375;
}

unsigned char byte(double v) {
  // Clamped before the cast, which would otherwise wrap: 260 gives 255, not 4.
  return static_cast<unsigned char>(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
}

void writeBmp(const std::filesystem::path& path, const Image<unsigned char>& img) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path.string());
  try {
    kx::bitmap::write(f, img);
  } catch (...) {
    std::fclose(f);
    throw;
  }
  // Buffered data may reach the disk only on closing, so a full disk can first show up here.
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path.string());
}

void writeJpeg(const std::filesystem::path& path, const Image<unsigned char>& img) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path.string());
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_CreateCompress(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo));
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = img.width;
  cinfo.image_height = img.height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set first; they also reset the
  // quality, so that is set after.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = &img.data[size_t(cinfo.next_scanline) * img.width * 3];
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <data directory>\n", argv[0]);
    return 2;
  }
  try {
    const std::filesystem::path root = argv[1];
    std::filesystem::create_directories(root / "tex");

    // Magenta and dark grey checks with a white border: unmistakable.
    writeBmp(root / "debug.bmp", makeImage(64, 64, [](int x, int y, unsigned char* p) {
               const bool edge = x == 0 || y == 0 || x == 63 || y == 63;
               const bool check = ((x / 8) + (y / 8)) % 2 == 0;
               p[0] = edge ? 255 : check ? 255 : 40;
               p[1] = edge ? 255 : check ? 0 : 40;
               p[2] = edge ? 255 : check ? 255 : 40;
             }));

    // Bricks: rows of 32 x 16 with offset joints and some mortar.
    writeBmp(root / "tex" / "brick.bmp", makeImage(128, 128, [](int x, int y, unsigned char* p) {
               // Odd rows shift by half a brick: at x = 16 in row 1, bx is 32 % 32 = 0, so the
               // joint falls in the middle of the brick above.
               const int row = y / 16, bx = (x + (row % 2) * 16) % 32, by = y % 16;
               const bool mortar = bx < 2 || by < 2;
               const double n = fractal(x, y, 128, 8);
               if (mortar) {
                 p[0] = p[1] = p[2] = byte(150 + 40 * n);
               } else {
                 const double shade = 0.75 + 0.5 * lattice(x / 32 + row * 7, row, 64);
                 p[0] = byte((120 + 60 * n) * shade);
                 p[1] = byte((50 + 30 * n) * shade);
                 p[2] = byte((35 + 20 * n) * shade);
               }
             }));

    // Floor tiles: large squares with bevelled light and dark edges.
    writeBmp(root / "tex" / "floor.bmp", makeImage(128, 128, [](int x, int y, unsigned char* p) {
               const int tx = x % 64, ty = y % 64;
               const double n = fractal(x, y, 128, 4);
               double v = 110 + 50 * n;
               // Both bevels are three pixels wide, 0 to 2 and 61 to 63. Where a light and a dark
               // edge cross, the two changes cancel out.
               if (tx < 3 || ty < 3) v += 50;
               if (tx > 60 || ty > 60) v -= 50;
               p[0] = byte(v * 0.9);
               p[1] = byte(v * 0.95);
               p[2] = byte(v);
             }));

    // Brushed metal plates with rivets.
    writeJpeg(root / "tex" / "metal.jpg", makeImage(128, 128, [](int x, int y, unsigned char* p) {
                // y * 2.0 is always whole, so neighbouring rows never blend, while x changes
                // slowly across 64 pixels; that makes the streaks horizontal.
                const double streak = noise(x / 64.0, y * 2.0, 64);
                double v = 140 + 50 * streak + 20 * fractal(x, y, 128, 16);
                const int cx = x % 64 - 8, cy = y % 64 - 8;
                // A rivet of radius about 3 centred on (8, 8) of each plate: an offset of (3, 0)
                // gives 9 and is inside, (3, 1) gives 10 and is not.
                if (cx * cx + cy * cy < 10) v = 210;
                if (x % 64 == 0 || y % 64 == 0) v = 70;
                p[0] = byte(v * 0.95);
                p[1] = byte(v);
                p[2] = byte(v * 1.05);
              }));

    // Rough stone in greenish grey.
    writeJpeg(root / "tex" / "stone.jpg", makeImage(128, 128, [](int x, int y, unsigned char* p) {
                const double n = fractal(x, y, 128, 4);
                // The noise passes through 0.5 along winding lines, and the narrow band around
                // them is darkened as cracks. The lowest result is 85 - 60 = 25, so no channel is
                // cut off at zero.
                const double cracks =
                    std::fabs(noise(x / 16.0, y / 16.0, 8) - 0.5) < 0.03 ? -60 : 0;
                p[0] = byte(90 + 90 * n + cracks);
                p[1] = byte(100 + 90 * n + cracks);
                p[2] = byte(85 + 80 * n + cracks);
              }));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "texgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
