// fmail_format.h -- layout of FMail's fmail.ar as far as the area reader uses
// it; shared by the reader and the test writer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm::fmail {

constexpr char kDefaultName[] = "fmail.ar";

// Header: the first kHeaderBytesRead bytes are read; the areas start at the
// header size H, and the file holds exactly H + C * R bytes.
constexpr size_t kHeaderBytesRead = 50;
constexpr size_t kSignatureOffset = 0;
constexpr size_t kSignatureWidth = 32;
constexpr char kSignature[] = "FMail Area File rev. 1.1\x1A";
constexpr size_t kVersionMarkOffset = 32;     // 16-bit
constexpr uint16_t kVersionMark = 0x0110;
constexpr size_t kStructureMarkOffset = 34;   // 16-bit
constexpr uint16_t kStructureMark = 0x0402;
constexpr size_t kHeaderSizeOffset = 36;      // 16-bit H
constexpr size_t kAreaCountOffset = 46;       // 16-bit C
constexpr size_t kRecordSizeOffset = 48;      // 16-bit R

// Area record.
constexpr size_t kRecordSignatureOffset = 0;  // 16-bit
constexpr uint16_t kRecordSignature = 0x4541; // the bytes 'A', 'E'
constexpr size_t kTagOffset = 4;
constexpr size_t kTagWidth = 51;
constexpr size_t kFlagsOffset = 107;
constexpr uint8_t kFlagLocal = 0x01;
constexpr size_t kPathOffset = 111;
constexpr size_t kPathWidth = 61;
constexpr size_t kBoardOffset = 172;          // 16-bit
constexpr size_t kGroupMaskOffset = 235;      // 32-bit, bit 0 = group A
constexpr size_t kAreaBytesUsed = kGroupMaskOffset + 4;

}  // namespace qm::fmail
