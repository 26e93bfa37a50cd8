// Uncompressed 24-bit BMP files (BI_RGB, bottom row first).
#pragma once

#include <cstdio>
#include <stdexcept>

#include "graphics/Image.h"

namespace kx::bitmap {

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Decodes f into img as RGB rows in file order (bottom row first). Refuses
// anything but the one layout it writes, and a file shorter than its header
// announces before allocating for it.
void read(std::FILE* f, Image<unsigned char>& img);

// Writes img (3 channels, rows bottom first) in the same format.
void write(std::FILE* f, const Image<unsigned char>& img);

}  // namespace kx::bitmap
