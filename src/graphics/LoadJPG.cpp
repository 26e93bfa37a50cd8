#include "graphics/LoadJPG.h"

#include <csetjmp>
#include <cstdlib>

#include <jpeglib.h>

namespace {

// libjpeg's default reaction to a decoding error is to end the process; this
// one prints the library's message and jumps back to LoadJPG instead.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

extern "C" void onJpegError(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

}  // namespace

// Only plain C objects live between setjmp and the jumps into it, so no
// destructor is skipped; the pixel buffer is released on the error path.
unsigned char* LoadJPG(std::FILE* f, int* width, int* height) {
  if (!f || !width || !height) return nullptr;
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  unsigned char* volatile buffer = nullptr;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onJpegError;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::free(buffer);
    return nullptr;
  }
  jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo));
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.image_width > unsigned(kMaxJpegSide) || cinfo.image_height > unsigned(kMaxJpegSide) ||
      (long long)cinfo.image_width * cinfo.image_height > kMaxJpegPixels) {
    std::fprintf(stderr, "JPEG image too large (%ux%u)\n", cinfo.image_width, cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  jpeg_start_decompress(&cinfo);

  *width = static_cast<int>(cinfo.image_width);
  *height = static_cast<int>(cinfo.image_height);
  buffer = static_cast<unsigned char*>(std::malloc(size_t(*width) * size_t(*height) * 4 + 1));
  const JDIMENSION rowSamples = cinfo.output_width * cinfo.output_components;
  JSAMPARRAY line = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                               rowSamples, 1);
  if (!buffer || cinfo.output_components != 3 ||
      (long long)cinfo.output_width * cinfo.output_height !=
          (long long)cinfo.image_width * cinfo.image_height) {
    std::fprintf(stderr, "Invalid JPEG Format\n");
    jpeg_destroy_decompress(&cinfo);
    std::free(buffer);
    return nullptr;
  }
  unsigned char* out = buffer;
  while (cinfo.output_scanline < cinfo.output_height) {
    jpeg_read_scanlines(&cinfo, line, 1);
    const unsigned char* in = line[0];
    for (JDIMENSION x = 0; x < cinfo.output_width; ++x, in += 3) {
      *out++ = in[0];
      *out++ = in[1];
      *out++ = in[2];
      *out++ = 255;
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return buffer;
}
