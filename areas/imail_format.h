// imail_format.h -- layout of IMail's imail.ar as far as the area reader uses
// it; shared by the reader and the test writer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm::imail {

constexpr char kDefaultName[] = "imail.ar";

// No header: fixed-size records from the start of the file.
constexpr size_t kAreaRecordSize = 4608;
constexpr size_t kTagOffset = 0;
constexpr size_t kTagWidth = 51;
constexpr size_t kGroupOffset = 190;   // byte; group letter = code 64 + value
constexpr size_t kTypeOffset = 242;    // high nibble kind, low nibble base format
constexpr size_t kBoardOffset = 243;   // byte
constexpr size_t kPathOffset = 244;
constexpr size_t kPathWidth = 80;
constexpr size_t kFlagsOffset = 324;
constexpr uint8_t kFlagDropped = 0x20;

// IMail's own area kinds (high nibble) and base formats (low nibble).
enum : uint8_t { kTypeEcho = 8, kTypeLocal = 9, kTypeNet = 10 };
enum : uint8_t { kFormatMsg = 1, kFormatSquish = 2, kFormatBoard = 3, kFormatJam = 4 };

}  // namespace qm::imail
