// jam_linker.h -- links the reply chains of one JAM message base.
#pragma once

#include <cstdint>

#include "config/settings.h"

namespace qm {

enum LinkMode : int32_t { kModeKludges = 0, kModeSubject = 1 };
enum LinkOutcome : int32_t { kOutcomeDone = 0, kOutcomeNoMemory = -1, kOutcomeEscape = -3 };

// position: 1-based position of the area in g_areaList.
int32_t LinkJamArea(int32_t position, int32_t mode, const LinkOptions& options);

}  // namespace qm
