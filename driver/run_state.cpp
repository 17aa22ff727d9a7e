// run_state.cpp -- the run's state, the exit routine and the fatal-failure
// report.
#include "driver/run_state.h"

#include "config/catalogue.h"
#include "config/log.h"
#include "config/settings.h"
#include "support/endian.h"
#include "support/system_services.h"
#include "support/text.h"

namespace qm {

RunState g_run;
Settings g_settings;
Catalogue g_catalogue;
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

void WriteFatalReport(int errorNumber) {
  WriteLog(LOG_INFO | LOG_STAT | LOG_ERROR | LOG_SESSION, FatalReportLine(errorNumber));
}

}  // namespace qm
