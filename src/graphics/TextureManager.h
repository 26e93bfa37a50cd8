// The texture cache: texture names to GL texture objects, read from BMP and
// JPEG files under the data directory.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "graphics/Image.h"

class ITextureManager {
 public:
  struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  virtual ~ITextureManager() = default;
  // Reads file, makes a GL texture of it (left bound) and maps name to it.
  // file must be a relative path without ".." parts: texture names come
  // from map files, which a server chooses.
  virtual void addtex(const std::string& name, const std::string& file, bool clamp) = 0;
  virtual bool hastex(const std::string& name) = 0;
  // Binds the texture mapped to name.
  virtual void loadtex(const std::string& name) = 0;
};

std::unique_ptr<ITextureManager> CreateTexMgr();

// The image readers behind addtex; both throw ITextureManager::Error.
void readbmp(const std::string& file, Image<unsigned char>& img);
void readjpeg(const std::string& file, Image<unsigned char>& img);

// True for a non-empty relative path none of whose parts is "..".
bool isSafeDataPath(const std::string& path);
