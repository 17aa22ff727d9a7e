// tosser_areas.cpp -- the area list, the lookup by tag, the dispatcher over the
// tosser readers and the shared rule for opening a tosser's file.
#include "areas/tosser_areas.h"

#include "support/buffered_file.h"
#include "support/paths.h"
#include "support/text.h"

namespace qm {

std::vector<AreaRecord> g_areaList;
std::string g_importLogName;

int32_t FindArea(const std::string& tag) {
  for (size_t i = 0; i < g_areaList.size(); ++i) {
    const std::string& candidate = g_areaList[i].Tag;
    if (candidate.size() != tag.size()) continue;
    size_t k = 0;
    while (k < tag.size() && UpperChar(candidate[k]) == tag[k]) ++k;
    if (k == tag.size()) return static_cast<int32_t>(i + 1);
  }
  return -1;
}

void AppendArea(const AreaRecord& area) {
  g_areaList.push_back(area);
  g_areaList.back().Visited = false;
}

bool OpenTosserFile(BufferedFile& file, std::string_view path, std::string_view defaultName) {
  constexpr int32_t kElementSize = 1;
  if (file.Open(kOpenReadShared, path, kElementSize, kTosserFileBufferSize).Ok()) return true;
  std::string fallback = WithTrailingSeparator(path);
  fallback += defaultName;
  return file.Open(kOpenReadShared, fallback, kElementSize, kTosserFileBufferSize).Ok();
}

uint8_t LoadTosserAreas(int32_t tosserType, const std::string& path) {
  g_areaList.clear();
  g_areaList.shrink_to_fit();
  g_importLogName.clear();
  g_fidoConfigNotes.clear();
  switch (tosserType) {
    case kTosserFastEcho: return ReadFastEchoAreas(path);
    case kTosserGEcho: return ReadGEchoAreas(path);
    case kTosserAreasBbs: return ReadAreasBbs(path);
    case kTosserIMail: return ReadIMailAreas(path);
    case kTosserFMail: return ReadFMailAreas(path);
    case kTosserWaterGate: return ReadWaterGateAreas(path);
    case kTosserAltair: return ReadAltairAreas(path);
    case kTosserCrashMail: return ReadCrashMailAreas(path);
    case kTosserFidoConfig: return ReadFidoConfigAreas(path);
    default: return kAreasRead;
  }
}

}  // namespace qm
