// kludge_link.h -- kludge mode of every base format: read the identifiers of
// every message from the start entry on into link records, build the chains,
// find older parents, and write back only the link fields that changed. The
// format's side comes through a BaseAdapter.
#pragma once

#include <cstdint>

#include "linking/base_adapter.h"
#include "linking/link_context.h"

namespace qm {

// The stored link as a link value: negated, so it counts as unconfirmed.
// Values no message number can take (the top bit set) become the one value
// that names no message and is never written back.
int32_t StoredLinkValue(uint32_t stored);

// A record counts among the links made when this run set or confirmed one of
// its links, or cleared a stale one, and it holds a link afterwards.
bool CountsAsLink(const LinkRecord& record);

// Links the base from index entry `start`. options: the area's option word
// (with FreshLink when stored links are not to be loaded); relink: its Relink
// flag. Counts go to result; the outcome is kNoMemory, kEscape or
// kNotLinked (the write lock was not had) when the area stopped.
LinkOutcome LinkByKludges(BaseAdapter& base, LinkContext& context, int64_t start,
                          uint32_t options, bool relink, const LinkOptions& area,
                          LinkResult& result);

}  // namespace qm
