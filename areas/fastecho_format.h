// fastecho_format.h -- layout of FastEcho's fastecho.cfg as far as the area
// reader uses it; shared by the reader and the test writer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm::fastecho {

constexpr char kDefaultName[] = "fastecho.cfg";

// Header (kHeaderSize bytes). The area records start at
// kHeaderSize + ExtraBlockSize + NodeCount * NodeRecordSize.
constexpr size_t kHeaderSize = 4644;
constexpr size_t kRevisionOffset = 0;          // 16-bit, must be kRevision
constexpr uint16_t kRevision = 6;
constexpr size_t kNodeCountOffset = 6;         // 16-bit N: records before the areas
constexpr size_t kAreaCountOffset = 8;         // 16-bit number of area records
// The folder of the Hudson base (MsgBase) that holds the board areas: the
// second of the header's path fields, after the netmail folder at 12.
constexpr size_t kMsgBaseOffset = 92;
constexpr size_t kMsgBaseWidth = 80;
constexpr size_t kNodeRecordSizeOffset = 4638; // 16-bit S: size of each of the N records
constexpr size_t kExtraBlockSizeOffset = 4640; // 32-bit E: a further block before the areas

// Area record.
constexpr size_t kAreaRecordSize = 190;
constexpr size_t kTagOffset = 0;
constexpr size_t kTagWidth = 52;
constexpr size_t kBoardOffset = 52;            // 16-bit
constexpr size_t kGroupOffset = 61;            // byte; group letter = 'A' + value
constexpr size_t kInfoOffset = 62;             // 16-bit: bits 4-7 kind, bits 0-3 base format
constexpr size_t kPathOffset = 82;
constexpr size_t kPathWidth = 56;

}  // namespace qm::fastecho
