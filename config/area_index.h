// area_index.h -- quillmar.idx: where each JAM area's last start search ended,
// kept in four lists parallel to the area list.
#pragma once

#include <cstdint>
#include <string>

namespace qm {

// Loads the tosser's areas and, when useIndex, the area index. Returns the
// tosser reader's result (0 read, 1 failed to open, 2 not recognised).
uint8_t LoadAreas(int32_t tosserType, const std::string& tosserPath,
                  const std::string& baseDirectory, bool useIndex);
// 0 = written or not wanted, 1 = the file did not open.
int SaveAreaIndex(const std::string& baseDirectory, bool useIndex);
// Appends -1 to each of the four lists (kept parallel to the area list).
void AppendEmptyIndexEntry();
// Removes the last entry of each of the four lists.
void RemoveLastIndexEntry();

}  // namespace qm
