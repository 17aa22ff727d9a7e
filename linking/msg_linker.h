// msg_linker.h -- links the reply chains of one *.MSG directory.
#pragma once

#include <cstdint>

#include "config/settings.h"
#include "linking/jam_linker.h"  // LinkMode, LinkOutcome

namespace qm {

// position: 1-based position of the area in g_areaList.
int32_t LinkMsgArea(int32_t position, int32_t mode, const LinkOptions& options);

}  // namespace qm
