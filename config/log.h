// log.h -- the classes of the run's log events, which the reports carry and
// the LogClasses setting selects, and the mark each class shows in the log.
// The log itself is the driver's (driver/run_log.h).
#pragma once

#include <cstdint>

namespace qm {

enum LogLevel : uint32_t {
  LOG_INFO = 0x1,
  LOG_STAT = 0x2,
  LOG_ERROR = 0x4,
  LOG_SESSION = 0x8,
  LOG_SUMMARY = 0x10,
  LOG_LOOP = 0x20,
  LOG_HOLD = 0x40000000u,
  LOG_SCREEN = 0x80000000u,
};

// The mark of a level word: chosen by its lowest set bit (' ', '*', '!', '-',
// '?' for every higher bit).
constexpr char LogMark(uint32_t level) {
  if (level & LOG_INFO) return ' ';
  if (level & LOG_STAT) return '*';
  if (level & LOG_ERROR) return '!';
  if (level & LOG_SESSION) return '-';
  return '?';
}


}  // namespace qm
