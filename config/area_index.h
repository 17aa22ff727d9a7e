// area_index.h -- quillmar.idx: where each JAM area's last start search ended,
// kept in four lists parallel to the area list (entry i belongs to area i + 1).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "areas/tosser_areas.h"

namespace qm {

constexpr int32_t kNothingRemembered = -1;
constexpr const char* kAreaIndexFileName = "quillmar.idx";

// The four per-area lists, kept by the driver for the run. They grow only
// together with the area list (the tosser's areas, the primary base record
// and the spare record).
struct AreaIndexLists {
  std::vector<int32_t> AreaDayLimit;     // day limit of the last search; -1 = nothing
  std::vector<int32_t> AreaDayEntry;     // index entry (0-based) that search found
  std::vector<int32_t> AreaEntryCrc;     // UserCRC of that entry when found
  std::vector<int32_t> AreaEntryOffset;  // HdrOffset of that entry when found
};

// What a linker's dated start search remembers for one area between runs:
// the target date, the index entry found, and the two words of that entry
// that tell it again (JAM: UserCRC and HdrOffset; Squish: UMSGID and frame
// offset).
struct StartCache {
  int32_t cachedDate = kNothingRemembered;
  int32_t cachedPosition = kNothingRemembered;
  int32_t cachedEntryKey = kNothingRemembered;
  int32_t cachedEntryOffset = kNothingRemembered;
};

// The remembered values of the area at the 1-based position; all -1 when the
// position lies outside the lists.
StartCache GetStartCache(const AreaIndexLists& index, int32_t position);
// Stores them for the area at the 1-based position; outside the lists nothing
// happens.
void PutStartCache(AreaIndexLists& index, int32_t position, const StartCache& cache);

// Loads the tosser's areas into tosser, gives every area -1 in the four lists
// and, when useIndex, reads baseDirectory + "quillmar.idx". Returns the tosser
// reader's result (read, failed to open, not recognised); the index file never
// changes it.
AreasResult LoadAreas(AreaIndexLists& index, TosserAreas& tosser, int32_t tosserType,
                      const std::string& tosserPath, const std::string& baseDirectory,
                      bool useIndex);
// Rewrites baseDirectory + "quillmar.idx" with one line per area of areas
// that has a day limit. 0 = written or not wanted, 1 = the file did not open.
int SaveAreaIndex(const AreaIndexLists& index, const AreaList& areas,
                  const std::string& baseDirectory, bool useIndex);
// Appends -1 to each of the four lists (kept parallel to the area list).
void AppendEmptyIndexEntry(AreaIndexLists& index);
// Removes the last entry of each of the four lists.
void RemoveLastIndexEntry(AreaIndexLists& index);

}  // namespace qm
