// watergate_areas.cpp -- reads the areas of WaterGate's areabase.tdb: a
// signature text, then 501-byte records, read while more than one record's
// worth of bytes remains.
#include <algorithm>
#include <array>
#include <cstring>

#include "areas/tosser_areas.h"
#include "areas/watergate_format.h"
#include "support/buffered_file.h"
#include "support/text.h"

namespace qm {
namespace {

using namespace watergate;

uint8_t KindOf(uint8_t kind) {
  switch (kind) {
    case kTypeEcho: return kKindEchomail;
    case kTypeNet: return kKindNetmail;
    case kTypeLocal: return kKindLocal;
    default: return kKindOther;
  }
}

uint8_t BaseTypeOf(uint8_t format) {
  switch (format) {
    case kFormatMsg: return kBaseMsg;
    case kFormatSquish: return kBaseSquish;
    case kFormatJam: return kBaseJam;
    case kFormatOther: return kBaseOther;
    case kFormatPassthrough:
    default: return kBasePassthrough;
  }
}

// The group bit field numbers groups five to a byte: the lowest set bit j of
// the first non-zero byte i gives the letter with code 65 + 5 * i + j.
char GroupOf(const uint8_t* bits) {
  for (size_t i = 0; i < kGroupBitsSize; ++i) {
    if (bits[i] == 0) continue;
    int j = 0;
    while ((bits[i] & (1u << j)) == 0) ++j;
    return static_cast<char>(65 + 5 * i + j);
  }
  return 'A';
}

// A length-prefixed text at offset, taken no further than the record's end,
// without trailing blanks, tabs and NULs.
std::string RecordText(const std::array<uint8_t, kAreaRecordSize>& record, size_t offset) {
  const size_t available = kAreaRecordSize - offset - 1;
  const size_t length = std::min<size_t>(record[offset], available);
  return TrimRight(std::string(reinterpret_cast<const char*>(&record[offset + 1]), length));
}

}  // namespace

AreasResult ReadWaterGateAreas(const std::string& path, TosserAreas& out) {
  BufferedFile file;
  if (!OpenTosserFile(file, path, kDefaultName)) return AreasResult::NotOpened();

  constexpr size_t kSignatureLength = sizeof(kSignature) - 1;
  std::array<uint8_t, kHeaderSize> header{};
  if (file.Read(header.data(), kHeaderSize) != static_cast<int64_t>(kHeaderSize)) {
    file.Close();
    return AreasResult::NotRecognised(file.Name(), 0, 0, "", RejectKind::kCutShort);
  }
  if (header[0] != kSignatureLength ||
      std::memcmp(&header[1], kSignature, kSignatureLength) != 0) {
    file.Close();
    return AreasResult::NotRecognised(file.Name(), 0, 0, "signature", RejectKind::kUnexpected);
  }

  std::array<uint8_t, kAreaRecordSize> record{};
  AreaRecord area;
  area.Board = 0;
  // Deliberately "more than one record's worth left", not "at least": a file
  // that ends exactly at a record boundary does not give its last record.
  while (file.Size() - file.Position() > static_cast<int64_t>(kAreaRecordSize)) {
    const int64_t position = file.Position();
    if (file.Read(record.data(), kAreaRecordSize) != static_cast<int64_t>(kAreaRecordSize)) break;
    area.Kind = KindOf(record[kKindOffset]);
    area.Tag = ShortString(RecordText(record, kTagOffset), kMaxTagLength);
    area.Path = RecordText(record, kPathOffset);
    area.Group = GroupOf(&record[kGroupBitsOffset]);
    area.BaseType = BaseTypeOf(record[kFormatOffset]);
    area.SourcePos = static_cast<int32_t>(position);
    out.Append(area);
  }
  file.Close();
  return AreasResult::Read();
}

}  // namespace qm
