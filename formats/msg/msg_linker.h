// msg_linker.h -- links the reply chains of one *.MSG directory (one FTS-0001
// stored message per file) and writes back the reply fields that changed.
#pragma once

#include <cstdint>

#include "areas/area_record.h"
#include "config/settings.h"
#include "linking/link_context.h"

namespace qm {

// The pseudo-area of the primary *.MSG base; "!" keeps its tag apart from
// tosser tags, and it is shown under a name of its own.
inline constexpr const char* kPrimaryBaseTag = "!PRIMARYMSGBASE";

// Links the *.MSG directory at record.Path in `mode`. Reads SoftMsgIdMask,
// Options and CharPairs of options. The outcome is kNoMemory only when
// OnLowMemory is not 0, and kNotLinked when the directory is missing or
// headers could not be written (only the links that reached the base count
// as made). Counts go to the result; progress, result and error lines to the
// context's reporter.
LinkResult LinkMsgArea(const AreaRecord& record, LinkMode mode, const LinkOptions& options,
                       LinkContext& context);

}  // namespace qm
