// run_state.h -- the state of one run, owned by the driver: directories,
// counters, the driver's lists, the progress marker, the Escape poll, the
// reporter the linkers report through, the exit routine and the
// fatal-failure report.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "config/area_index.h"
#include "config/catalogue.h"
#include "config/reporter.h"
#include "config/settings.h"
#include "formats/hudson/hudson_linker.h"
#include "linking/escape_poll.h"
#include "linking/link_context.h"
#include "support/progress_marker.h"

namespace qm {

// The pseudo-area of the primary *.MSG base: "!" keeps its tag apart from
// every tosser's tags, and its progress and result lines show it under a
// name of its own.
inline constexpr const char* kPrimaryBaseTag = "!PRIMARYMSGBASE";
inline constexpr const char* kPrimaryBaseName = "Primary Msg base";

struct RunState {
  std::string BaseDirectory;    // always ends with a path separator
  std::string ConfigPath;       // the quillmar.ini to read
  std::string ImportListPath;   // the import.jam to read and rewrite
  int32_t TosserType = 0;       // copy of the TosserType setting
  std::string TosserPath;       // TosserPath; types 0..6 get a trailing separator
  std::string ImportLogName;    // a fidoconfig configuration's IMPORTLOG
  bool Clean = false;           // "/CLEAN": JAM and Squish write-back clears reply fields first
  // Progress texts (carriage returns, lines that overwrite each other) go to
  // the console only when it is a terminal; cron mail and pipes get the
  // result lines and the summary alone.
  bool ProgressShown = true;
  // The areas to link are those whose base changed since the last run
  // ("/CHANGED", or LinkChangedAreas without an import list).
  bool ChangedAreas = false;

  // Counters of the summary line, raised from the base linkers' results.
  int32_t AreasLinked = 0;
  int32_t MessagesRead = 0;
  int32_t LinksMade = 0;
  // Areas and bases that could not be linked (a linker's kOutcomeNotLinked);
  // any makes the run end with kExitNotLinked.
  int32_t AreasNotLinked = 0;

  // Shown in progress lines, messages and the fatal-failure report.
  std::string CurrentAreaName;

  // The lists of the driver: the areas to link, the bases named on the
  // command line (one list per switch of driver/base_formats.cpp) and the
  // keep list.
  std::vector<std::string> AreasToLink;      // tags, in the order read
  std::vector<std::string> JamBases;         // "/BN": JAM bases, by reply identifiers
  std::vector<std::string> JamSubjectBases;  // "/SBN": JAM bases, by subject
  std::vector<std::string> MsgBases;         // "/MP": *.MSG directories, by reply identifiers
  std::vector<std::string> MsgSubjectBases;  // "/SMP": *.MSG directories, by subject
  std::vector<std::string> SquishBases;         // "/SQ": Squish bases, by reply identifiers
  std::vector<std::string> SquishSubjectBases;  // "/SSQ": Squish bases, by subject
  std::vector<std::string> HudsonBoards;        // "/HB": Hudson boards, by reply identifiers
  std::vector<std::string> HudsonSubjectBoards; // "/SHB": Hudson boards, by subject
  std::vector<std::string> KeepList;         // tags written back to the import list

  // Where the run is; read only by the fatal-failure report (see below).
  ProgressMarker Progress;

  // The Escape poll the linkers share (one counter for the whole run); made
  // from the settings at the first link.
  std::unique_ptr<EscapePoll> Escape;
  // Where the keys of the Escape check come from (tests put in their own).
  KeyboardInput* Keyboard = nullptr;
  // How long a linker waits for a base's write lock.
  std::chrono::milliseconds LockPatience = kDefaultLockPatience;
  // Threads a linker's scan may use.
  int32_t ScanThreads = kDefaultScanThreads;
  // Where circles are noted: the base directory's "looptree.lst" (set by
  // the run flow; when empty, the program's directory's).
  std::string LoopTreePath;

  // The Hudson bases of the area loop (and then of "/HB" and "/SHB"), each
  // read once for all its boards; closed when the loop ends.
  std::unique_ptr<HudsonRunBases> HudsonBases;

  // The pseudo-area of the primary *.MSG base ("!PRIMARYMSGBASE").
  AreaRecord PrimaryBase;
};

extern RunState g_run;

// The run's settings, read once by ReadSettings; the driver passes them on
// (the linkers get them through their context).
extern Settings g_settings;
// The loaded message catalogue.
extern Catalogue g_catalogue;
// The run's areas: the tosser's, in the order its reader met them, then the
// primary *.MSG base and the spare record the command-line bases reuse.
extern AreaList g_areaList;
// What quillmar.idx remembers for each area of g_areaList.
extern AreaIndexLists g_areaIndex;

// ---- Ends of the run ---------------------------------------------------------
// Thrown to end the run in order; main catches it and returns exitCode. Not a
// std::exception, so handlers of ordinary errors cannot swallow it.
struct RunEnd {
  int exitCode;
};

// Exit codes of a run stopped after an area, by lack of memory (OnLowMemory
// 2) or by Escape (EscapeAction 2).
constexpr int kExitNoMemory = 2;
constexpr int kExitEscape = 3;
// Exit code of a run that ended normally but could not link every area.
constexpr int kExitNotLinked = 4;

// The summary line: areas linked, message 5, " ", messages read, message 1,
// " ", links made, message 2.
std::string SummaryLine();

// The exit routine: with messageNumber > 0 that catalogue message (followed
// by a blank and detail when detail is given) is written with
// LOG_SCREEN|LOG_ERROR, so that the reason of an early end is in the log as
// well; otherwise the summary line with LOG_SCREEN|LOG_SUMMARY. Then the
// catalogue is closed, the console title put back when ConsoleTitle is on,
// and RunEnd{exitCode} is thrown.
[[noreturn]] void ExitRun(int32_t messageNumber, int exitCode, const std::string& detail = "");

// The fatal-failure report line for errorNumber: current area name,
// " - Run-time error N, block a.b.c.d.e (XXXXXXXX)! Available memory - M".
std::string FatalReportLine(int errorNumber);
// Writes that line to the log only (LOG_INFO|LOG_STAT|LOG_ERROR|LOG_SESSION).
void WriteFatalReport(int errorNumber);

}  // namespace qm
