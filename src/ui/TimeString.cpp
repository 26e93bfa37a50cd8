/*
 * Turns a count of milliseconds into clock text, with minutes and seconds padded by two_digits.
 */
#include "ui/TimeString.h"

namespace {

// Tens then ones, each by truncating division: -5 gives "0-5".
std::string two_digits(std::int64_t v) {
  return std::to_string(v / 10) + std::to_string(v % 10);
}

}  // namespace

std::string time_to_string(std::int64_t ms, int mode) {
  const std::int64_t seconds = ms / 1000;
  // 3725000 ms is 3725 s: 125 / 60 gives minute 2, so mode 0 returns "1:02:05".
  const std::int64_t minutes = (seconds % 3600) / 60;
  const std::int64_t secs = seconds % 60;
  const std::string mmss = two_digits(minutes) + ":" + two_digits(secs);
  if (mode == 0) return std::to_string(ms / 3600000) + ":" + mmss;
  if (mode == 1) return mmss;
  return {};
}
