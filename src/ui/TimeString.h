// The clock text of the status bar and the scoreboard.
#pragma once

#include <cstdint>
#include <string>

// Mode 0 "h:mm:ss", mode 1 "mm:ss" (hours dropped), any other mode "".
// Every field comes from truncating divisions, so a negative time shows its
// minus signs inside the fields ("00:0-5" for -5000 ms in mode 1). Takes 64
// bits: callers pass differences of two game times.
std::string time_to_string(std::int64_t ms, int mode);
