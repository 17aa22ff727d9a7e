// areas_bbs.cpp -- reads an areas.bbs file: one area per line, the location
// first (board number, P, !JAM, $Squish, BBS, or a *.MSG directory), then the
// tag and the links; comment lines switch the WaterGate and CrashAreasBBS
// dialects on.
#include "areas/tosser_areas.h"
#include "areas/tosser_table.h"
#include "support/buffered_file.h"
#include "support/text.h"

namespace qm {
namespace {

// Kind of an area without links, from words in its tag; the last rule that
// applies wins, so NETMAIL is netmail and CARBON.BAD carbon copies.
uint8_t UnlinkedAreaKind(const std::string& tag) {
  uint8_t kind = kKindLocal;
  if (tag.find("MAIL") != std::string::npos) kind = kKindNetmail;
  if (tag.find("BAD") != std::string::npos) kind = kKindBadMail;
  if (tag.find("DUPE") != std::string::npos) kind = kKindDuplicates;
  if (tag.find("CARBON") != std::string::npos) kind = kKindCarbonCopies;
  return kind;
}

// Base type, path and board from the location word.
void TakeLocation(const std::string& location, bool waterGate, AreaRecord& area) {
  area.Board = 0;
  area.Path.clear();
  int32_t board = 0;
  if (ParseNumber(location, board)) {
    area.BaseType = kBaseBoard;
    area.Board = static_cast<uint16_t>(board);
  } else if (location == "P") {
    area.BaseType = kBasePassthrough;
  } else if (location[0] == '!') {
    area.BaseType = kBaseJam;
    area.Path = location.substr(1);
  } else if (location[0] == '$') {
    area.BaseType = kBaseSquish;
    area.Path = location.substr(1);
  } else if (waterGate && location == "BBS") {
    area.BaseType = kBaseOther;
    area.Path = location;
  } else {
    area.BaseType = kBaseMsg;
    area.Path = location;
  }
}

}  // namespace

AreasResult ReadAreasBbs(const std::string& path, TosserAreas& out) {
  LineFile file;
  if (!OpenTosserFile(file, path, kAreasBbsFileName)) return AreasResult::NotOpened();

  bool waterGate = false;
  bool crashAreasBbs = false;
  std::string line;
  AreaRecord area;
  while (!file.AtEnd()) {
    file.ReadLine(line);
    if (line.empty()) continue;
    if (line[0] == ';') {
      if (line.find("WaterGate") != std::string::npos) waterGate = true;
      if (line.find("CrashAreasBBS") != std::string::npos) crashAreasBbs = true;
      continue;
    }
    // A line without a second word names no area: it would give an area with
    // an empty tag, which an empty line of the import list would then select.
    const int words = WordCount(line, "");
    if (words < 2) continue;
    const std::string location = WordAt(line, "", 1);
    const bool addressLine = location.find(':') != std::string::npos &&
                             location.find('/') != std::string::npos;
    if (addressLine || location == "!" || (crashAreasBbs && location == "DEFAULT")) continue;

    area.Tag = ShortString(UpperCase(WordAt(line, "", 2)), kMaxTagLength);
    TakeLocation(location, waterGate, area);
    area.Kind = words == 2 ? UnlinkedAreaKind(area.Tag) : uint8_t{kKindEchomail};
    area.Group = 'A';
    area.SourcePos = 0;
    out.Append(area);
  }
  file.Close();
  return AreasResult::Read();
}

}  // namespace qm
