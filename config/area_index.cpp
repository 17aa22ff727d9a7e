// area_index.cpp -- placeholder until the area index lands.
#include "config/area_index.h"

namespace qm {

uint8_t LoadAreas(int32_t, const std::string&, const std::string&, bool) { return 0; }
int SaveAreaIndex(const std::string&, bool) { return 0; }
void AppendEmptyIndexEntry() {}
void RemoveLastIndexEntry() {}

}  // namespace qm
