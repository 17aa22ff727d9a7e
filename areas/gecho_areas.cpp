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

// The first failed check of the header's sizes against the file's size.
AreasResult CheckSizes(const std::string& name, int64_t fileSize, int64_t headerSize,
                       int64_t recordSize, int64_t step) {
  if (headerSize < static_cast<int64_t>(kMinHeaderSize) || fileSize < headerSize) {
    return AreasResult::NotRecognised(name, 0, kHeaderSizeOffset, "header size",
                                      RejectKind::kSizeMismatch);
  }
  if (recordSize < static_cast<int64_t>(kAreaBytesRead)) {
    return AreasResult::NotRecognised(name, 0, kRecordSizeOffset, "area record size",
                                      RejectKind::kUnexpected);
  }
  if ((fileSize - headerSize) % step != 0) {
    return AreasResult::NotRecognised(name, 0, kRecordSizeOffset, "area record size",
                                      RejectKind::kSizeMismatch);
  }
  return AreasResult::Read();
}

}  // namespace

AreasResult ReadGEchoAreas(const std::string& path, TosserAreas& out) {
  BufferedFile file;
  if (!OpenTosserFile(file, path, kDefaultName)) return AreasResult::NotOpened();

  const int64_t fileSize = file.Size();
  std::array<uint8_t, kMinHeaderSize> header{};
  if (fileSize < static_cast<int64_t>(kMinHeaderSize) ||
      file.Read(header.data(), kMinHeaderSize) != static_cast<int64_t>(kMinHeaderSize)) {
    file.Close();
    return AreasResult::NotRecognised(file.Name(), 0, 0, "", RejectKind::kCutShort);
  }
  const int64_t headerSize = GetU16LE(&header[kHeaderSizeOffset]);
  const int64_t recordSize = GetU16LE(&header[kRecordSizeOffset]);
  const int64_t step = recordSize + static_cast<int64_t>(kExtraEntrySize) *
                                        GetU16LE(&header[kExtraCountOffset]);
  // A header that claims more bytes than the file holds is no GEcho file.
  if (AreasResult sizes = CheckSizes(file.Name(), fileSize, headerSize, recordSize, step);
      sizes.status != AreasStatus::kRead) {
    file.Close();
    return sizes;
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
    if ((record[kFlagsOffset] & kFlagDropped) == 0) out.Append(area);
  }
  file.Close();
  return AreasResult::Read();
}

}  // namespace qm
