// msg_linker.h -- links the reply chains of one *.MSG directory (one FTS-0001
// stored message per file) and writes back the reply fields that changed.
#pragma once

#include <cstdint>

#include "config/settings.h"
#include "linking/jam_linker.h"  // LinkMode, LinkOutcome

namespace qm {

// Option bit the area loop sets from the area's ReplaceUnlinked flag: the
// subject pass also takes messages that carry a reply identifier but found
// no parent.
constexpr uint32_t kSubjectPassTakesUnparented = 0x04000000u;

// position: 1-based position of the area in g_areaList; mode: kModeKludges
// or kModeSubject. Reads SoftMsgIdMask, Options and CharPairs of options.
// Returns 0 (done), -1 (given up for lack of memory, only when OnLowMemory
// is not 0), -3 (Escape) or -4 (the directory is missing, or headers could
// not be written: only the links that reached the base count as made). Adds to the run counters and writes progress,
// result and error lines.
int32_t LinkMsgArea(int32_t position, int32_t mode, const LinkOptions& options);

}  // namespace qm
