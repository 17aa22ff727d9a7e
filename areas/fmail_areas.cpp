// fmail_areas.cpp -- reads the areas of FMail's fmail.ar: signed header, file
// size checked against the header, every record signed; areas read before a
// badly signed record stay in the list.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "areas/fmail_format.h"
#include "areas/tosser_areas.h"
#include "support/buffered_file.h"
#include "support/endian.h"
#include "support/text.h"

namespace qm {
namespace {

using namespace fmail;

// Group letter of the lowest set bit of the mask (bit 0 = 'A'). An area in no
// group gets 'A', the group of tossers that have none.
char GroupOf(uint32_t mask) {
  if (mask == 0) return 'A';
  int bit = 0;
  while ((mask & 1u) == 0) {
    mask >>= 1;
    ++bit;
  }
  return static_cast<char>('A' + bit);
}

// The header's first mark that is not FMail's; kRead when all are.
AreasResult CheckHeader(const std::string& name,
                        const std::array<uint8_t, kHeaderBytesRead>& header) {
  if (FixedText(&header[kSignatureOffset], kSignatureWidth) != kSignature) {
    return AreasResult::NotRecognised(name, 0, kSignatureOffset, "signature",
                                      RejectKind::kUnexpected);
  }
  if (GetU16LE(&header[kVersionMarkOffset]) != kVersionMark) {
    return AreasResult::NotRecognised(name, 0, kVersionMarkOffset, "version mark",
                                      RejectKind::kUnexpected);
  }
  if (GetU16LE(&header[kStructureMarkOffset]) != kStructureMark) {
    return AreasResult::NotRecognised(name, 0, kStructureMarkOffset, "structure mark",
                                      RejectKind::kUnexpected);
  }
  return AreasResult::Read();
}

}  // namespace

AreasResult ReadFMailAreas(const std::string& path, TosserAreas& out) {
  BufferedFile file;
  if (!OpenTosserFile(file, path, kDefaultName)) return AreasResult::NotOpened();

  std::array<uint8_t, kHeaderBytesRead> header{};
  if (file.Read(header.data(), kHeaderBytesRead) != static_cast<int64_t>(kHeaderBytesRead)) {
    file.Close();
    return AreasResult::NotRecognised(file.Name(), 0, 0, "", RejectKind::kCutShort);
  }
  if (AreasResult marks = CheckHeader(file.Name(), header); marks.status != AreasStatus::kRead) {
    file.Close();
    return marks;
  }
  const int64_t headerSize = GetU16LE(&header[kHeaderSizeOffset]);
  const int64_t recordSize = GetU16LE(&header[kRecordSizeOffset]);
  if (file.Size() != headerSize + GetU16LE(&header[kAreaCountOffset]) * recordSize) {
    file.Close();
    return AreasResult::NotRecognised(file.Name(), 0, kAreaCountOffset, "area count",
                                      RejectKind::kSizeMismatch);
  }

  // Records shorter than the fields read leave the missing bytes zero.
  std::vector<uint8_t> record(std::max<size_t>(static_cast<size_t>(recordSize), kAreaBytesUsed));
  AreasResult result = AreasResult::Read();
  AreaRecord area;
  file.Seek(kFromStart, headerSize);
  for (int32_t number = 1; recordSize > 0 && !file.AtEnd(); ++number) {
    const int64_t position = file.Position();
    if (file.Read(record.data(), recordSize) != recordSize) {
      result = AreasResult::NotRecognised(file.Name(), number, position, "",
                                          RejectKind::kCutShort);
      break;
    }
    if (GetU16LE(&record[kRecordSignatureOffset]) != kRecordSignature) {
      result = AreasResult::NotRecognised(file.Name(), number,
                                          position + static_cast<int64_t>(kRecordSignatureOffset),
                                          "signature", RejectKind::kUnexpected);
      break;
    }
    area.Tag = ShortString(FixedText(&record[kTagOffset], kTagWidth), kMaxTagLength);
    area.Path = FixedText(&record[kPathOffset], kPathWidth);
    area.Board = GetU16LE(&record[kBoardOffset]);
    if (!area.Path.empty()) {
      area.BaseType = kBaseJam;
    } else {
      area.BaseType = area.Board != 0 ? kBaseBoard : kBasePassthrough;
    }
    area.Kind = (record[kFlagsOffset] & kFlagLocal) != 0 ? kKindLocal : kKindEchomail;
    area.Group = GroupOf(GetU32LE(&record[kGroupMaskOffset]));
    area.SourcePos = static_cast<int32_t>(position);
    out.Append(area);
  }
  file.Close();
  return result;
}

}  // namespace qm
