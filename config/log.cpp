// log.cpp -- the run's log file and the console echo of events.
#include "config/log.h"

#include <cstdio>

#include "support/buffered_file.h"
#include "support/system_services.h"
#include "support/text.h"

namespace qm {

namespace {

constexpr int32_t kLogBufferSize = 1024;

struct LogState {
  std::string name;
  uint32_t mask = 0;
  std::string pending;      // a line kept back by LOG_HOLD
  bool firstLine = false;   // no line written in this run yet
};

LogState g_log;

void WriteConsoleLine(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

// Opens the log for appending, creating it when that fails.
bool OpenLogFile(BufferedFile& file) {
  if (g_log.name.empty()) return false;
  if (file.Open(kOpenAppend, g_log.name, 1, kLogBufferSize).Ok()) return true;
  return file.Open(kOpenCreate, g_log.name, 1, kLogBufferSize).Ok();
}

void WriteFileLine(BufferedFile& file, const std::string& line) {
  file.WriteText(line);
  file.WriteText("\r\n");
}

std::string TimeStamp() {
  CalendarDate date = Today();
  ClockTime time = TimeOfDay();
  return NumberText(date.day, 2) + "." + NumberText(date.month, 2) + "." +
         NumberText(date.year, 0) + " " + NumberText(time.hour, 2) + ":" +
         NumberText(time.minute, 2) + ":" + NumberText(time.second, 2);
}

}  // namespace

void StartLog(const std::string& name, uint32_t mask) {
  g_log.name = name;
  g_log.mask = mask;
  g_log.pending.clear();
  g_log.firstLine = true;
}

uint32_t LogMask() { return g_log.mask; }

void ResetLog() { g_log = LogState{}; }

char LogMark(uint32_t level) {
  if (level & LOG_INFO) return ' ';
  if (level & LOG_STAT) return '*';
  if (level & LOG_ERROR) return '!';
  if (level & LOG_SESSION) return '-';
  return '?';
}

void WriteLog(uint32_t level, const std::string& text) {
  std::string shortText = ShortString(text);
  // The file is touched only for an enabled class: with logging off no
  // empty log file is left behind.
  BufferedFile file;
  bool available = false;
  if ((level & g_log.mask) != 0) {
    available = OpenLogFile(file);
    if (available || g_log.firstLine) {
      if (g_log.firstLine && (level & LOG_HOLD) == 0) {
        g_log.firstLine = false;
        if (available) {
          file.WriteText("\r\n\r\n");
        } else {
          WriteConsoleLine("Can't open log: " + g_log.name);
        }
      }
      if (!g_log.pending.empty() && available) WriteFileLine(file, g_log.pending);
      std::string line = ShortString(TimeStamp() + "  (" + LogMark(level) + ") " + shortText);
      if (level & LOG_HOLD) {
        g_log.pending = line;
      } else {
        if (available) WriteFileLine(file, line);
        g_log.pending.clear();
      }
    }
  }
  if (level & LOG_SCREEN) WriteConsoleLine(shortText);
  if (available) file.Close();
}

void ConsoleText(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace qm
