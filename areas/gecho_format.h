// gecho_format.h -- layout of GEcho's areafile.ge as far as the area reader
// uses it; shared by the reader and the test writer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm::gecho {

constexpr char kDefaultName[] = "areafile.ge";

// Header: its own size H, the area record size R and the number X of
// kExtraEntrySize-byte entries that follow each area record. Area i starts at
// H + i * (R + kExtraEntrySize * X).
constexpr size_t kMinHeaderSize = 6;
constexpr size_t kHeaderSizeOffset = 0;      // 16-bit H, at least kMinHeaderSize
constexpr size_t kRecordSizeOffset = 2;      // 16-bit R, at least kAreaBytesRead
constexpr size_t kExtraCountOffset = 4;      // 16-bit X
constexpr size_t kExtraEntrySize = 9;

// Area record: only its first kAreaBytesRead bytes are read.
constexpr size_t kAreaBytesRead = 244;
constexpr size_t kTagOffset = 0;
constexpr size_t kTagWidth = 50;
constexpr size_t kPathOffset = 112;
constexpr size_t kPathWidth = 50;
constexpr size_t kBoardOffset = 224;         // 16-bit
constexpr size_t kGroupOffset = 226;         // the group letter itself
constexpr size_t kFlagsOffset = 227;
constexpr uint8_t kFlagDropped = 0x10;
constexpr size_t kKindOffset = 241;
constexpr size_t kFormatOffset = 242;

// GEcho's own area types (kinds) and base formats.
enum : uint8_t { kTypeEcho = 0, kTypeNet = 1, kTypeLocal = 2, kTypeBad = 3, kTypeCarbonCopy = 4 };
enum : uint8_t {
  kFormatPassthrough = 0,
  kFormatBoard = 1,    // the shared board-numbered base
  kFormatMsg = 2,
  kFormatJam = 3,
  kFormatFurther = 4,  // a base kind not linked here (base type 8)
  kFormatSquish = 5,
  kFormatOther = 6,    // a base kind not linked here (base type 5)
};

}  // namespace qm::gecho
