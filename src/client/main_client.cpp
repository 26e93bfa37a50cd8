/*
 * Passes the arguments to client_main and returns its result.
 */
#include "client/startup.h"

int main(int argc, char** argv) {
  return kx::client_main(argc, argv);
}
