// named_bases.cpp -- links the bases named with the switches of the format
// table ("/BN", "/SBN", "/MP", "/SMP", "/SQ", "/SSQ", "/HB", "/SHB"): each
// path (for a Hudson board: its board and folder) becomes the spare area
// record (the last of the area list) and is linked over the whole base with
// the top-level options.
#include "driver/named_bases.h"

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "config/catalogue.h"
#include "config/messages.h"
#include "config/settings.h"
#include "driver/area_dispatch.h"
#include "driver/area_linker.h"
#include "driver/base_formats.h"
#include "driver/run_log.h"
#include "driver/run_state.h"
#include "support/paths.h"
#include "support/text.h"

namespace qm {

namespace {

// Links one path; ends the run through ExitRun when the outcome asks for it.
void LinkNamedBase(const std::string& given, const BaseFormat& format, LinkMode mode) {
  const std::string path = NamedBasePath(format, given);
  g_run.CurrentAreaName = NamedBaseDisplayName(format, path);

  // A Hudson board: the board and the folder of its base.
  NamedBoard board;
  if (format.naming == BaseNaming::kBoardInFolder) {
    const std::optional<NamedBoard> named = ParseNamedBoard(path);
    if (!named) {
      WriteLog(LOG_SCREEN | LOG_ERROR,
               given + g_catalogue.GetMessage(Message::kHudsonBadBoardValue));
      ++g_run.AreasNotLinked;
      return;
    }
    board = *named;
  }

  // The spare record takes the path; a path whose upper-case form is the tag
  // of a tosser area is found as that area instead, which comes first.
  AreaRecord& spare = g_areaList.back();
  spare.Tag = ShortString(UpperCase(path), kMaxTagLength);
  spare.Path = board.folder.empty() ? path : board.folder;
  spare.Board = board.board;
  spare.BaseFolder = board.folder.empty() ? std::string() : WithTrailingSeparator(board.folder);
  spare.Visited = false;

  // Decided by the tag rather than the whole path, so that a path longer
  // than a tag still finds its record.
  const std::string tag = spare.Tag;
  const AreaDecision decision = DecideArea(tag);
  if (decision.position < 1) return;
  const LinkOutcome outcome = LinkAreaAt(decision.position, format, mode, decision.options);
  if (outcome == LinkOutcome::kNotLinked) ++g_run.AreasNotLinked;
  EndRunIfOutcomeAsks(outcome);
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

  for (const BaseFormat& format : BaseFormats()) {
    for (const BaseSwitch& named : format.switches) {
      std::vector<std::string>& paths = g_run.*named.paths;
      g_settings.TopLevel.Options = g_settings.*named.options;
      if (!g_areaList.empty()) {
        for (const std::string& path : paths) LinkNamedBase(path, format, named.mode);
      }
      paths.clear();
    }
  }
}

}  // namespace qm
