// tosser_areas.cpp -- the lookup by tag, the dispatcher over the tosser
// readers (by the tosser table) and the shared rule for opening a tosser's
// file.
#include "areas/tosser_areas.h"

#include "areas/tosser_table.h"
#include "support/buffered_file.h"
#include "support/paths.h"
#include "support/text.h"

namespace qm {

int32_t FindArea(const AreaList& areas, const std::string& tag) {
  for (size_t i = 0; i < areas.size(); ++i) {
    const std::string& candidate = areas[i].Tag;
    if (candidate.size() != tag.size()) continue;
    size_t k = 0;
    while (k < tag.size() && UpperChar(candidate[k]) == tag[k]) ++k;
    if (k == tag.size()) return static_cast<int32_t>(i + 1);
  }
  return -1;
}

void TosserAreas::Append(const AreaRecord& area) {
  areas.push_back(area);
  areas.back().Visited = false;
}

bool OpenTosserFile(BufferedFile& file, std::string_view path, std::string_view defaultName) {
  constexpr int32_t kElementSize = 1;
  if (file.Open(kOpenConfigShared, path, kElementSize, kTosserFileBufferSize).Ok()) return true;
  std::string fallback = WithTrailingSeparator(path);
  fallback += defaultName;
  return file.Open(kOpenConfigShared, fallback, kElementSize, kTosserFileBufferSize).Ok();
}

AreasResult LoadTosserAreas(int32_t tosserType, const std::string& path, TosserAreas& out) {
  out = TosserAreas{};
  const TosserKind* kind = FindTosserKind(tosserType);
  return kind != nullptr ? kind->read(path, out) : AreasResult::Read();
}

}  // namespace qm
