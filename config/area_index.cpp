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

namespace {

// Carries the start-search values of each area from one run to the next in a text file. LoadAreas
// empties the lists, gives each loaded area an empty entry and then lets ReadIndexLine fill in
// those whose tag it finds, so values stored before that call are lost. SaveAreaIndex writes back
// the entries that hold a day limit. The bounds check looks at AreaDayLimit alone, so the four
// lists must stay equally long.
constexpr int32_t kIndexFileBuffer = 8192;
constexpr int kValueWords = 4;
// Eight digits fill 32 bits exactly, so the shifts in ParseHexValue lose nothing.
constexpr size_t kMaxHexDigits = 8;

bool InLists(const AreaIndexLists& index, int32_t position) {
  return position >= 1 && static_cast<size_t>(position) <= index.AreaDayLimit.size();
}

// An unsigned hexadecimal number of one to eight digits, taken as signed.
bool ParseHexValue(std::string_view word, int32_t& value) {
  // Without the empty check, an empty word would pass as 0.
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
    // "1f" gives 1 first, then 1 * 16 + 15 = 31.
    result = (result << 4) | digit;
  }
  value = static_cast<int32_t>(result);
  return true;
}

// The cast keeps the bits: -2 is written as FFFFFFFE, which ParseHexValue turns back into -2.
std::string HexValue(int32_t value) { return HexWord(static_cast<uint32_t>(value)); }

// One line of the file: unknown tags, missing or bad values skip it.
void ReadIndexLine(AreaIndexLists& index, const AreaList& areas, const std::string& line) {
  const int32_t position = FindArea(areas, UpperCase(WordAt(line, "", 1)));
  if (!InLists(index, position)) return;
  // The values are gathered here first, so a line that fails at its last value leaves the area's
  // entry as it was.
  int32_t values[kValueWords];
  for (int i = 0; i < kValueWords; ++i) {
    // Word 1 is the tag, so the values are words 2 to 5.
    if (!ParseHexValue(WordAt(line, "", i + 2), values[i])) return;
  }
  PutStartCache(index, position, StartCache{values[0], values[1], values[2], values[3]});
}

}  // namespace

StartCache GetStartCache(const AreaIndexLists& index, int32_t position) {
  if (!InLists(index, position)) return StartCache{};
  const size_t i = static_cast<size_t>(position - 1);
  return StartCache{index.AreaDayLimit[i], index.AreaDayEntry[i],
                    index.AreaEntryCrc[i], index.AreaEntryOffset[i]};
}

void PutStartCache(AreaIndexLists& index, int32_t position, const StartCache& cache) {
  if (!InLists(index, position)) return;
  const size_t i = static_cast<size_t>(position - 1);
  index.AreaDayLimit[i] = cache.cachedDate;
  index.AreaDayEntry[i] = cache.cachedPosition;
  index.AreaEntryCrc[i] = cache.cachedEntryKey;
  index.AreaEntryOffset[i] = cache.cachedEntryOffset;
}

void AppendEmptyIndexEntry(AreaIndexLists& index) {
  index.AreaDayLimit.push_back(kNothingRemembered);
  index.AreaDayEntry.push_back(kNothingRemembered);
  index.AreaEntryCrc.push_back(kNothingRemembered);
  index.AreaEntryOffset.push_back(kNothingRemembered);
}

void RemoveLastIndexEntry(AreaIndexLists& index) {
  // pop_back on an empty vector is undefined behaviour.
  if (index.AreaDayLimit.empty()) return;
  index.AreaDayLimit.pop_back();
  index.AreaDayEntry.pop_back();
  index.AreaEntryCrc.pop_back();
  index.AreaEntryOffset.pop_back();
}

AreasResult LoadAreas(AreaIndexLists& index, TosserAreas& tosser, int32_t tosserType,
                      const std::string& tosserPath, const std::string& baseDirectory,
                      bool useIndex) {
  index = AreaIndexLists{};
  AreasResult result = LoadTosserAreas(tosserType, tosserPath, tosser);
  for (size_t i = 0; i < tosser.areas.size(); ++i) AppendEmptyIndexEntry(index);
  if (!useIndex) return result;

  LineFile file;
  // An index file that does not open is no error: the areas simply keep their empty entries.
  if (!file.Open(kOpenRead, baseDirectory + kAreaIndexFileName, 1, kIndexFileBuffer).Ok()) {
    return result;
  }
  std::string line;
  while (!file.AtEnd()) {
    file.ReadLine(line);
    ReadIndexLine(index, tosser.areas, line);
  }
  file.Close();
  return result;
}

int SaveAreaIndex(const AreaIndexLists& index, const AreaList& areas,
                  const std::string& baseDirectory, bool useIndex) {
  if (!useIndex) return 0;
  LineFile file;
  // Opened before any entry is looked at, so with nothing remembered the file ends up empty.
  if (!file.Open(kOpenCreate, baseDirectory + kAreaIndexFileName, 1, kIndexFileBuffer).Ok()) {
    return 1;
  }
  const size_t count = index.AreaDayLimit.size();
  for (size_t i = 0; i < count && i < areas.size(); ++i) {
    // The day limit alone decides: an entry with limit -2 and position -1 is still written.
    if (index.AreaDayLimit[i] == kNothingRemembered) continue;
    // The tag, a blank, then each value as a blank and eight digits.
    std::string line = areas[i].Tag + " ";
    line += " " + HexValue(index.AreaDayLimit[i]);
    line += " " + HexValue(index.AreaDayEntry[i]);
    line += " " + HexValue(index.AreaEntryCrc[i]);
    line += " " + HexValue(index.AreaEntryOffset[i]);
    line += "\r\n";
    file.WriteText(line);
  }
  file.Close();
  return 0;
}

}  // namespace qm
