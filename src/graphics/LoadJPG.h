// JPEG decoding through libjpeg's standard interface.
#pragma once

#include <cstdio>

// Limits on the decoded size, checked against the header before anything
// is allocated for the pixels.
constexpr int kMaxJpegSide = 8192;
constexpr long long kMaxJpegPixels = 16LL * 1024 * 1024;

// Decodes f into a malloc'd buffer of width x height RGBA pixels (alpha
// 255, top row first), or returns null: for a stream libjpeg cannot decode
// (its message goes to standard error), for an image that is not 3-component
// colour ("Invalid JPEG Format" on standard error) and for one larger than
// the limits above. The caller frees the buffer.
unsigned char* LoadJPG(std::FILE* f, int* width, int* height);
