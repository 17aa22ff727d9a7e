// area_dispatch.h -- the list of areas to link and the decision for each.
#pragma once

#include <cstdint>
#include <string>

namespace qm {

// Fills the areas-to-link list and the four command-line lists; false when
// there is nothing to link.
bool CollectAreas();
// Decides and links one entry of the areas-to-link list; returns the
// linker's outcome (0 done or skipped, -1 out of memory, -3 Escape).
int32_t LinkAreaEntry(const std::string& entry);
// Rewrites, hands over or deletes the import list after the area loop.
void FinishImportList();

}  // namespace qm
