// area_linker.cpp -- the driver's side of a base linker call: the console and
// log reporter, the link context of an area, and the run's counters and area
// index after the call.
#include "driver/area_linker.h"

#include "areas/area_record.h"
#include "config/area_index.h"
#include "config/catalogue.h"
#include "driver/run_log.h"
#include "driver/run_state.h"
#include "driver/translation_tables.h"
#include "formats/jam/jam_linker.h"
#include "formats/msg/msg_linker.h"
#include "formats/squish/squish_linker.h"
#include "support/fatal_error.h"
#include "support/paths.h"
#include "support/command_line.h"

namespace qm {
namespace {

// Links one area and folds the result back into the run. LinkAreaAt looks the area up,
// MakeLinkContext gathers what a linker needs, the linker for the base type does the work, and the
// run's counters and the area index take what it returns. The reporter, the Escape poll and the
// Hudson bases outlive a single area, so successive calls share them.
ConsoleLogReporter g_consoleLogReporter;
// Borrowed, not owned: a reporter installed through SetRunReporter must stay alive until another
// replaces it. The pointer is never null.
Reporter* g_reporter = &g_consoleLogReporter;

// The poll is created on the first call and reused, so g_run.Keyboard must be set before the first
// context is made; a later change has no effect while g_run.Escape is held.
EscapePoll& RunEscape() {
  if (!g_run.Escape) {
    KeyboardInput& keyboard = g_run.Keyboard != nullptr ? *g_run.Keyboard : ConsoleKeyboard();
    g_run.Escape = std::make_unique<EscapePoll>(keyboard, g_settings.EscapeAction,
                                                g_settings.EscapeCheckEvery);
  }
  return *g_run.Escape;
}

}  // namespace

void ConsoleLogReporter::Report(const ReportEvent& event) { WriteLog(event.levels, event.text); }

void ConsoleLogReporter::Progress(std::string_view text) { ConsoleText(text); }

uint32_t ConsoleLogReporter::LogClasses() const { return g_settings.LogClasses; }

Reporter& RunReporter() { return *g_reporter; }

void SetRunReporter(Reporter* reporter) {
  g_reporter = reporter != nullptr ? reporter : &g_consoleLogReporter;
}

LinkContext MakeLinkContext(const std::string& areaName, int32_t position) {
  LinkContext context(g_settings, g_catalogue, RunReporter(), RunEscape(), g_run.Progress,
                      g_translationTables);
  context.areaName = areaName;
  context.clean = g_run.Clean;
  if (SwitchPresent("/msgtolink")) context.msgToLink = SwitchNumber("/msgtolink");
  context.lockPatience = g_run.LockPatience;
  context.scanThreads = g_run.ScanThreads;
  context.startCache = GetStartCache(g_areaIndex, position);
  context.loopTreePath =
      g_run.LoopTreePath.empty() ? ProgramDirectory() + "looptree.lst" : g_run.LoopTreePath;
  return context;
}

LinkOutcome LinkAreaAt(int32_t position, uint8_t baseType, LinkMode mode,
                       const LinkOptions& options) {
  // Position 0 needs the first test: it would pass the size comparison and then read index -1.
  // With 3 areas, 1 to 3 are accepted and 3 reads index 2.
  if (position < 1 || static_cast<size_t>(position) > g_areaList.size()) {
    throw FatalError(kInternalError, "LinkAreaAt: no area at position " + std::to_string(position));
  }
  const AreaRecord area = g_areaList[static_cast<size_t>(position - 1)];
  // The name comes from the run, not from the record just read, so g_run.CurrentAreaName must
  // already be set for this area.
  LinkContext context = MakeLinkContext(g_run.CurrentAreaName, position);
  if (baseType == kBaseBoard && !g_run.HudsonBases) {
    g_run.HudsonBases = std::make_unique<HudsonRunBases>();
  }
  // The last branch takes every base type not tested above it, so callers must keep out types that
  // are not *.MSG.
  const LinkResult result =
      baseType == kBaseJam      ? LinkJamArea(area, mode, options, context)
      : baseType == kBaseSquish ? LinkSquishArea(area, mode, options, context)
      : baseType == kBaseBoard  ? g_run.HudsonBases->LinkBoard(g_settings.HudsonFolder, area.Board,
                                                               mode, options, context)
                                : LinkMsgArea(area, mode, options, context);
  // Stored under the same position MakeLinkContext reads it from; without a new cache nothing is
  // written to the index.
  if (result.startCache) PutStartCache(g_areaIndex, position, *result.startCache);
  if (result.linked) g_run.AreasLinked += 1;
  // Added even when result.linked is false, unlike the area count.
  g_run.MessagesRead += result.messages;
  g_run.LinksMade += result.links;
  return result.outcome;
}

}  // namespace qm
