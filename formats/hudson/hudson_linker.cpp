// hudson_linker.cpp -- what is Hudson's around the engine: a base opened
// and read once per run for all the boards it serves, the board dispatch,
// the reports of a damaged base, and one board linked through the engine
// (LinkByKludges, LinkBySubject) with the Hudson adapter.
#include "formats/hudson/hudson_linker.h"

#include <algorithm>

#include "config/log.h"
#include "formats/hudson/hudson_adapter.h"
#include "linking/kludge_link.h"
#include "linking/start_search.h"
#include "linking/subject_link.h"
#include "support/paths.h"

namespace qm {
namespace {

// The base's own problems the first time, then the board's.
void ReportProblems(HudsonBase& base, HudsonAdapter& adapter, uint16_t board) {
  for (HudsonProblem& problem : base.Problems()) {
    if (problem.reported) continue;
    if (problem.board != 0 && problem.board != board) continue;
    adapter.Report(problem);
    problem.reported = true;
  }
}

void ReportUnusableBase(LinkContext& context, const std::string& folder, const std::string& err) {
  context.reporter.Progress("\r");
  ReportEvent event;
  event.levels = LOG_SCREEN | LOG_ERROR;
  event.message = Message::kHudsonBaseUnusable;
  event.file = folder;
  event.text = context.areaName + context.Text(Message::kHudsonBaseUnusable) + " " + err;
  context.reporter.Report(event);
}

}  // namespace

bool OpenHudsonBase(HudsonBase& base, const std::string& folder, HudsonLayout layout,
                    LinkContext& context) {
  std::string err;
  if (base.Open(folder, layout, err)) return true;
  ReportUnusableBase(context, folder, err);
  return false;
}

LinkResult LinkHudsonArea(const std::string& folder, HudsonLayout layout, uint16_t board,
                          LinkMode mode, const LinkOptions& options, LinkContext& context) {
  HudsonBase base;
  if (!OpenHudsonBase(base, folder, layout, context)) {
    LinkResult result;
    result.outcome = LinkOutcome::kNotLinked;
    return result;
  }
  return LinkHudsonBoard(base, board, mode, options, context);
}

bool HudsonRunBases::LinkableBoard(uint16_t board) {
  return board >= 1 && board <= GeometryOf(HudsonLayout::kGoldbase).maxBoard;
}

LinkResult HudsonRunBases::LinkBoard(const std::string& folder, uint16_t board, LinkMode mode,
                                     const LinkOptions& options, LinkContext& context) {
  const HudsonLayout layout = board <= GeometryOf(HudsonLayout::kHudson).maxBoard
                                  ? HudsonLayout::kHudson
                                  : HudsonLayout::kGoldbase;
  auto it = std::find_if(opened_.begin(), opened_.end(), [&](const Opened& o) {
    return o.folder == folder && o.layout == layout;
  });
  if (it == opened_.end()) {
    Opened o{folder, layout, std::make_unique<HudsonBase>(), {}};
    if (!o.base->Open(folder, layout, o.err)) o.base.reset();
    opened_.push_back(std::move(o));
    it = opened_.end() - 1;
  }
  if (!it->base) {
    // Each board of a base that cannot be read is reported, and not linked.
    ReportUnusableBase(context, folder, it->err);
    LinkResult result;
    result.outcome = LinkOutcome::kNotLinked;
    return result;
  }
  return LinkHudsonBoard(*it->base, board, mode, options, context);
}

LinkResult LinkHudsonBoard(HudsonBase& base, uint16_t boardNumber, LinkMode mode,
                           const LinkOptions& options, LinkContext& context) {
  ProgressLinkerScope progressScope(context.progress);
  context.progress.LinkerStep();
  LinkResult result;
  HudsonAdapter adapter(base, boardNumber, context, mode == LinkMode::kSubject);
  ReportProblems(base, adapter, boardNumber);

  LinkFromStart(
      adapter, mode, options, context, result,
      [&](LinkMode linkMode, int64_t start, uint32_t optionWord) {
        // A stored chain cannot be taken apart into the tree it was laid
        // out from, so a window cannot be hung into its older threads one
        // reply at a time: with LinkOlderParents the board (in memory
        // already) is linked from its first message, as a full relink
        // links it.
        if (linkMode == LinkMode::kReplyIds && context.settings.LinkOlderParents) start = 0;
        adapter.SetStart(start);
        return linkMode == LinkMode::kSubject
                   ? LinkBySubject(adapter, context, start, optionWord, options.Relink, options,
                                   result)
                   : LinkByKludges(adapter, context, start, optionWord, options.Relink, options,
                                   result);
      });
  context.progress.LinkerStep();
  base.Unlock();
  return result;
}

}  // namespace qm
