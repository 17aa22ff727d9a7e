// subject_link.h -- subject mode of every base format: the messages of one
// subject form a single line, each one's first reply being the next message
// with that subject in index order, whose parent link points back. The links
// are computed first, without the lock, with the circle break the other
// modes have; then only the headers whose link fields change are written,
// re-read under the lock, in short batches so that a tosser waiting for it
// gets its turn.
#pragma once

#include <cstdint>

#include "linking/base_adapter.h"
#include "linking/link_context.h"

namespace qm {

// Links the base by subject from index entry `start`. relink: the area's
// Relink flag (a message that already has a parent is linked again). Counts
// go to result; kEscape or kNotLinked (the write lock was not had) when the
// area stopped.
LinkOutcome LinkBySubject(BaseAdapter& base, LinkContext& context, int64_t start,
                          uint32_t options, bool relink, const LinkOptions& area,
                          LinkResult& result);

}  // namespace qm
