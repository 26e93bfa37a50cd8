/*
 * Turns image files into mipmapped GL textures and remembers them by name. addtex checks the path,
 * picks a reader by extension, has it fill an RGB image and uploads that; loadtex later only looks
 * up the name and binds. The GL calls need a current context.
 */
#include "graphics/TextureManager.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "graphics/Bitmap.h"
#include "graphics/LoadJPG.h"

namespace {

// Closes the stream on every way out of a reader, including a throw.
struct FileCloser {
  std::FILE* f;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};

std::FILE* openOrThrow(const std::string& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) throw ITextureManager::Error("file '" + file + "' not found.");
  return f;
}

class TextureManager : public ITextureManager {
 public:
  void addtex(const std::string& name, const std::string& file, bool clamp) override {
    if (!isSafeDataPath(file))
      throw Error("texture path '" + file + "' is not a relative path inside the data directory.");
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos) throw Error("null extension not supported.");
    const std::string ext = file.substr(dot);
    // The lowered copy makes ".JPG" match, while the error message keeps the spelling the caller
    // gave.
    std::string lower = ext;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Decoding comes before glGenTextures, so an unreadable file throws before any texture object
    // exists.
    Image<unsigned char> img;
    if (lower == ".bmp")
      readbmp(file, img);
    else if (lower == ".jpeg" || lower == ".jpg")
      readjpeg(file, img);
    else
      throw Error("extension '" + ext + "' not supported.");

    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    const GLint wrap = clamp ? GL_CLAMP : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Rows are tightly packed, which GL's default 4-byte alignment would
    // misread for widths that are not a multiple of 4.
    GLint unpack = 4;
    // The caller's alignment is read first and put back after the upload, so other uploads are not
    // affected.
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLint rc = gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGB, img.width, img.height, GL_RGB,
                                       GL_UNSIGNED_BYTE, img.data.get());
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
    if (rc != 0) throw Error("couldn't build mipmaps");
    m_textures[name] = tex;
  }

  bool hastex(const std::string& name) override { return m_textures.count(name) != 0; }

  void loadtex(const std::string& name) override {
    const auto it = m_textures.find(name);
    if (it == m_textures.end()) throw Error("unrecognized texture name '" + name + "'.");
    glBindTexture(GL_TEXTURE_2D, it->second);
  }

 private:
  std::map<std::string, GLuint> m_textures;
};

}  // namespace

std::unique_ptr<ITextureManager> CreateTexMgr() {
  return std::make_unique<TextureManager>();
}

// Compares whole parts between slashes: "a/../b" is refused at its second part, while "a..b"
// passes. An embedded NUL is refused because fopen would stop there and open a different path from
// the one checked.
bool isSafeDataPath(const std::string& path) {
  if (path.empty() || path[0] == '/' || path.find('\0') != std::string::npos) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

void readbmp(const std::string& file, Image<unsigned char>& img) {
  FileCloser closer{openOrThrow(file)};
  try {
    // Bitmap errors are rethrown as ITextureManager::Error, so callers of addtex have one type to
    // catch.
    kx::bitmap::read(closer.f, img);
  } catch (const kx::bitmap::Error& e) {
    throw ITextureManager::Error(std::string("couldn't load bitmap: ") + e.what());
  }
}

void readjpeg(const std::string& file, Image<unsigned char>& img) {
  FileCloser closer{openOrThrow(file)};
  int w = 0, h = 0;
  unsigned char* rgba = LoadJPG(closer.f, &w, &h);
  if (!rgba) throw ITextureManager::Error("couldn't load '" + file + "'.");
  img.resize(w, h, 3);
  unsigned char* out = img.data.get();
  // Drops the alpha byte of each pixel: pixel 2 moves from bytes 8-10 of rgba to bytes 6-8 of out.
  for (size_t i = 0, n = size_t(w) * size_t(h); i < n; ++i) {
    out[3 * i] = rgba[4 * i];
    out[3 * i + 1] = rgba[4 * i + 1];
    out[3 * i + 2] = rgba[4 * i + 2];
  }
  // The buffer came from malloc, so it must go back through free, not delete.
  std::free(rgba);
}
