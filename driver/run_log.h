// run_log.h -- the run's log: one time-stamped line per event, optionally
// echoed to the console. The file is opened and closed around every line, so
// it is complete up to the last event even when the run ends abruptly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/log.h"

namespace qm {

// Sets the log file and the enabled classes; called once, after the
// configuration has been read. Until then nothing reaches a file, while
// LOG_SCREEN texts still reach the console.
void StartLog(const std::string& name, uint32_t mask);

// Writes one event: to the file when (level & mask) != 0 (the line is kept
// back with LOG_HOLD until the next line that reaches the file), and the text
// alone to standard output when level has LOG_SCREEN. The first line of a run
// is preceded by two empty lines; when the file cannot be opened then,
// "Can't open log: <name>" is shown once and the log is skipped from then on.
void WriteLog(uint32_t level, const std::string& text);

// Writes text to the console at once, without a line end (progress lines
// start with a carriage return and overwrite each other).
void ConsoleText(std::string_view text);

// The enabled classes (0 before StartLog).
uint32_t LogMask();

// Back to the state at program start (tests).
void ResetLog();

}  // namespace qm
