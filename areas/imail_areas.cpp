// imail_areas.cpp -- reads the areas of IMail's imail.ar: headerless 4608-byte
// records, a type byte holding kind and base format, deleted areas dropped.
#include <array>

#include "areas/imail_format.h"
#include "areas/tosser_areas.h"
#include "support/buffered_file.h"
#include "support/text.h"

namespace qm {
namespace {

using namespace imail;

// The high nibble picks the kind and BaseTypeOf reads the low one, so 0xA2 is netmail (10) in a
// Squish base (2). An unlisted nibble counts as local, and nothing carries over from the previous
// record.
uint8_t KindOf(uint8_t type) {
  switch (type >> 4) {
    case kTypeEcho: return kKindEchomail;
    case kTypeNet: return kKindNetmail;
    case kTypeLocal:
    default: return kKindLocal;
  }
}

// Low nibble 0 and 5 to 15 fall to passthrough.
uint8_t BaseTypeOf(uint8_t type) {
  switch (type & 0x0F) {
    case kFormatMsg: return kBaseMsg;
    case kFormatSquish: return kBaseSquish;
    case kFormatBoard: return kBaseBoard;
    case kFormatJam: return kBaseJam;
    default: return kBasePassthrough;
  }
}

}  // namespace

// The size check runs before any record is read, so a file cut short adds no areas to the list. An
// empty file passes it and reads as zero areas.
AreasResult ReadIMailAreas(const std::string& path, TosserAreas& out) {
  BufferedFile file;
  if (!OpenTosserFile(file, path, kDefaultName)) return AreasResult::NotOpened();
  if (const int64_t size = file.Size(); size % static_cast<int64_t>(kAreaRecordSize) != 0) {
    file.Close();
    // The record the file ends in.
    const int64_t last = size / static_cast<int64_t>(kAreaRecordSize);
    // Records count from 1: 9217 bytes give last = 2, so record 3 at offset 9216 is reported.
    return AreasResult::NotRecognised(file.Name(), static_cast<int32_t>(last + 1),
                                      last * static_cast<int64_t>(kAreaRecordSize),
                                      "", RejectKind::kCutShort);
  }

  std::array<uint8_t, kAreaRecordSize> record{};
  AreaRecord area;
  while (!file.AtEnd()) {
    const int64_t position = file.Position();
    if (file.Read(record.data(), kAreaRecordSize) != static_cast<int64_t>(kAreaRecordSize)) break;
    const uint8_t type = record[kTypeOffset];
    area.Tag = ShortString(FixedText(&record[kTagOffset], kTagWidth), kMaxTagLength);
    area.Path = FixedText(&record[kPathOffset], kPathWidth);
    area.Board = record[kBoardOffset];
    // 1 gives 'A' and 26 gives 'Z'.
    area.Group = static_cast<char>(64 + record[kGroupOffset]);
    area.Kind = KindOf(type);
    area.BaseType = BaseTypeOf(type);
    area.SourcePos = static_cast<int32_t>(position);
    if ((record[kFlagsOffset] & kFlagDropped) == 0) out.Append(area);
  }
  file.Close();
  return AreasResult::Read();
}

}  // namespace qm
