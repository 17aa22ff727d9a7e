// gecho_areas.cpp -- reads the areas of GEcho's areafile.ge: a self-sized
// header, then equal-sized area records each followed by X 9-byte entries.
#include <array>

#include "areas/gecho_format.h"
#include "areas/tosser_areas.h"
#include "support/buffered_file.h"
#include "support/endian.h"
#include "support/text.h"

namespace qm {
namespace {

using namespace gecho;

// Until a record names a kind or format the reader knows, an area counts as
// "other": never linked. Later records keep the previous area's value.
constexpr uint8_t kUnknownKind = kKindOther;
constexpr uint8_t kUnknownBaseType = kBaseOther;
constexpr uint8_t kBaseFurther = 8;  // a base kind not linked here

uint8_t KindOf(uint8_t kind, uint8_t previous) {
  switch (kind) {
    case kTypeEcho: return kKindEchomail;
    case kTypeNet: return kKindNetmail;
    case kTypeLocal: return kKindLocal;
    case kTypeBad: return kKindBadMail;
    case kTypeCarbonCopy: return kKindCarbonCopies;
    default: return previous;
  }
}

uint8_t BaseTypeOf(uint8_t format, uint8_t previous) {
  switch (format) {
    case kFormatPassthrough: return kBasePassthrough;
    case kFormatBoard: return kBaseBoard;
    case kFormatMsg: return kBaseMsg;
    case kFormatJam: return kBaseJam;
    case kFormatFurther: return kBaseFurther;
    case kFormatSquish: return kBaseSquish;
    case kFormatOther: return kBaseOther;
    default: return previous;
  }
}

}  // namespace

uint8_t ReadGEchoAreas(const std::string& path) {
  BufferedFile file;
  if (!OpenTosserFile(file, path, kDefaultName)) return kAreasNotOpened;

  const int64_t fileSize = file.Size();
  std::array<uint8_t, kMinHeaderSize> header{};
  if (fileSize < static_cast<int64_t>(kMinHeaderSize) ||
      file.Read(header.data(), kMinHeaderSize) != static_cast<int64_t>(kMinHeaderSize)) {
    file.Close();
    return kAreasNotRecognised;
  }
  const int64_t headerSize = GetU16LE(&header[kHeaderSizeOffset]);
  const int64_t recordSize = GetU16LE(&header[kRecordSizeOffset]);
  const int64_t step = recordSize + static_cast<int64_t>(kExtraEntrySize) *
                                        GetU16LE(&header[kExtraCountOffset]);
  // A header that claims more bytes than the file holds is no GEcho file.
  if (headerSize < static_cast<int64_t>(kMinHeaderSize) ||
      recordSize < static_cast<int64_t>(kAreaBytesRead) || fileSize < headerSize ||
      (fileSize - headerSize) % step != 0) {
    file.Close();
    return kAreasNotRecognised;
  }
  const int64_t areaCount = (fileSize - headerSize) / step;

  std::array<uint8_t, kAreaBytesRead> record{};
  AreaRecord area;
  area.Kind = kUnknownKind;
  area.BaseType = kUnknownBaseType;
  for (int64_t i = 0; i < areaCount; ++i) {
    const int64_t position = headerSize + i * step;
    file.Seek(kFromStart, position);
    if (file.Read(record.data(), kAreaBytesRead) != static_cast<int64_t>(kAreaBytesRead)) break;
    area.Tag = ShortString(FixedText(&record[kTagOffset], kTagWidth), kMaxTagLength);
    area.Path = FixedText(&record[kPathOffset], kPathWidth);
    area.Board = GetU16LE(&record[kBoardOffset]);
    area.Group = static_cast<char>(record[kGroupOffset]);
    area.Kind = KindOf(record[kKindOffset], area.Kind);
    area.BaseType = BaseTypeOf(record[kFormatOffset], area.BaseType);
    area.SourcePos = static_cast<int32_t>(position);
    if ((record[kFlagsOffset] & kFlagDropped) == 0) AppendArea(area);
  }
  file.Close();
  return kAreasRead;
}

}  // namespace qm
