// msg_format.h -- the layout of an FTS-0001 stored message (one *.MSG file),
// shared by the *.MSG linker, the tools and the test writer.
// All integers are little-endian; the header is decoded field by field.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm {

// A stored message is a fixed 190-byte header followed by the body text.
constexpr size_t kMsgHeaderSize = 190;

// Header fields (byte offset, size).
constexpr size_t kMsgFromOffset = 0;
constexpr size_t kMsgFromSize = 36;           // NUL-padded
constexpr size_t kMsgToOffset = 36;
constexpr size_t kMsgToSize = 36;
constexpr size_t kMsgSubjectOffset = 72;
constexpr size_t kMsgSubjectSize = 72;        // NUL-terminated when shorter
constexpr size_t kMsgDateTimeOffset = 144;
constexpr size_t kMsgDateTimeSize = 20;
constexpr size_t kMsgTimesReadOffset = 164;   // 16-bit
constexpr size_t kMsgDestNodeOffset = 166;    // 16-bit
constexpr size_t kMsgOrigNodeOffset = 168;    // 16-bit
constexpr size_t kMsgCostOffset = 170;        // 16-bit
constexpr size_t kMsgOrigNetOffset = 172;     // 16-bit
constexpr size_t kMsgDestNetOffset = 174;     // 16-bit
constexpr size_t kMsgZonePointOffset = 176;   // 8 bytes, use depends on the writer
constexpr size_t kMsgZonePointSize = 8;
constexpr size_t kMsgReplyToOffset = 184;     // 16-bit: previous message in the chain
constexpr size_t kMsgAttributeOffset = 186;   // 16-bit
constexpr size_t kMsgNextReplyOffset = 188;   // 16-bit: next message in the chain

// Body: lines end with CR (LF and CR LF are accepted too); the text ends
// with a NUL. Kludge lines begin with the byte 0x01.
constexpr char kMsgKludgeMark = '\x01';
constexpr char kMsgLineEnd = '\r';

// A message file is named after its number: "<number>.msg" (any case).
constexpr const char* kMsgFileExtension = ".msg";
constexpr const char* kMsgFilePattern = "*.msg";

// The header's reply fields hold 16 bits; larger numbers keep their low bits.
constexpr uint16_t MsgReplyField(int32_t number) {
  return static_cast<uint16_t>(static_cast<uint32_t>(number) & 0xFFFFu);
}

}  // namespace qm
