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

bool HeaderRecognised(const std::array<uint8_t, kHeaderBytesRead>& header) {
  return FixedText(&header[kSignatureOffset], kSignatureWidth) == kSignature &&
         GetU16LE(&header[kVersionMarkOffset]) == kVersionMark &&
         GetU16LE(&header[kStructureMarkOffset]) == kStructureMark;
}

}  // namespace

uint8_t ReadFMailAreas(const std::string& path) {
  BufferedFile file;
  if (!OpenTosserFile(file, path, kDefaultName)) return kAreasNotOpened;

  std::array<uint8_t, kHeaderBytesRead> header{};
  if (file.Read(header.data(), kHeaderBytesRead) != static_cast<int64_t>(kHeaderBytesRead) ||
      !HeaderRecognised(header)) {
    file.Close();
    return kAreasNotRecognised;
  }
  const int64_t headerSize = GetU16LE(&header[kHeaderSizeOffset]);
  const int64_t recordSize = GetU16LE(&header[kRecordSizeOffset]);
  if (file.Size() != headerSize + GetU16LE(&header[kAreaCountOffset]) * recordSize) {
    file.Close();
    return kAreasNotRecognised;
  }

  // Records shorter than the fields read leave the missing bytes zero.
  std::vector<uint8_t> record(std::max<size_t>(static_cast<size_t>(recordSize), kAreaBytesUsed));
  uint8_t result = kAreasRead;
  AreaRecord area;
  file.Seek(kFromStart, headerSize);
  while (recordSize > 0 && !file.AtEnd()) {
    const int64_t position = file.Position();
    if (file.Read(record.data(), recordSize) != recordSize ||
        GetU16LE(&record[kRecordSignatureOffset]) != kRecordSignature) {
      result = kAreasNotRecognised;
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
    AppendArea(area);
  }
  file.Close();
  return result;
}

}  // namespace qm
