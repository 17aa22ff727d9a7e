// run_state.cpp -- the run's state, the exit routine and the fatal-failure
// report.
#include "driver/run_state.h"

#include <cstdio>

#include "config/catalogue.h"
#include "driver/run_log.h"
#include "config/settings.h"
#include "support/endian.h"
#include "support/system_services.h"
#include "support/text.h"

namespace qm {

RunState g_run;
Settings g_settings;
Catalogue g_catalogue;
AreaList g_areaList;
AreaIndexLists g_areaIndex;

std::string SummaryLine() {
  return ShortString(std::to_string(g_run.AreasLinked) + g_catalogue.GetMessage(Message::kAreasLinked) + " " +
                     std::to_string(g_run.MessagesRead) + g_catalogue.GetMessage(Message::kMessages) + " " +
                     std::to_string(g_run.LinksMade) + g_catalogue.GetMessage(Message::kLinksMade));
}

void ExitRun(int32_t messageNumber, int exitCode, const std::string& detail) {
  if (messageNumber > 0) {
    std::string text = g_catalogue.GetMessage(messageNumber);
    if (!detail.empty()) text += " " + detail;
    WriteLog(LOG_SCREEN | LOG_ERROR, text);
  } else {
    WriteLog(LOG_SCREEN | LOG_SUMMARY, SummaryLine());
  }
  g_catalogue.Close();
  // The terminal's own title was pushed at start; restoring the console
  // brings it back.
  if (g_settings.ConsoleTitle) ConsoleRestore();
  throw RunEnd{exitCode};
}

std::string FatalReportLine(int errorNumber) {
  const uint32_t marker = g_run.Progress.Value();
  uint8_t markerBytes[4];
  PutU32LE(markerBytes, marker);
  std::string block = std::to_string(marker >> 24) + "." + std::to_string((marker >> 20) & 0xF) +
                      "." + std::to_string((marker >> 12) & 0xFF) + "." +
                      std::to_string((marker >> 8) & 0xF) + "." + std::to_string(marker & 0xFF);
  return ShortString(g_run.CurrentAreaName + " - Run-time error " + std::to_string(errorNumber) +
                     ", block " + block + " (" + HexBytes(markerBytes, 4) +
                     ")! Available memory - " + std::to_string(MemoryAvailable()));
}

// Logged as ever, and written to standard error as well: without a log a
// failed run would show nothing but its exit code. Standard output, which
// may be a pipe or the null device, gets nothing.
void WriteFatalReport(int errorNumber) {
  const std::string line = FatalReportLine(errorNumber);
  WriteLog(LOG_INFO | LOG_STAT | LOG_ERROR | LOG_SESSION, line);
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace qm
