// fastecho_areas.cpp -- reads the areas of FastEcho's fastecho.cfg: revision 6
// header, the area table after the node records and the extra block.
#include <array>

#include "areas/fastecho_format.h"
#include "areas/tosser_areas.h"
#include "support/buffered_file.h"
#include "support/endian.h"
#include "support/text.h"

namespace qm {
namespace {

using namespace fastecho;

// Until a record names a kind or format the reader knows, an area counts as
// "other": never linked. Later records keep the previous area's value.
constexpr uint8_t kUnknownKind = kKindOther;
constexpr uint8_t kUnknownBaseType = kBaseOther;

// FastEcho's kinds 0..4 are the area kind codes themselves.
uint8_t KindFromInfo(uint16_t info, uint8_t previous) {
  const uint8_t kind = (info >> 4) & 0x0F;
  return kind <= kKindDuplicates ? kind : previous;
}

// FastEcho's formats 0, 1, 2, 3 and 7 are the base type codes themselves.
uint8_t BaseTypeFromInfo(uint16_t info, uint8_t previous) {
  const uint8_t format = info & 0x0F;
  switch (format) {
    case kBaseBoard:
    case kBaseMsg:
    case kBaseSquish:
    case kBaseJam:
    case kBasePassthrough: return format;
    default: return previous;
  }
}

}  // namespace

AreasResult ReadFastEchoAreas(const std::string& path, TosserAreas& out) {
  BufferedFile file;
  if (!OpenTosserFile(file, path, kDefaultName)) return AreasResult::NotOpened();

  std::array<uint8_t, kHeaderSize> header{};
  if (file.Read(header.data(), kHeaderSize) != static_cast<int64_t>(kHeaderSize)) {
    file.Close();
    return AreasResult::NotRecognised(file.Name(), 0, 0, "", RejectKind::kCutShort);
  }
  if (GetU16LE(&header[kRevisionOffset]) != kRevision) {
    file.Close();
    return AreasResult::NotRecognised(file.Name(), 0, kRevisionOffset, "revision",
                                      RejectKind::kUnexpected);
  }
  const uint32_t areaCount = GetU16LE(&header[kAreaCountOffset]);
  const int64_t areasStart = static_cast<int64_t>(kHeaderSize) +
                             GetU32LE(&header[kExtraBlockSizeOffset]) +
                             static_cast<int64_t>(GetU16LE(&header[kNodeCountOffset])) *
                                 GetU16LE(&header[kNodeRecordSizeOffset]);

  // A table that ends before the header's count is a damaged file: the areas
  // read so far stay, the result says the file was not usable.
  AreasResult result = AreasResult::Read();
  if (areaCount > 0 && areasStart > file.Size()) {
    result = AreasResult::NotRecognised(file.Name(), 0, kExtraBlockSizeOffset,
                                        "offset of the area records", RejectKind::kSizeMismatch);
  } else if (areaCount > 0) {
    file.Seek(kFromStart, areasStart);
  }

  // Board areas lie in the Hudson base the header names.
  const std::string hudsonFolder = FixedText(&header[kMsgBaseOffset], kMsgBaseWidth);

  std::array<uint8_t, kAreaRecordSize> record{};
  AreaRecord area;
  area.Kind = kUnknownKind;
  area.BaseType = kUnknownBaseType;
  for (uint32_t i = 0; i < areaCount && result.status == AreasStatus::kRead; ++i) {
    const int64_t position = file.Position();
    if (file.Read(record.data(), kAreaRecordSize) != static_cast<int64_t>(kAreaRecordSize)) {
      result = AreasResult::NotRecognised(file.Name(), static_cast<int32_t>(i + 1), position,
                                          "", RejectKind::kCutShort);
      break;
    }
    const uint16_t info = GetU16LE(&record[kInfoOffset]);
    area.Tag = ShortString(FixedText(&record[kTagOffset], kTagWidth), kMaxTagLength);
    area.Path = FixedText(&record[kPathOffset], kPathWidth);
    area.Board = GetU16LE(&record[kBoardOffset]);
    area.Group = static_cast<char>('A' + record[kGroupOffset]);
    area.Kind = KindFromInfo(info, area.Kind);
    area.BaseType = BaseTypeFromInfo(info, area.BaseType);
    area.BaseFolder = area.BaseType == kBaseBoard ? hudsonFolder : std::string();
    area.SourcePos = static_cast<int32_t>(position);
    out.Append(area);
  }
  file.Close();
  return result;
}

}  // namespace qm
