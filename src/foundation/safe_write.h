// Replacing a file without ever leaving it half written.
#pragma once

#include <optional>
#include <string>

namespace kx {

enum class WriteFileResult { ok, open_failed, write_failed };

// Writes a file without ever leaving a half-written file in place of an
// existing one: a regular (or new) target is written to a temporary file
// beside it and renamed over it; a target that exists but is not a regular
// file (a device) is written directly. The new file keeps the old one's
// permissions, or gets the usual ones for a new file, unless mode is given.
// On failure *why holds the reason.
WriteFileResult write_file_safely(const std::string& path, const std::string& content,
                                  std::string* why, std::optional<unsigned> mode = std::nullopt);

}  // namespace kx
