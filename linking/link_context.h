// link_context.h -- what a run gives a base linker (settings, the area's
// display name, the reporter, the Escape poll, the progress marker, the
// charset tables, the lock patience) and what the linker gives back.
// A linker reads nothing else of the run and changes nothing else of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "config/area_index.h"
#include "config/catalogue.h"
#include "config/reporter.h"
#include "config/settings.h"
#include "linking/charset_tables.h"
#include "linking/escape_poll.h"
#include "support/progress_marker.h"

namespace qm {

// How an area is linked: by its reply identifiers, by subject, or not at all.
enum class LinkMode : int32_t { kReplyIds = 0, kSubject = 1, kSkip = 2 };

// Done (linked, or nothing to link), given up for lack of memory, stopped by
// Escape, or not linked: the base could not be opened, locked or written;
// the area does not count as linked and its tag stays in the import list.
enum class LinkOutcome : int32_t { kDone = 0, kNoMemory = -1, kEscape = -3, kNotLinked = -4 };

// A scan of at least this many older index entries (LinkOlderParents) is
// split between two threads where the process may run on more than one
// processor.
constexpr int64_t kParallelScanEntries = 65536;

// The threads one scan may use at most (the older-parent scan splits in two).
constexpr int32_t kDefaultScanThreads = 2;

// How long a linker waits for a base's write lock before it gives up.
constexpr std::chrono::milliseconds kDefaultLockPatience{10000};

struct LinkContext {
  LinkContext(const Settings& settings, const Catalogue& catalogue, Reporter& reporter,
              EscapePoll& escape, ProgressMarker& progress, const TranslationTables& charsets)
      : settings(settings),
        catalogue(catalogue),
        reporter(reporter),
        escape(escape),
        progress(progress),
        charsets(charsets) {}

  const Settings& settings;
  const Catalogue& catalogue;
  Reporter& reporter;
  EscapePoll& escape;
  ProgressMarker& progress;
  const TranslationTables& charsets;

  std::string areaName;                 // shown in progress lines and reports
  bool clean = false;                   // "/CLEAN": JAM write-back clears reply fields first
  std::optional<int32_t> msgToLink;     // "/msgtolink N": *.MSG messages to load at most
  std::chrono::milliseconds lockPatience = kDefaultLockPatience;
  StartCache startCache;                // what the area index remembers for this area
  std::string loopTreePath;             // where circles are noted
  int64_t parallelScanEntries = kParallelScanEntries;  // tests lower it
  // Threads a scan may use; a second one is started only where the process
  // may run on more than one processor. A run whose file calls are counted
  // one by one (a fault plan) keeps to 1.
  int32_t scanThreads = kDefaultScanThreads;

  std::string Text(Message message) const { return catalogue.GetMessage(message); }
};

[[nodiscard]] inline bool Stopped(LinkOutcome outcome) { return outcome != LinkOutcome::kDone; }

struct [[nodiscard]] LinkResult {
  LinkOutcome outcome = LinkOutcome::kDone;
  bool linked = false;    // the area counts in the summary's areas
  int32_t messages = 0;   // messages read
  int32_t links = 0;      // links made
  // The start search's result to remember in the area index, when one ran.
  std::optional<StartCache> startCache;
};

}  // namespace qm
