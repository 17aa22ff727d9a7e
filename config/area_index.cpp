// area_index.cpp -- loading the area list with its remembered start entries,
// and writing quillmar.idx back: one line per searched area, tag and four
// eight-digit hexadecimal values, CR LF.
#include "config/area_index.h"

#include <cstddef>

#include "areas/area_record.h"
#include "areas/tosser_areas.h"
#include "support/buffered_file.h"
#include "support/endian.h"
#include "support/text.h"

namespace qm {

AreaIndexLists g_areaIndex;

namespace {

constexpr int32_t kIndexFileBuffer = 8192;
constexpr int kValueWords = 4;
constexpr size_t kMaxHexDigits = 8;

bool InLists(int32_t position) {
  return position >= 1 &&
         static_cast<size_t>(position) <= g_areaIndex.AreaDayLimit.size();
}

// An unsigned hexadecimal number of one to eight digits, taken as signed.
bool ParseHexValue(std::string_view word, int32_t& value) {
  if (word.empty() || word.size() > kMaxHexDigits) return false;
  uint32_t result = 0;
  for (char c : word) {
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else {
      return false;
    }
    result = (result << 4) | digit;
  }
  value = static_cast<int32_t>(result);
  return true;
}

std::string HexValue(int32_t value) { return HexWord(static_cast<uint32_t>(value)); }

// One line of the file: unknown tags, missing or bad values skip it.
void ReadIndexLine(const std::string& line) {
  const int32_t position = FindArea(UpperCase(WordAt(line, "", 1)));
  if (!InLists(position)) return;
  int32_t values[kValueWords];
  for (int i = 0; i < kValueWords; ++i) {
    if (!ParseHexValue(WordAt(line, "", i + 2), values[i])) return;
  }
  PutStartCache(position, StartCache{values[0], values[1], values[2], values[3]});
}

}  // namespace

StartCache GetStartCache(int32_t position) {
  if (!InLists(position)) return StartCache{};
  const size_t i = static_cast<size_t>(position - 1);
  return StartCache{g_areaIndex.AreaDayLimit[i], g_areaIndex.AreaDayEntry[i],
                    g_areaIndex.AreaEntryCrc[i], g_areaIndex.AreaEntryOffset[i]};
}

void PutStartCache(int32_t position, const StartCache& cache) {
  if (!InLists(position)) return;
  const size_t i = static_cast<size_t>(position - 1);
  g_areaIndex.AreaDayLimit[i] = cache.cachedDate;
  g_areaIndex.AreaDayEntry[i] = cache.cachedPosition;
  g_areaIndex.AreaEntryCrc[i] = cache.cachedUserCrc;
  g_areaIndex.AreaEntryOffset[i] = cache.cachedHdrOffset;
}

void AppendEmptyIndexEntry() {
  g_areaIndex.AreaDayLimit.push_back(kNothingRemembered);
  g_areaIndex.AreaDayEntry.push_back(kNothingRemembered);
  g_areaIndex.AreaEntryCrc.push_back(kNothingRemembered);
  g_areaIndex.AreaEntryOffset.push_back(kNothingRemembered);
}

void RemoveLastIndexEntry() {
  if (g_areaIndex.AreaDayLimit.empty()) return;
  g_areaIndex.AreaDayLimit.pop_back();
  g_areaIndex.AreaDayEntry.pop_back();
  g_areaIndex.AreaEntryCrc.pop_back();
  g_areaIndex.AreaEntryOffset.pop_back();
}

uint8_t LoadAreas(int32_t tosserType, const std::string& tosserPath,
                  const std::string& baseDirectory, bool useIndex) {
  g_areaIndex = AreaIndexLists{};
  const uint8_t result = LoadTosserAreas(tosserType, tosserPath);
  for (size_t i = 0; i < g_areaList.size(); ++i) AppendEmptyIndexEntry();
  if (!useIndex) return result;

  LineFile file;
  file.Open(kOpenRead, baseDirectory + kAreaIndexFileName, 1, kIndexFileBuffer);
  if (!NoFailureFlagged()) return result;
  std::string line;
  while (!file.AtEnd()) {
    file.ReadLine(line);
    ReadIndexLine(line);
  }
  file.Close();
  return result;
}

int SaveAreaIndex(const std::string& baseDirectory, bool useIndex) {
  if (!useIndex) return 0;
  LineFile file;
  file.Open(kOpenCreate, baseDirectory + kAreaIndexFileName, 1, kIndexFileBuffer);
  if (!NoFailureFlagged()) return 1;
  const size_t count = g_areaIndex.AreaDayLimit.size();
  for (size_t i = 0; i < count && i < g_areaList.size(); ++i) {
    if (g_areaIndex.AreaDayLimit[i] == kNothingRemembered) continue;
    // The tag, a blank, then each value as a blank and eight digits.
    std::string line = g_areaList[i].Tag + " ";
    line += " " + HexValue(g_areaIndex.AreaDayLimit[i]);
    line += " " + HexValue(g_areaIndex.AreaDayEntry[i]);
    line += " " + HexValue(g_areaIndex.AreaEntryCrc[i]);
    line += " " + HexValue(g_areaIndex.AreaEntryOffset[i]);
    line += "\r\n";
    file.WriteText(line);
  }
  file.Close();
  return 0;
}

}  // namespace qm
