#pragma once
// Small helpers for text that comes from the network or from variables.

#include <string>
#include <utility>

namespace kx::netutil {

// Text from a server, fit for one console line: control characters (which
// would start new lines or move the cursor) become '?'.
std::string printable(const std::string& text);

// "host:port" into the host and the port; no ':' gives the whole text and
// the default port. The port is the number after the first ':', as atoi
// reads it, kept to 16 bits (no number gives port 0).
std::pair<std::string, unsigned short> parse_port(const std::string& text,
                                                  unsigned short defaultPort);

}  // namespace kx::netutil
