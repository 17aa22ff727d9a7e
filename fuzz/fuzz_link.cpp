// fuzz_link.cpp -- the control word and the link context of the whole-base
// harnesses.
#include "fuzz/fuzz_link.h"

#include "linking/link_options.h"
#include "support/paths.h"
#include "testing/link_fixture.h"

namespace qm::fuzz {

// Turns a control word into link settings and hands the harnesses a context built on one run
// object that lasts as long as the process. The word 0x0C, for instance, gives reply-identifier
// mode with depth 6 - 8 = -2, while bit 7 replaces whatever depth the word holds.
FuzzLink LinkOfControl(uint32_t control) {
  FuzzLink link;
  link.mode = (control & 1) != 0 ? LinkMode::kSubject : LinkMode::kReplyIds;
  const int32_t depth = static_cast<int32_t>((control >> 1) & 0x3F);
  link.options.LinkDepth = (control & 0x80) != 0 ? -1000000 : depth - 8;
  link.options.Options =
      9 | ((control >> 8) & (kUseRfcIds | kChainOrphans | kLinkUnlinkedBySubject));
  link.options.Relink = (control & 0x40) != 0;
  return link;
}

bool OlderParentsOfControl(uint32_t control) { return (control & 0x10000) != 0; }

LinkContext QuietContext(bool olderParents) {
  // Static, so it outlives the call that returns a context made from it; events, lines and
  // progress would otherwise pile up from input to input.
  static testing::LinkRun run;
  run.settings.LinkOlderParents = olderParents;
  run.settings.HeaderExtension = "jhr";
  run.settings.IndexExtension = "jdx";
  run.settings.ConsoleTitle = false;
  run.settings.ConsoleOutput = 2;
  run.reporter.events.clear();
  run.reporter.lines.clear();
  run.reporter.progress.clear();
  ForgetAllDirectoryListings();
  LinkContext context = run.Context("FUZZ");
  context.lockPatience = std::chrono::milliseconds(0);
  return context;
}

}  // namespace qm::fuzz
