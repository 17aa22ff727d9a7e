// watergate_format.h -- layout of WaterGate's areabase.tdb as far as the area
// reader uses it; shared by the reader and the test writer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm::watergate {

constexpr char kDefaultName[] = "areabase.tdb";

// Header: a length-prefixed text that must read kSignature; the rest of the
// kHeaderSize bytes is ignored.
constexpr size_t kHeaderSize = 25;
constexpr char kSignature[] = "WtrGate AreaBase 07";

// Area record. Texts are length-prefixed (a length byte, then the characters).
constexpr size_t kAreaRecordSize = 501;
constexpr size_t kKindOffset = 2;
constexpr size_t kTagOffset = 64;
constexpr size_t kGroupBitsOffset = 186;
constexpr size_t kGroupBitsSize = 16;
constexpr size_t kFormatOffset = 283;
constexpr size_t kPathOffset = 284;

// WaterGate's own area kinds and base formats.
enum : uint8_t { kTypeEcho = 0, kTypeNet = 1, kTypeLocal = 2 };
enum : uint8_t {
  kFormatPassthrough = 0,
  kFormatMsg = 1,
  kFormatSquish = 2,
  kFormatJam = 3,
  kFormatOther = 4,
};

}  // namespace qm::watergate
