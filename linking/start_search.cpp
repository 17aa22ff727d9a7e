// start_search.cpp -- the dated start search ("FindDay") over any base index.
#include "linking/start_search.h"

#include <algorithm>

#include "config/log.h"
#include "linking/link_options.h"
#include "support/system_services.h"

namespace qm {
namespace {

// Picks the index entry a linking run starts from and runs the linker from there. LinkFromStart
// asks ChooseStart, which either counts entries back from the end or has FindStartByDate search by
// date, with bounds narrowed by the area's start cache. The index is shared and has one position:
// LiveDate moves it, so each probe seeks first and asks CurrentEntry right afterwards.
constexpr int64_t kSecondsPerDay = 86400;
constexpr int kMaxSearchSteps = 63;

// The date search proper, between the entries lo and hi.
int32_t SearchStart(DatedIndex& index, int64_t lo, int64_t target, int64_t hi,
                    Reporter& reporter) {
  const int64_t entries = index.Entries();
  if (entries < 2) return 0;
  int64_t first = 0;
  index.SeekEntry(0);
  if (!index.LiveDate(true, first)) return kNoLiveMessage;
  if (first >= target) return 0;
  int64_t newest = first;
  index.SeekEntry(entries - 1);
  // The result can be ignored, as newest already holds the date of the first live message.
  index.LiveDate(false, newest);
  if (newest < target) return kNothingRecent;
  int64_t probe = 0;
  index.SeekEntry(lo);
  if (!index.LiveDate(true, probe)) return kNoLiveMessage;
  for (int steps = 1;; ++steps) {
    const int64_t mid = (lo + hi) / 2;
    if (steps > kMaxSearchSteps) {
      reporter.Line(LOG_LOOP, "FindDay: Loop detected!");
      return static_cast<int32_t>(mid);
    }
    // Once lo and hi are neighbours, mid rounds down to lo: 4 and 5 give 4, and the search ends
    // there.
    if (mid == lo || mid == hi) return static_cast<int32_t>(mid);
    index.SeekEntry(mid);
    if (!index.LiveDate(true, probe)) {
      index.SeekEntry(mid);
      // No live message lies on either side of mid, so there is no date to decide by and the lower
      // bound is taken.
      if (!index.LiveDate(false, probe)) return static_cast<int32_t>(lo);
    }
    // LiveDate may have passed over entries, so the bound moves to the entry that gave the date,
    // not to mid.
    const int64_t p = index.CurrentEntry() - 1;
    if (probe < target) {
      lo = p;
    } else {
      hi = p;
    }
  }
}

}  // namespace

int32_t FindStartByDate(DatedIndex& index, int32_t days, const StartCache& cache,
                        std::optional<StartCache>& renewed, Reporter& reporter) {
  const int64_t today = (SecondsNow() + kSecondsPerDay - 1) / kSecondsPerDay;
  const int64_t target = (today - days) * kSecondsPerDay;
  const int64_t entries = index.Entries();
  int64_t lo = 0;
  int64_t hi = entries - 1;

  if (cache.cachedPosition > 0 && cache.cachedPosition < entries) {
    int32_t key = 0;
    int32_t offset = 0;
    index.EntryStamp(cache.cachedPosition, key, offset);
    // Both words must match, otherwise the position may now belong to another message and the full
    // range is searched.
    if (key == cache.cachedEntryKey && offset == cache.cachedEntryOffset) {
      // renewed stays unset here, as the cache already holds this answer; it also stays unset when
      // the search finds nothing.
      if (cache.cachedDate == static_cast<int32_t>(target)) return cache.cachedPosition;
      if (target < cache.cachedDate) {
        hi = cache.cachedPosition;
      } else {
        lo = cache.cachedPosition;
      }
    }
  }

  const int32_t r = SearchStart(index, lo, target, hi, reporter);
  if (r >= 0) {
    StartCache found{static_cast<int32_t>(target), r, 0, 0};
    index.EntryStamp(r, found.cachedEntryKey, found.cachedEntryOffset);
    renewed = found;
  }
  return r;
}

int64_t ChooseStart(DatedIndex& index, const LinkOptions& options, LinkContext& context,
                    uint32_t& optionWord, std::optional<StartCache>& renewed) {
  if (options.LinkDepth < 0) {
    const int64_t start = std::max<int64_t>(index.Entries() + options.LinkDepth, 0);
    // Reaching the first entry exactly counts too: 50 entries with a depth of -50 give start 0 and
    // the flag.
    if (start == 0) optionWord |= kFreshLink;
    return start;
  }
  const int32_t start =
      FindStartByDate(index, options.LinkDepth, context.startCache, renewed, context.reporter);
  if (start < 0) {
    const Message why = start == kNoLiveMessage ? Message::kNoLiveMessage : Message::kNothingRecent;
    context.reporter.Line(LOG_SCREEN | LOG_INFO, context.areaName + context.Text(why), why);
  }
  return start;
}

void LinkFromStart(DatedIndex& index, LinkMode mode, const LinkOptions& options,
                   LinkContext& context, LinkResult& result, const LinkFromEntry& link) {
  context.progress.LinkerStep();
  uint32_t optionWord = options.Options;
  // Must come before link is called, because it may add kFreshLink to optionWord.
  const int64_t start = ChooseStart(index, options, context, optionWord, result.startCache);
  // link is not called then, and result.outcome keeps the value it came with.
  if (start < 0) return;
  context.progress.LinkerStep();
  result.outcome = link(mode, start, optionWord);
}

}  // namespace qm
