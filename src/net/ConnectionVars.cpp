/*
 * Copies the console's network and debug settings into atomics that the connection's threads can
 * read.
 */
#include "net/ConnectionVars.h"

#include "foundation/parameters.h"

namespace kx {

// Each value is stored separately, so a thread may briefly see a new net_delta_min beside an old
// net_delta_max.
void ConnectionVars::update(const Parameters& vars) {
  auto flag = [&](const char* name) { return Parameters::eval<bool>(vars[name]); };
  auto number = [&](const char* name) { return Parameters::parseInt(vars[name]); };
  debuggsold = flag("debuggsold");
  debugdt = flag("debugdt");
  debugdeltas = flag("debugdeltas");
  net_nopred = flag("net_nopred");
  fakelag = number("fakelag");
  net_delta_min = number("net_delta_min");
  net_delta_max = number("net_delta_max");
  net_delta_incr = number("net_delta_incr");
  net_delta_decr = number("net_delta_decr");
  net_force_wait = number("net_force_wait");
  net_maxpredict = number("net_maxpredict");
}

}  // namespace kx
