// subfields.h -- the record a message's identifiers are read from: the JAM
// subfield layout (LoID, HiID, DatLen, then DatLen bytes of data). JAM stores
// its identifiers this way; the kludge lines of the other formats are taken
// as the subfield of the same kind would be.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm {

// A subfield: LoID (16), HiID (16), DatLen (32, signed), then data.
constexpr size_t kJamSubfieldHeaderSize = 8;
constexpr size_t kJamSubfieldLoIdOffset = 0;
constexpr size_t kJamSubfieldHiIdOffset = 2;
constexpr size_t kJamSubfieldDatLenOffset = 4;
constexpr uint16_t kJamSubOAddress = 0;
constexpr uint16_t kJamSubDAddress = 1;
constexpr uint16_t kJamSubSenderName = 2;
constexpr uint16_t kJamSubReceiverName = 3;
constexpr uint16_t kJamSubMsgId = 4;
constexpr uint16_t kJamSubReplyId = 5;
constexpr uint16_t kJamSubSubject = 6;
constexpr uint16_t kJamSubPid = 7;
constexpr uint16_t kJamSubTrace = 8;
constexpr uint16_t kJamSubFtsKludge = 2000;
constexpr uint16_t kJamSubSeenBy2D = 2001;
constexpr uint16_t kJamSubPath2D = 2002;
constexpr uint16_t kJamSubFlags = 2003;
constexpr uint16_t kJamSubTzUtcInfo = 2004;

struct JamSubfieldHeader {
  uint16_t LoID = 0;
  uint16_t HiID = 0;
  int32_t DatLen = 0;
};

}  // namespace qm
