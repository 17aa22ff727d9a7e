// tosser_writers.h -- writes tosser configurations for tests: the record
// files of FastEcho, GEcho, IMail, FMail and WaterGate byte by byte from their
// layouts, and whole setups (configuration + import list) for every tosser
// type that has a file. Used by tests only; never by the program itself.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "areas/tosser_areas.h"

namespace qm::testing {

// Fixed-width text fields are written NUL-padded (no NUL when the text fills
// the field, cut when it is longer); unused bytes are zero unless a layout
// says otherwise. Every *File function returns the file's bytes.

// FastEcho: kind and format are FastEcho's own values (bits 4-7 and 0-3 of
// the info word); otherInfoBits are or-ed in above them.
struct FastEchoArea {
  std::string tag;
  std::string path;
  uint16_t board = 0;
  uint8_t group = 0;  // group letter = 'A' + group
  uint8_t kind = 0;
  uint8_t format = kBaseJam;
  uint16_t otherInfoBits = 0;
};
struct FastEchoLayout {
  uint16_t revision = 6;
  uint16_t nodeCount = 0;        // records of nodeRecordSize bytes before the areas
  uint16_t nodeRecordSize = 0;
  uint32_t extraBlockSize = 0;   // a block between the node records and the areas
  int32_t areaCount = -1;        // header's count; -1 = the number of areas written
  std::string msgBase;           // the Hudson base folder of the header
};
std::string FastEchoFile(const std::vector<FastEchoArea>& areas, const FastEchoLayout& layout = {});

// GEcho: kind and format are GEcho's own codes.
struct GEchoArea {
  std::string tag;
  std::string path;
  uint16_t board = 0;
  char group = 'A';
  uint8_t flags = 0;
  uint8_t kind = 0;
  uint8_t format = 3;  // JAM
};
struct GEchoLayout {
  uint16_t headerSize = 6;    // bytes past the first six are filled with 0xEE
  uint16_t recordSize = 244;  // bytes past 244 are filled with 0xEE
  uint16_t extraCount = 0;    // 9-byte entries after each record, filled with 0xEE
  std::string tail;           // appended after the last area
};
std::string GEchoFile(const std::vector<GEchoArea>& areas, const GEchoLayout& layout = {});

// IMail: type = kind in the high nibble, base format in the low nibble.
struct IMailArea {
  std::string tag;
  std::string path;
  uint8_t group = 1;  // group letter = code 64 + group
  uint8_t type = 0x84;
  uint8_t board = 0;
  uint8_t flags = 0;
};
std::string IMailFile(const std::vector<IMailArea>& areas);

// FMail.
struct FMailArea {
  std::string tag;
  std::string path;
  uint16_t board = 0;
  uint8_t flags = 0;
  uint32_t groupMask = 1;
  uint16_t signature = 0x4541;
};
struct FMailLayout {
  std::string signature = std::string("FMail Area File rev. 1.1\x1A", 25);
  uint16_t versionMark = 0x0110;
  uint16_t structureMark = 0x0402;
  uint16_t headerSize = 64;
  uint16_t recordSize = 256;
  int32_t areaCount = -1;  // header's count; -1 = the number of areas written
};
std::string FMailFile(const std::vector<FMailArea>& areas, const FMailLayout& layout = {});

// WaterGate: kind and format are WaterGate's own codes. A path longer than
// the record's room keeps its full length byte but is cut at the record end.
struct WaterGateArea {
  std::string tag;
  std::string path;
  uint8_t kind = 0;
  uint8_t format = 3;  // JAM
  std::array<uint8_t, 16> groupBits{};
};
struct WaterGateLayout {
  std::string signature = "WtrGate AreaBase 07";
  // The reader takes a record only while more than a record's worth of bytes
  // remains, so by default one byte follows the last record.
  size_t tailBytes = 1;
};
std::string WaterGateFile(const std::vector<WaterGateArea>& areas,
                          const WaterGateLayout& layout = {});

// Lines joined, each ended by lineEnd.
std::string TextLines(const std::vector<std::string>& lines, const std::string& lineEnd = "\r\n");

// An area record as one line, every field shown, for comparisons in tests:
// Tag|Path|Group|Kind|BaseType|Board|SourcePos, then "|in " and the Hudson
// base folder when one is set, and "|visited" when set.
std::string DescribeArea(const AreaRecord& area);
std::vector<std::string> DescribeAreas(const std::vector<AreaRecord>& areas);

// Writes bytes to path (created or truncated); false on failure.
bool WriteBytes(const std::string& path, const std::string& bytes);

// One area of a whole setup, in the program's own codes.
struct SetupArea {
  std::string tag;
  std::string path;  // empty for passthrough and board-numbered areas
  uint8_t kind = kKindEchomail;
  uint8_t baseType = kBaseJam;
  uint16_t board = 0;
  char group = 'A';
};

// Writes the configuration of tosserType (0..5, 7, 8) into directory (which
// ends with "/") under the tosser's default name ("config" for type 8) and
// returns the TosserPath to configure: the directory for types 0..5, the
// file for 7 and 8; empty for a type without a file. Each area is written in
// the tosser's own terms, as near as the tosser can say it: FMail knows no
// netmail and no *.MSG; areas.bbs gives an area links only when it is
// echomail, so the kind of any other area follows from its tag there. The
// CrashMail preferences are complete enough for crashmail itself to run on
// them, with its folders, log and statistics in directory.
std::string WriteTosserConfiguration(int32_t tosserType, const std::string& directory,
                                     const std::vector<SetupArea>& areas);

// The configuration as above and the import list directory + "import.jam"
// (where the program looks for it with these tosser paths), one tag a line.
std::string WriteTosserSetup(int32_t tosserType, const std::string& directory,
                             const std::vector<SetupArea>& areas,
                             const std::vector<std::string>& importTags);

// The readers' results as the numbers LoadedAreas::result holds.
constexpr uint8_t kAreasRead = static_cast<uint8_t>(AreasStatus::kRead);
constexpr uint8_t kAreasNotOpened = static_cast<uint8_t>(AreasStatus::kNotOpened);
constexpr uint8_t kAreasNotRecognised = static_cast<uint8_t>(AreasStatus::kNotRecognised);

// What loading one tosser file gave: the reader's result and the areas as
// DescribeAreas lines.
struct LoadedAreas {
  uint8_t result = 0xFF;  // 0xFF: the file could not be written; else AreasResult::Code
  AreasRejection rejection;  // why, when result is 2
  std::vector<std::string> areas;
};

// Writes bytes as fileName in a fresh scratch folder and loads that folder as
// the configuration of tosserType.
LoadedAreas LoadTosserFile(int32_t tosserType, const std::string& fileName,
                           const std::string& bytes);

}  // namespace qm::testing
