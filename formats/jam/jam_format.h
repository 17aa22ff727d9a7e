// jam_format.h -- the on-disk layout of a JAM message base (.jhr, .jdx, .jdt,
// .jlr), shared by the JAM linker, the tools and the test writer.
// All integers are little-endian; records are decoded field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "linking/reply_ids.h"
#include "linking/subfields.h"

namespace qm {

// ---- Header file (.jhr): a base header, then message headers ----

constexpr size_t kJamBaseHeaderSize = 1024;
constexpr size_t kJamFirstHeaderOffset = kJamBaseHeaderSize;
constexpr uint8_t kJamSignature[4] = {'J', 'A', 'M', 0};
constexpr size_t kJamSignatureSize = sizeof(kJamSignature);

// Base header fields (byte offsets).
constexpr size_t kJamBaseSignatureOffset = 0;
constexpr size_t kJamBaseDateCreatedOffset = 4;
constexpr size_t kJamBaseModCounterOffset = 8;
constexpr size_t kJamBaseActiveMsgsOffset = 12;
constexpr size_t kJamBasePasswordCrcOffset = 16;
constexpr size_t kJamBaseMsgNumOffset = 20;

// Fixed part of a message header: 76 bytes, then SubfieldLen bytes of
// subfields.
constexpr size_t kJamFixedHeaderSize = 76;
constexpr uint16_t kJamRevision = 1;

constexpr size_t kJamSignatureOffset = 0;
constexpr size_t kJamRevisionOffset = 4;
constexpr size_t kJamReservedWordOffset = 6;
constexpr size_t kJamSubfieldLenOffset = 8;
constexpr size_t kJamTimesReadOffset = 12;
constexpr size_t kJamMsgIdCrcOffset = 16;
constexpr size_t kJamReplyCrcOffset = 20;
constexpr size_t kJamReplyToOffset = 24;
constexpr size_t kJamReply1stOffset = 28;
constexpr size_t kJamReplyNextOffset = 32;
constexpr size_t kJamDateWrittenOffset = 36;
constexpr size_t kJamDateReceivedOffset = 40;
constexpr size_t kJamDateProcessedOffset = 44;
constexpr size_t kJamMessageNumberOffset = 48;
constexpr size_t kJamAttributeOffset = 52;
constexpr size_t kJamAttribute2Offset = 56;
constexpr size_t kJamTextOffsetOffset = 60;
constexpr size_t kJamTxtLenOffset = 64;
constexpr size_t kJamPasswordCrcOffset = 68;
constexpr size_t kJamCostOffset = 72;

// Attribute bits used here.
constexpr uint32_t kJamMsgLocal = 0x00000001u;
constexpr uint32_t kJamMsgTypeLocal = 0x00800000u;
constexpr uint32_t kJamMsgTypeEcho = 0x01000000u;
constexpr uint32_t kJamMsgTypeNet = 0x02000000u;
constexpr uint32_t kJamMsgDeleted = 0x80000000u;

// ---- Subfields: see linking/subfields.h ----

// ---- Index file (.jdx): one 8-byte record per message number ----

constexpr size_t kJamIndexRecordSize = 8;
constexpr size_t kJamIndexUserCrcOffset = 0;
constexpr size_t kJamIndexHdrOffsetOffset = 4;

// ---- Lastread file (.jlr): 16-byte records ----

constexpr size_t kJamLastReadRecordSize = 16;

// File name extensions (without the dot) of the four files of a base.
constexpr const char* kJamHeaderExtension = "jhr";
constexpr const char* kJamIndexExtension = "jdx";
constexpr const char* kJamTextExtension = "jdt";
constexpr const char* kJamLastReadExtension = "jlr";

// The fixed part of a message header, field for field. Numbers that the
// format stores unsigned but that the program treats as signed (lengths,
// offsets) are signed here.
struct JamHeader {
  uint8_t Signature[4] = {'J', 'A', 'M', 0};
  uint16_t Revision = kJamRevision;
  uint16_t ReservedWord = 0;
  int32_t SubfieldLen = 0;
  uint32_t TimesRead = 0;
  uint32_t MsgIdCRC = 0xFFFFFFFFu;
  uint32_t ReplyCRC = 0xFFFFFFFFu;
  uint32_t ReplyTo = 0;
  uint32_t Reply1st = 0;
  uint32_t ReplyNext = 0;
  uint32_t DateWritten = 0;
  uint32_t DateReceived = 0;
  uint32_t DateProcessed = 0;
  uint32_t MessageNumber = 0;
  uint32_t Attribute = 0;
  uint32_t Attribute2 = 0;
  uint32_t Offset = 0;
  uint32_t TxtLen = 0;
  uint32_t PasswordCRC = 0xFFFFFFFFu;
  uint32_t Cost = 0;
};

struct JamBaseHeader {
  uint8_t Signature[4] = {'J', 'A', 'M', 0};
  uint32_t DateCreated = 0;
  uint32_t ModCounter = 0;
  uint32_t ActiveMsgs = 0;
  uint32_t PasswordCRC = 0xFFFFFFFFu;
  uint32_t BaseMsgNum = 1;
};

// An index entry's HdrOffset when it names no header.
constexpr uint32_t kJamNoHeader = 0xFFFFFFFFu;

// HdrOffset is unsigned on disk: headers past 2 GiB are as valid as any.
struct JamIndexRecord {
  uint32_t UserCRC = 0xFFFFFFFFu;
  uint32_t HdrOffset = kJamNoHeader;
};

// Decodes every field of the kJamFixedHeaderSize bytes at `bytes`, without
// judging them: a linker skips a deleted header before its signature counts.
void DecodeJamHeader(const uint8_t* bytes, JamHeader& header);

// Decodes and checks a fixed header: false when fewer than
// kJamFixedHeaderSize bytes are given or the signature is not "JAM\0".
// `err` (may be null) then names the field and its offset.
bool ParseJamHeader(std::span<const uint8_t> bytes, JamHeader& header, std::string* err);

// Writes all kJamFixedHeaderSize bytes of `header` to `bytes`.
void EncodeJamHeader(const JamHeader& header, uint8_t* bytes);

bool HasJamSignature(const JamHeader& header);
bool HasJamSignature(const uint8_t* bytes);  // four bytes
bool IsDeleted(const JamHeader& header);

// Base header: kJamBaseHeaderSize bytes (the reserved tail is zero).
void DecodeJamBaseHeader(const uint8_t* bytes, JamBaseHeader& header);
bool ParseJamBaseHeader(std::span<const uint8_t> bytes, JamBaseHeader& header, std::string* err);
void EncodeJamBaseHeader(const JamBaseHeader& header, uint8_t* bytes);

// Index record: kJamIndexRecordSize bytes.
void DecodeJamIndexRecord(const uint8_t* bytes, JamIndexRecord& record);
void EncodeJamIndexRecord(const JamIndexRecord& record, uint8_t* bytes);

// Subfield header: kJamSubfieldHeaderSize bytes.
void DecodeJamSubfieldHeader(const uint8_t* bytes, JamSubfieldHeader& subfield);
void EncodeJamSubfieldHeader(const JamSubfieldHeader& subfield, uint8_t* bytes);

// The identifiers in the subfields of a JAM header (the header file stands
// right behind its fixed part): ReadReplyIdentifiers with the header's
// SubfieldLen; a deleted header is read as having none.
inline bool ReadReplyIdentifiers(BufferedFile& headerFile, const JamHeader& header,
                                 ReplyIdentifiers& into, uint32_t wants,
                                 std::span<const std::string> gates) {
  return ReadReplyIdentifiers(headerFile, header.SubfieldLen, IsDeleted(header), into, wants,
                              gates);
}

}  // namespace qm
