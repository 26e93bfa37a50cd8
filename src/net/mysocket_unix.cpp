/*
 * Forwards to the system calls and reads errno, so the error functions must run before another
 * call changes it.
 */
#include "net/mysocket_unix.h"

#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

void MySocket_startup() {}
void MySocket_cleanup() {}

int MySocket_setnoblock(int fd) {
  int on = 1;
  return ioctl(fd, FIONBIO, &on);
}

int MySocket_close(int fd) {
  return close(fd);
}

const char* MySocket_strerror() {
  return std::strerror(errno);
}

int MySocket_error() {
  switch (errno) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the values differ, since duplicate case labels are an error.
    case EWOULDBLOCK:
#endif
    case EINTR:
      return 1;
    case ECONNRESET:
      return 2;
    default:
      return 0;
  }
}
