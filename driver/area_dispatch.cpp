// area_dispatch.cpp -- placeholder until the area dispatch lands.
#include "driver/area_dispatch.h"

namespace qm {

bool CollectAreas() { return false; }
int32_t LinkAreaEntry(const std::string&) { return 0; }
void FinishImportList() {}

}  // namespace qm
