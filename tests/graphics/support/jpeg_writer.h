// Writes JPEG files for tests through libjpeg.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>  // after <cstdio> and <cstddef>: it needs FILE and size_t

namespace kxtest {

// A JPEG of one flat colour per quadrant, written through libjpeg.
inline std::string writeJpeg(const std::string& path, int w, int h, int components) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_CreateCompress(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo));
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = components;
  cinfo.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(size_t(w) * components);
  while (cinfo.next_scanline < cinfo.image_height) {
    const bool top = cinfo.next_scanline < unsigned(h) / 2;
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < components; ++c)
        row[size_t(x) * components + c] = top ? (x < w / 2 ? 200 : 40) : (c == 1 ? 220 : 10);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(f);
  return path;
}

}  // namespace kxtest
