// log.h -- the run's log: one time-stamped line per event, optionally echoed
// to the console.
#pragma once

#include <cstdint>
#include <string>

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

void StartLog(const std::string& name, uint32_t mask);
void WriteLog(uint32_t level, const std::string& text);

}  // namespace qm
