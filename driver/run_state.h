// run_state.h -- the state of one run that every part of the program shares:
// directories, counters, the driver's lists, the progress marker, the exit
// routine, the fatal-failure report and the capacity estimate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "areas/area_record.h"

namespace qm {

struct RunState {
  std::string BaseDirectory;    // always ends with a path separator
  std::string ConfigPath;       // the quillmar.ini to read
  std::string ImportListPath;   // the import.jam to read and rewrite
  int32_t TosserType = 0;       // copy of the TosserType setting
  std::string TosserPath;       // TosserPath; types 0..6 get a trailing separator
  bool Clean = false;           // "/CLEAN" given: JAM write-back clears reply fields first

  // Counters of the summary line, raised by the base linkers.
  int32_t AreasLinked = 0;
  int32_t MessagesRead = 0;
  int32_t LinksMade = 0;

  // Shown in progress lines, messages and the fatal-failure report.
  std::string CurrentAreaName;

  // The six lists of the driver.
  std::vector<std::string> AreasToLink;      // tags, in the order read
  std::vector<std::string> JamBases;         // "/BN": JAM bases, by reply identifiers
  std::vector<std::string> JamSubjectBases;  // "/SBN": JAM bases, by subject
  std::vector<std::string> MsgBases;         // "/MP": *.MSG directories, by reply identifiers
  std::vector<std::string> MsgSubjectBases;  // "/SMP": *.MSG directories, by subject
  std::vector<std::string> SquishBases;         // "/SQ": Squish bases, by reply identifiers
  std::vector<std::string> SquishSubjectBases;  // "/SSQ": Squish bases, by subject
  std::vector<std::string> KeepList;         // tags written back to the import list

  // Where the run is; read only by the fatal-failure report (see below).
  uint32_t ProgressMarker = 0;

  // The pseudo-area of the primary *.MSG base ("!PRIMARYMSGBASE").
  AreaRecord PrimaryBase;
};

extern RunState g_run;

// Tag of the primary *.MSG base's pseudo-area; "!" keeps it apart from tosser tags.
inline constexpr const char* kPrimaryBaseTag = "!PRIMARYMSGBASE";

// ---- Progress marker -------------------------------------------------------
// One 32-bit word read as five fields from the top: bits 31..24 phase of the
// driver, 23..20 step within the phase, 19..12 step inside a base linker,
// 11..8 step inside a link pass, 7..0 sub-step. Carries run into the next
// field. The marker never changes behaviour.
constexpr uint32_t kProgressPhaseUnit = 1u << 24;
constexpr uint32_t kProgressStepUnit = 1u << 20;
constexpr uint32_t kProgressLinkerUnit = 1u << 12;
constexpr uint32_t kProgressPassUnit = 1u << 8;
constexpr uint32_t kProgressSubStepUnit = 1u;

void ProgressNextPhase();    // driver: next phase, bits 23..0 cleared
void ProgressNextStep();     // driver: next step of the phase
void ProgressLinkerStep();   // base linker: before each of its steps
void ProgressLinkerEnd();    // base linker: on return, bits 19..0 cleared
void ProgressPassStep();     // link pass: next step
void ProgressSubStep();      // link pass: next sub-step
void ProgressPassEnd();      // link pass: on return, bits 11..0 cleared

// Clear the linker's (or the pass's) fields when the scope is left normally.
// While an exception unwinds the marker is left alone, so the fatal-failure
// report still shows where the failure happened.
class ProgressLinkerScope {
 public:
  ProgressLinkerScope() = default;
  ~ProgressLinkerScope();
  ProgressLinkerScope(const ProgressLinkerScope&) = delete;
  ProgressLinkerScope& operator=(const ProgressLinkerScope&) = delete;
};

class ProgressPassScope {
 public:
  ProgressPassScope() = default;
  ~ProgressPassScope();
  ProgressPassScope(const ProgressPassScope&) = delete;
  ProgressPassScope& operator=(const ProgressPassScope&) = delete;
};

// ---- Ends of the run ---------------------------------------------------------
// Thrown to end the run in order; main catches it and returns exitCode. Not a
// std::exception, so handlers of ordinary errors cannot swallow it.
struct RunEnd {
  int exitCode;
};

// The summary line: areas linked, message 5, " ", messages read, message 1,
// " ", links made, message 2.
std::string SummaryLine();

// The exit routine: with messageNumber > 0 that catalogue message is written
// with LOG_SCREEN, otherwise the summary line with LOG_SCREEN|LOG_SUMMARY;
// then the catalogue is closed, the console title put back when ConsoleTitle
// is on, and RunEnd{exitCode} is thrown.
[[noreturn]] void ExitRun(int32_t messageNumber, int exitCode);

// The fatal-failure report line for errorNumber: current area name,
// " - Run-time error N, block a.b.c.d.e (XXXXXXXX)! Available memory - M".
std::string FatalReportLine(int errorNumber);
// Writes that line to the log only (LOG_INFO|LOG_STAT|LOG_ERROR|LOG_SESSION).
void WriteFatalReport(int errorNumber);

// How many records of recordSize bytes fit into memory bytes when they are
// kept in pages of pageSize records (a power of two), with a keyed index of
// the given step when indexStep > 0. 32-bit signed arithmetic throughout.
int32_t CapacityEstimate(int32_t memory, int32_t recordSize, int32_t pageSize,
                         int32_t indexStep);

}  // namespace qm
