#pragma once
// Thin wrappers over the BSD socket calls, so the transport reads the same on
// every platform. On this platform start-up and clean-up have nothing to do.

void MySocket_startup();
void MySocket_cleanup();

// Non-blocking mode through FIONBIO; the result of ioctl (-1 on failure).
int MySocket_setnoblock(int fd);
int MySocket_close(int fd);

// Text of the last system error.
const char* MySocket_strerror();

// Classification of the last system error:
//   1: the operation would block, or was interrupted by a signal: retry later
//   2: the connection was reset
//   0: anything else
int MySocket_error();
