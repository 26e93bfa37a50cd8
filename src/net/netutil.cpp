#include "net/netutil.h"

#include <cstdlib>

namespace kx::netutil {

namespace {

long long toLongLong(const std::string& text) {
  // strtoll saturates where atoi would overflow.
  return std::strtoll(text.c_str(), nullptr, 10);
}

}  // namespace

std::string printable(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return out;
}

std::pair<std::string, unsigned short> parse_port(const std::string& text,
                                                  unsigned short defaultPort) {
  auto colon = text.find(':');
  if (colon == std::string::npos) return {text, defaultPort};
  long long v = toLongLong(text.substr(colon + 1));
  // Kept to the low 16 bits, as a conversion to the port type would.
  return {text.substr(0, colon),
          static_cast<unsigned short>(static_cast<unsigned long long>(v) & 0xFFFF)};
}

}  // namespace kx::netutil
