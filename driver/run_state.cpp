// run_state.cpp -- the run's shared state, the progress marker, the exit
// routine, the fatal-failure report and the capacity estimate.
#include "driver/run_state.h"

#include <exception>

#include "config/catalogue.h"
#include "config/log.h"
#include "config/settings.h"
#include "support/endian.h"
#include "support/system_services.h"
#include "support/text.h"

namespace qm {

RunState g_run;
Settings g_settings;

namespace {

constexpr uint32_t kBelowPhase = kProgressPhaseUnit - 1;    // bits 23..0
constexpr uint32_t kLinkerFields = kProgressStepUnit - 1;   // bits 19..0
constexpr uint32_t kPassFields = kProgressLinkerUnit - 1;   // bits 11..0

}  // namespace

void ProgressNextPhase() {
  g_run.ProgressMarker = (g_run.ProgressMarker + kProgressPhaseUnit) & ~kBelowPhase;
}
void ProgressNextStep() { g_run.ProgressMarker += kProgressStepUnit; }
void ProgressLinkerStep() { g_run.ProgressMarker += kProgressLinkerUnit; }
void ProgressLinkerEnd() { g_run.ProgressMarker &= ~kLinkerFields; }
void ProgressPassStep() { g_run.ProgressMarker += kProgressPassUnit; }
void ProgressSubStep() { g_run.ProgressMarker += kProgressSubStepUnit; }
void ProgressPassEnd() { g_run.ProgressMarker &= ~kPassFields; }

ProgressLinkerScope::~ProgressLinkerScope() {
  if (std::uncaught_exceptions() == 0) ProgressLinkerEnd();
}

ProgressPassScope::~ProgressPassScope() {
  if (std::uncaught_exceptions() == 0) ProgressPassEnd();
}

std::string SummaryLine() {
  return ShortString(std::to_string(g_run.AreasLinked) + g_catalogue.GetMessage(5) + " " +
                     std::to_string(g_run.MessagesRead) + g_catalogue.GetMessage(1) + " " +
                     std::to_string(g_run.LinksMade) + g_catalogue.GetMessage(2));
}

void ExitRun(int32_t messageNumber, int exitCode) {
  if (messageNumber > 0) {
    WriteLog(LOG_SCREEN, g_catalogue.GetMessage(messageNumber));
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
  uint32_t marker = g_run.ProgressMarker;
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

int32_t CapacityEstimate(int32_t memory, int32_t recordSize, int32_t pageSize,
                         int32_t indexStep) {
  if (recordSize <= 0 || pageSize <= 0) return 0;
  int64_t perRecord = ((static_cast<int64_t>(recordSize) + 15) & 0xFFF0) + 4;
  int64_t perPage = perRecord * pageSize;
  if (indexStep > 0) {
    int64_t steps = (5 * static_cast<int64_t>(pageSize) + indexStep - 1) / indexStep;
    perPage += steps * 4 * indexStep;
  }
  if (perPage <= 0 || perPage > INT32_MAX) return 0;
  int32_t page = static_cast<int32_t>(perPage);

  if ((memory % page) / recordSize < 256) {
    return static_cast<int32_t>((memory / page) * static_cast<int64_t>(pageSize));
  }
  // memory > 0 here: the remainder above was positive.
  int shift = 0;
  while (INT32_MAX / (static_cast<int64_t>(memory) << shift) > 4) ++shift;
  int32_t quotient = static_cast<int32_t>((static_cast<int64_t>(memory) << shift) / page);
  int log2Page = 0;
  while ((int64_t{1} << log2Page) < pageSize) ++log2Page;
  if (log2Page >= shift) {
    return static_cast<int32_t>(static_cast<uint32_t>(quotient) << (log2Page - shift));
  }
  return quotient >> (shift - log2Page);
}

}  // namespace qm
