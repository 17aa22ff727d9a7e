// named_bases.cpp -- links the bases named with "/BN", "/SBN", "/MP", "/SMP",
// "/SQ" and "/SSQ": each path becomes the spare area record (the last of the
// area list) and is linked over the whole base with the top-level options.
#include "driver/named_bases.h"

#include <climits>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "config/area_index.h"
#include "config/settings.h"
#include "driver/area_dispatch.h"
#include "driver/run_state.h"
#include "linking/jam_linker.h"
#include "linking/msg_linker.h"
#include "linking/squish_linker.h"
#include "support/paths.h"
#include "support/text.h"

namespace qm {

namespace {

enum class NamedBase { kJam, kMsg, kSquish };

struct NamedList {
  std::vector<std::string>* paths;
  NamedBase base;
  int32_t mode;
  uint32_t options;
};

// Any of the four files of a JAM base names the base.
std::string JamBasePath(const std::string& path) {
  const std::string last = UpperCase(WordFromEnd(path, ".", 1));
  if (last == "JDT" || last == "JDX" || last == "JHR" || last == "JLR") {
    return TextBeforeWordFromEnd(path, ".", 1);
  }
  return path;
}

// Either file of a Squish base (and its lastread file) names the base.
std::string SquishBasePath(const std::string& path) {
  const std::string last = UpperCase(WordFromEnd(path, ".", 1));
  if (last == "SQD" || last == "SQI" || last == "SQL") return TextBeforeWordFromEnd(path, ".", 1);
  return path;
}

// Links one path; ends the run through ExitRun when the outcome asks for it.
void LinkNamedBase(const std::string& given, const NamedList& list) {
  const std::string path = list.base == NamedBase::kJam      ? JamBasePath(given)
                           : list.base == NamedBase::kSquish ? SquishBasePath(given)
                                                             : given;
  g_run.CurrentAreaName = list.base == NamedBase::kMsg ? WithTrailingBackslash(path) : path;

  // The spare record takes the path; a path whose upper-case form is the tag
  // of a tosser area is found as that area instead, which comes first.
  AreaRecord& spare = g_areaList.back();
  spare.Tag = ShortString(UpperCase(path), kMaxTagLength);
  spare.Path = path;
  spare.Visited = false;

  // Decided by the tag rather than the whole path, so that a path longer
  // than a tag still finds its record.
  const std::string tag = spare.Tag;
  const AreaDecision decision = DecideArea(tag);
  if (decision.position < 1) return;
  int32_t outcome = kOutcomeDone;
  switch (list.base) {
    case NamedBase::kJam:
      outcome = LinkJamArea(decision.position, list.mode, decision.options);
      break;
    case NamedBase::kMsg:
      outcome = LinkMsgArea(decision.position, list.mode, decision.options);
      break;
    case NamedBase::kSquish:
      outcome = LinkSquishArea(g_areaList[static_cast<size_t>(decision.position - 1)],
                               decision.position, list.mode, decision.options);
      break;
  }
  if (outcome == kOutcomeEscape && g_settings.EscapeAction == kActionEndRun) {
    SaveAreaIndex(g_run.BaseDirectory, g_settings.UseAreaIndex);
    ExitRun(0, 3);
  }
  if (outcome == kOutcomeNoMemory && g_settings.OnLowMemory == kActionEndRun) {
    SaveAreaIndex(g_run.BaseDirectory, g_settings.UseAreaIndex);
    ExitRun(0, 2);
  }
}

}  // namespace

void LinkNamedBases() {
  g_settings.ImportKeep = 0;
  g_settings.LinkAreaKinds = kLinkEchomail;
  g_settings.TopLevel.LinkDepth = INT32_MIN;
  g_settings.TopLevel.Relink = true;
  g_settings.ExcludeLink.clear();
  g_settings.KludgeLink.clear();
  g_settings.SubjLink.clear();

  const NamedList lists[] = {
      {&g_run.JamBases, NamedBase::kJam, kModeKludges, g_settings.CmdLineLinkFlags},
      {&g_run.JamSubjectBases, NamedBase::kJam, kModeSubject, g_settings.CmdLineSubjectFlags},
      {&g_run.MsgBases, NamedBase::kMsg, kModeKludges, g_settings.CmdLineLinkFlags},
      {&g_run.MsgSubjectBases, NamedBase::kMsg, kModeSubject, g_settings.CmdLineSubjectFlags},
      {&g_run.SquishBases, NamedBase::kSquish, kModeKludges, g_settings.CmdLineLinkFlags},
      {&g_run.SquishSubjectBases, NamedBase::kSquish, kModeSubject,
       g_settings.CmdLineSubjectFlags},
  };
  for (const NamedList& list : lists) {
    g_settings.TopLevel.Options = list.options;
    if (!g_areaList.empty()) {
      for (const std::string& path : *list.paths) LinkNamedBase(path, list);
    }
    list.paths->clear();
  }
}

}  // namespace qm
