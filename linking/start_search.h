// start_search.h -- where a dated run starts in a base's index: the first
// entry whose message is of the target day or later, found by a binary search
// on dates that the area's start cache shortens. The format gives the dates
// and the words that tell an entry again (DatedIndex); the search is the
// same for every format.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "config/area_index.h"
#include "config/reporter.h"
#include "config/settings.h"
#include "linking/link_context.h"

namespace qm {

// Start-search results.
constexpr int32_t kNoLiveMessage = -1;
constexpr int32_t kNothingRecent = -2;

// A base's index as the start search reads it.
class DatedIndex {
 public:
  virtual ~DatedIndex() = default;
  virtual int64_t Entries() = 0;
  virtual void SeekEntry(int64_t entry) = 0;
  // The entry the index stands on.
  virtual int64_t CurrentEntry() = 0;
  // The date (seconds since 1970, local time) of the nearest live message at
  // or after the entry the index stands on (forward), or at or before it
  // (backward); the index then stands right behind the entry that gave it.
  // False when there is none.
  virtual bool LiveDate(bool forward, int64_t& date) = 0;
  // The two words of `entry` the start cache keeps to know it again (the
  // format's own "no entry" values when it cannot be read).
  virtual void EntryStamp(int64_t entry, int32_t& key, int32_t& offset) = 0;
};

// The first index entry whose message is of the day `days` back or later;
// a cache that still names its entry answers the same target at once and
// halves the search otherwise. When an entry was found, `renewed` holds the
// cache to remember. kNoLiveMessage when the base has no live message,
// kNothingRecent when none is that recent. A search that does not end in 63
// steps logs "FindDay: Loop detected!" and takes where it stands.
int32_t FindStartByDate(DatedIndex& index, int32_t days, const StartCache& cache,
                        std::optional<StartCache>& renewed, Reporter& reporter);

// The entry a run starts from. LinkDepth below 0 counts entries back from
// the end; when that reaches the first entry the whole base is linked and its
// stored links are not loaded (FreshLink is added to optionWord). Otherwise
// FindStartByDate with LinkDepth days, whose two "nothing" results are
// reported (the base has no live message; none is that recent). Below 0:
// nothing is to be linked.
int64_t ChooseStart(DatedIndex& index, const LinkOptions& options, LinkContext& context,
                    uint32_t& optionWord, std::optional<StartCache>& renewed);

// Links a base in the area's mode from the entry ChooseStart gives (its
// result goes to result.startCache): `link` runs the mode from that entry
// with the option word ChooseStart left, and its outcome becomes the
// result's. Nothing is linked when there is nothing to link from.
using LinkFromEntry = std::function<LinkOutcome(LinkMode mode, int64_t start, uint32_t optionWord)>;
void LinkFromStart(DatedIndex& index, LinkMode mode, const LinkOptions& options,
                   LinkContext& context, LinkResult& result, const LinkFromEntry& link);

}  // namespace qm
