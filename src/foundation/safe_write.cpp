#include "foundation/safe_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace kx {

namespace {

bool write_all(int fd, const std::string& content, std::string* why) {
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      *why = std::strerror(errno);
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

WriteFileResult write_file_safely(const std::string& path, const std::string& content,
                                  std::string* why, std::optional<unsigned> forced_mode) {
  std::string dummy;
  if (!why) why = &dummy;
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target(path);
  // A link to a map is followed, so the map it names is replaced and the
  // link stays.
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    fs::path resolved = fs::canonical(target, ec);
    if (!ec) target = resolved;
  }
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;

  if (exists && !S_ISREG(st.st_mode)) {
    // A device or similar: written in place, never renamed over. Without
    // blocking, so that a FIFO nobody reads fails at once.
    int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      *why = std::strerror(errno);
      return WriteFileResult::open_failed;
    }
    bool ok = write_all(fd, content, why);
    if (::close(fd) != 0 && ok) {
      *why = std::strerror(errno);
      ok = false;
    }
    return ok ? WriteFileResult::ok : WriteFileResult::write_failed;
  }

  fs::path dir = target.parent_path();
  std::string tmpl =
      (dir.empty() ? fs::path(".") : dir).string() + "/." + target.filename().string() + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) {
    *why = std::strerror(errno);
    return WriteFileResult::open_failed;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // The mode asked for, else the old file's permissions, else the usual
  // ones for a new file.
  mode_t mode;
  if (forced_mode) {
    mode = static_cast<mode_t>(*forced_mode & 07777);
  } else if (exists) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  bool ok = write_all(fd, content, why);
  if (ok && ::fsync(fd) != 0) {
    *why = std::strerror(errno);
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    *why = std::strerror(errno);
    ok = false;
  }
  if (ok && ::rename(name.data(), target.c_str()) != 0) {
    *why = std::strerror(errno);
    ok = false;
  }
  if (!ok) ::unlink(name.data());
  return ok ? WriteFileResult::ok : WriteFileResult::write_failed;
}

}  // namespace kx
