// tosser_areas.cpp -- placeholder until the tosser readers land.
#include "areas/tosser_areas.h"

#include "areas/area_record.h"

namespace qm {

std::vector<AreaRecord> g_areaList;
std::string g_importLogName;

int32_t FindArea(const std::string&) { return -1; }

uint8_t LoadTosserAreas(int32_t, const std::string&) {
  g_areaList.clear();
  return 0;
}

}  // namespace qm
