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
#include "driver/area_linker.h"
#include "support/paths.h"
#include "support/text.h"

namespace qm {

namespace {

struct NamedList {
  std::vector<std::string>* paths;
  uint8_t baseType;
  LinkMode mode;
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
  const std::string path = list.baseType == kBaseJam      ? JamBasePath(given)
                           : list.baseType == kBaseSquish ? SquishBasePath(given)
                                                          : given;
  g_run.CurrentAreaName = list.baseType == kBaseMsg ? WithTrailingSeparator(path) : path;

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
  const LinkOutcome outcome =
      LinkAreaAt(decision.position, list.baseType, list.mode, decision.options);
  if (outcome == LinkOutcome::kNotLinked) ++g_run.AreasNotLinked;
  if (outcome == LinkOutcome::kEscape && g_settings.EscapeAction == kActionEndRun) {
    SaveAreaIndex(g_areaIndex, g_run.BaseDirectory, g_settings.UseAreaIndex);
    ExitRun(0, 3);
  }
  if (outcome == LinkOutcome::kNoMemory && g_settings.OnLowMemory == kActionEndRun) {
    SaveAreaIndex(g_areaIndex, g_run.BaseDirectory, g_settings.UseAreaIndex);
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
      {&g_run.JamBases, kBaseJam, LinkMode::kReplyIds, g_settings.CmdLineLinkFlags},
      {&g_run.JamSubjectBases, kBaseJam, LinkMode::kSubject, g_settings.CmdLineSubjectFlags},
      {&g_run.MsgBases, kBaseMsg, LinkMode::kReplyIds, g_settings.CmdLineLinkFlags},
      {&g_run.MsgSubjectBases, kBaseMsg, LinkMode::kSubject, g_settings.CmdLineSubjectFlags},
      {&g_run.SquishBases, kBaseSquish, LinkMode::kReplyIds, g_settings.CmdLineLinkFlags},
      {&g_run.SquishSubjectBases, kBaseSquish, LinkMode::kSubject,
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
