#include "client/ClientWorldLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace kx {

namespace {

// The whole content of a regular file of sane size, or nothing. Opened
// without blocking so that a FIFO cannot stall the frame, and checked on
// the open descriptor so that the file cannot be swapped after the check.
std::optional<std::string> read_regular_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> result;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
      static_cast<unsigned long long>(st.st_size) <= kMaxMapFileBytes) {
    std::string data;
    char buf[65536];
    bool ok = true;
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      if (n == 0) break;
      data.append(buf, static_cast<std::size_t>(n));
      // The file may have grown since fstat.
      if (data.size() > kMaxMapFileBytes) {
        ok = false;
        break;
      }
    }
    if (ok) result = std::move(data);
  }
  ::close(fd);
  return result;
}

}  // namespace

bool is_safe_relative_name(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  std::filesystem::path p(name);
  if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

ClientWorldLoadResult load_client_world(const std::string& name) {
  std::optional<std::string> content;
  if (is_safe_relative_name(name)) {
    content = read_regular_file(name);
    if (!content) content = read_regular_file("map/" + name);
  }
  if (!content) return {std::nullopt, "Error: couldn't find world file '" + name + "'."};
  std::istringstream in(std::move(*content));
  try {
    return {World::read_world(in, name), std::string()};
  } catch (const World::ParseError& e) {
    return {std::nullopt, "Error loading world file '" + name + "': " + e.reason};
  }
}

void set_world_colors(World& world, const std::string& text) {
  float v[6] = {0, 0, 0, 0, 0, 0};
  std::istringstream in(text);
  for (float& x : v) {
    float f;
    if (!(in >> f)) break;
    x = f;
  }
  constexpr float kScale = 1.0f / 2147483648.0f;  // 2^-31
  for (vec3& c : world.editcolours) {
    for (int k = 0; k < 3; ++k) {
      float r = static_cast<float>(std::rand());
      c[k] = v[k] + (v[3 + k] * r) * kScale;
    }
  }
}

}  // namespace kx
