// Parameters::read on arbitrary bytes: into a fresh store (as for a block
// from a peer), and merged into a store whose variables carry clamping
// triggers. A block that reads must write back to bytes that read again to
// the same store.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/parameters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Parameters fresh;
  bool ok = true;
  try {
    fresh.read(data, size);
  } catch (const Parameters::Exception&) {
    ok = false;
  }
  if (ok) {
    std::vector<unsigned char> out(fresh.size_to_write());
    fresh.write(out.data());
    Parameters again;
    again.read(out.data(), out.size());
    if (again.size() != fresh.size()) std::abort();
    for (const auto& kv : fresh)
      if (!again.has(kv.first) || again[kv.first] != kv.second.value) std::abort();
  }

  static ParamRange<int> range(1, 500);
  static ParamRange<double> unit(0.0, 1.0);
  static ParamLowerBound<int> low(0);
  static ParamLowerBound<double> lowd(0.5);
  Parameters vars;
  vars.init("a", 10, &range);
  vars.init("b", 0.5, &unit);
  vars.init("c", 1, &low);
  vars.init("d", 1.0, &lowd);
  try {
    vars.read(data, size);
  } catch (const Parameters::Exception&) {}
  return 0;
}
