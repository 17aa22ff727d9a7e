// base_snapshot.h -- what an area's message base looks like now, for the
// record of "/CHANGED": a stat of each base file (the JAM header file's
// ModCounter read besides), or the *.MSG folder's highest number and count.
// Costs microseconds per area; nothing of the base is read otherwise.
#pragma once

#include <optional>

#include "areas/area_record.h"
#include "config/base_snapshots.h"
#include "config/settings.h"

namespace qm {

// The snapshot of the area's base (paths expanded as the linkers expand
// them); none for base types that have no files here (passthrough, boards).
std::optional<BaseSnapshot> TakeBaseSnapshot(const AreaRecord& area, const Settings& settings);

}  // namespace qm
