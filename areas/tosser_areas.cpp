// tosser_areas.cpp -- the lookup by tag, the dispatcher over the tosser
// readers (by the tosser table) and the shared rule for opening a tosser's
// file.
#include "areas/tosser_areas.h"

#include "areas/tosser_table.h"
#include "support/buffered_file.h"
#include "support/file_system.h"
#include "support/paths.h"
#include "support/text.h"

namespace qm {

// Gives a 1-based position, or -1 when no tag matches. Only the list's side is upper-cased during
// the comparison, so tag must arrive upper-cased: "ru.linux" finds nothing, even in a list holding
// "ru.linux". Of duplicates the first wins.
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
  // Cleared on the stored copy, so a mark in the caller's record never enters the list and that
  // record stays as it was.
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
  // Emptied before the type is looked up, so an unknown type also leaves no areas or log name from
  // an earlier reading.
  out = TosserAreas{};
  const TosserKind* kind = FindTosserKind(tosserType);
  return kind != nullptr ? kind->read(path, out) : AreasResult::Read();
}

std::string TosserFileLookedFor(int32_t tosserType, const std::string& path) {
  const TosserKind* tosser = FindTosserKind(tosserType);
  if (tosser == nullptr) return std::string();
  const char* name = tosser->fileName;
  if (name == nullptr) return tosser->pathNamesFolder ? std::string() : path;
  fs::EntryKind kind = fs::EntryKind::kUnknown;
  const bool exists = fs::Probe(NativePath(path), kind);
  // A path that is missing or is not a plain file is taken as a folder.
  if (exists && kind == fs::EntryKind::kFile) return path;
  return WithTrailingSeparator(path) + name;
}

}  // namespace qm
