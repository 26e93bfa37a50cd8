// An image in memory: height rows of width x channels samples, no padding.
#pragma once

#include <cstddef>
#include <memory>

template <class T>
class Image {
 public:
  Image() = default;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  Image(Image&&) = default;
  Image& operator=(Image&&) = default;
  virtual ~Image() = default;

  // Replaces the contents with a zeroed image of the given shape.
  void resize(int w, int h, int c) {
    data.reset();
    width = height = channels = 0;
    const size_t n = size_t(w) * size_t(h) * size_t(c);
    if (n) data = std::make_unique<T[]>(n);
    width = w;
    height = h;
    channels = c;
  }
  size_t size() const { return size_t(width) * size_t(height) * size_t(channels); }

  int width = 0;
  int height = 0;
  int channels = 0;
  std::unique_ptr<T[]> data;
};
