// jam_format.cpp -- field-by-field little-endian decoding and encoding of the
// JAM records; decoders that judge their input name the field that failed.
#include "formats/jam/jam_format.h"

#include <cstring>

#include "support/endian.h"

namespace qm {

namespace {

// Translates between the raw bytes of JAM records and their structs, each field at its own offset,
// so neither struct padding nor the byte order of the machine matters. The Decode and Encode
// functions check nothing and rely on the caller for a buffer of full record size. The two Parse
// functions take a span instead: they check its length, decode, then check the signature, and
// return false on failure. Their err text names a field and its offset, and may be left out by
// passing null.
void Fail(std::string* err, const char* field, size_t offset, const char* what) {
  if (err == nullptr) return;
  *err = std::string(field) + " at offset " + std::to_string(offset) + ": " + what;
}

// The field that a record cut short at `size` bytes no longer holds in full.
struct FieldPlace {
  const char* name;
  // Offset plus size is the first byte behind the field, so a record holds the field in full when
  // it is at least that long.
  size_t offset;
  size_t size;
};

// Kept in ascending order of offset, because FailShort names the first entry that does not fit.
// The entries cover all 76 bytes without a gap, so a short message header always ends in one of
// them.
constexpr FieldPlace kHeaderFields[] = {
    {"Signature", kJamSignatureOffset, 4},       {"Revision", kJamRevisionOffset, 2},
    {"ReservedWord", kJamReservedWordOffset, 2}, {"SubfieldLen", kJamSubfieldLenOffset, 4},
    {"TimesRead", kJamTimesReadOffset, 4},       {"MsgIdCRC", kJamMsgIdCrcOffset, 4},
    {"ReplyCRC", kJamReplyCrcOffset, 4},         {"ReplyTo", kJamReplyToOffset, 4},
    {"Reply1st", kJamReply1stOffset, 4},         {"ReplyNext", kJamReplyNextOffset, 4},
    {"DateWritten", kJamDateWrittenOffset, 4},   {"DateReceived", kJamDateReceivedOffset, 4},
    {"DateProcessed", kJamDateProcessedOffset, 4}, {"MessageNumber", kJamMessageNumberOffset, 4},
    {"Attribute", kJamAttributeOffset, 4},       {"Attribute2", kJamAttribute2Offset, 4},
    {"Offset", kJamTextOffsetOffset, 4},         {"TxtLen", kJamTxtLenOffset, 4},
    {"PasswordCRC", kJamPasswordCrcOffset, 4},   {"Cost", kJamCostOffset, 4},
};

// These fields fill only the first 24 bytes of the 1024-byte base header; a cut behind them is
// reported as reserved.
constexpr FieldPlace kBaseFields[] = {
    {"Signature", kJamBaseSignatureOffset, 4},    {"DateCreated", kJamBaseDateCreatedOffset, 4},
    {"ModCounter", kJamBaseModCounterOffset, 4},  {"ActiveMsgs", kJamBaseActiveMsgsOffset, 4},
    {"PasswordCRC", kJamBasePasswordCrcOffset, 4}, {"BaseMsgNum", kJamBaseMsgNumOffset, 4},
};

// Taking the table by reference lets N follow from it, so one function serves both tables. A
// 30-byte message header still holds ReplyTo (24 + 4 = 28) but not Reply1st (28 + 4 = 32), so the
// text reads "Reply1st at offset 28: record cut short".
template <size_t N>
void FailShort(std::string* err, const FieldPlace (&fields)[N], size_t size, size_t recordSize) {
  for (const FieldPlace& field : fields) {
    if (field.offset + field.size > size) {
      Fail(err, field.name, field.offset, "record cut short");
      return;
    }
  }
  // Reached when all listed fields fit, as with a base header of 100 bytes, reported as reserved
  // at offset 100. The temporary string lives until the call ends, and Fail copies the text, so
  // the c_str() pointer stays valid long enough.
  Fail(err, "reserved", size, ("record cut short (" + std::to_string(recordSize) +
                               " bytes expected)").c_str());
}

}  // namespace

// Reads kJamFixedHeaderSize bytes without a length or signature check; callers with input of
// unknown length use ParseJamHeader.
void DecodeJamHeader(const uint8_t* bytes, JamHeader& header) {
  std::memcpy(header.Signature, bytes + kJamSignatureOffset, kJamSignatureSize);
  header.Revision = GetU16LE(bytes + kJamRevisionOffset);
  header.ReservedWord = GetU16LE(bytes + kJamReservedWordOffset);
  // Read as signed, so a stored 0xFFFFFFFF comes out as -1 and not as a huge length.
  header.SubfieldLen = GetI32LE(bytes + kJamSubfieldLenOffset);
  header.TimesRead = GetU32LE(bytes + kJamTimesReadOffset);
  header.MsgIdCRC = GetU32LE(bytes + kJamMsgIdCrcOffset);
  header.ReplyCRC = GetU32LE(bytes + kJamReplyCrcOffset);
  header.ReplyTo = GetU32LE(bytes + kJamReplyToOffset);
  header.Reply1st = GetU32LE(bytes + kJamReply1stOffset);
  header.ReplyNext = GetU32LE(bytes + kJamReplyNextOffset);
  header.DateWritten = GetU32LE(bytes + kJamDateWrittenOffset);
  header.DateReceived = GetU32LE(bytes + kJamDateReceivedOffset);
  header.DateProcessed = GetU32LE(bytes + kJamDateProcessedOffset);
  header.MessageNumber = GetU32LE(bytes + kJamMessageNumberOffset);
  header.Attribute = GetU32LE(bytes + kJamAttributeOffset);
  header.Attribute2 = GetU32LE(bytes + kJamAttribute2Offset);
  header.Offset = GetU32LE(bytes + kJamTextOffsetOffset);
  header.TxtLen = GetU32LE(bytes + kJamTxtLenOffset);
  header.PasswordCRC = GetU32LE(bytes + kJamPasswordCrcOffset);
  header.Cost = GetU32LE(bytes + kJamCostOffset);
}

// The length is checked before decoding, since DecodeJamHeader would read past a short span. After
// a short record the header is untouched; after a wrong signature it is already filled, so only
// the return value tells whether to use it.
bool ParseJamHeader(std::span<const uint8_t> bytes, JamHeader& header, std::string* err) {
  if (bytes.size() < kJamFixedHeaderSize) {
    FailShort(err, kHeaderFields, bytes.size(), kJamFixedHeaderSize);
    return false;
  }
  DecodeJamHeader(bytes.data(), header);
  if (!HasJamSignature(header)) {
    Fail(err, "Signature", kJamSignatureOffset, "not \"JAM\" and a zero byte");
    return false;
  }
  return true;
}

// Overwrites all 76 bytes, signature included, which is copied from the struct and not set here. A
// header that did not come from decoding needs its Signature filled in first.
void EncodeJamHeader(const JamHeader& header, uint8_t* bytes) {
  std::memcpy(bytes + kJamSignatureOffset, header.Signature, kJamSignatureSize);
  PutU16LE(bytes + kJamRevisionOffset, header.Revision);
  PutU16LE(bytes + kJamReservedWordOffset, header.ReservedWord);
  // The cast keeps the bit pattern, so a negative length goes back to the same four bytes it was
  // decoded from.
  PutU32LE(bytes + kJamSubfieldLenOffset, static_cast<uint32_t>(header.SubfieldLen));
  PutU32LE(bytes + kJamTimesReadOffset, header.TimesRead);
  PutU32LE(bytes + kJamMsgIdCrcOffset, header.MsgIdCRC);
  PutU32LE(bytes + kJamReplyCrcOffset, header.ReplyCRC);
  PutU32LE(bytes + kJamReplyToOffset, header.ReplyTo);
  PutU32LE(bytes + kJamReply1stOffset, header.Reply1st);
  PutU32LE(bytes + kJamReplyNextOffset, header.ReplyNext);
  PutU32LE(bytes + kJamDateWrittenOffset, header.DateWritten);
  PutU32LE(bytes + kJamDateReceivedOffset, header.DateReceived);
  PutU32LE(bytes + kJamDateProcessedOffset, header.DateProcessed);
  PutU32LE(bytes + kJamMessageNumberOffset, header.MessageNumber);
  PutU32LE(bytes + kJamAttributeOffset, header.Attribute);
  PutU32LE(bytes + kJamAttribute2Offset, header.Attribute2);
  PutU32LE(bytes + kJamTextOffsetOffset, header.Offset);
  PutU32LE(bytes + kJamTxtLenOffset, header.TxtLen);
  PutU32LE(bytes + kJamPasswordCrcOffset, header.PasswordCRC);
  PutU32LE(bytes + kJamCostOffset, header.Cost);
}

// Needs four readable bytes. memcmp also compares the closing zero byte, which a string comparison
// would take as the end of the text.
bool HasJamSignature(const uint8_t* bytes) {
  return std::memcmp(bytes, kJamSignature, kJamSignatureSize) == 0;
}

bool HasJamSignature(const JamHeader& header) { return HasJamSignature(header.Signature); }

// Looks at one bit of Attribute; the other bits and Attribute2 play no part.
bool IsDeleted(const JamHeader& header) { return (header.Attribute & kJamMsgDeleted) != 0; }

void DecodeJamBaseHeader(const uint8_t* bytes, JamBaseHeader& header) {
  std::memcpy(header.Signature, bytes + kJamBaseSignatureOffset, kJamSignatureSize);
  header.DateCreated = GetU32LE(bytes + kJamBaseDateCreatedOffset);
  header.ModCounter = GetU32LE(bytes + kJamBaseModCounterOffset);
  header.ActiveMsgs = GetU32LE(bytes + kJamBaseActiveMsgsOffset);
  header.PasswordCRC = GetU32LE(bytes + kJamBasePasswordCrcOffset);
  header.BaseMsgNum = GetU32LE(bytes + kJamBaseMsgNumOffset);
}

// Asks for the full record although only its first 24 bytes are decoded, so a base header that
// breaks off in the reserved area is refused too.
bool ParseJamBaseHeader(std::span<const uint8_t> bytes, JamBaseHeader& header, std::string* err) {
  if (bytes.size() < kJamBaseHeaderSize) {
    FailShort(err, kBaseFields, bytes.size(), kJamBaseHeaderSize);
    return false;
  }
  DecodeJamBaseHeader(bytes.data(), header);
  if (!HasJamSignature(header.Signature)) {
    Fail(err, "Signature", kJamBaseSignatureOffset, "not \"JAM\" and a zero byte");
    return false;
  }
  return true;
}

void EncodeJamBaseHeader(const JamBaseHeader& header, uint8_t* bytes) {
  // Must come before the fields, which it would otherwise wipe out. It also means that reserved
  // bytes are not carried over: a base header decoded and encoded again has zeros there.
  std::memset(bytes, 0, kJamBaseHeaderSize);
  std::memcpy(bytes + kJamBaseSignatureOffset, header.Signature, kJamSignatureSize);
  PutU32LE(bytes + kJamBaseDateCreatedOffset, header.DateCreated);
  PutU32LE(bytes + kJamBaseModCounterOffset, header.ModCounter);
  PutU32LE(bytes + kJamBaseActiveMsgsOffset, header.ActiveMsgs);
  PutU32LE(bytes + kJamBasePasswordCrcOffset, header.PasswordCRC);
  PutU32LE(bytes + kJamBaseMsgNumOffset, header.BaseMsgNum);
}

// Both values are taken as they stand; whether HdrOffset points to a usable header is left to the
// caller.
void DecodeJamIndexRecord(const uint8_t* bytes, JamIndexRecord& record) {
  record.UserCRC = GetU32LE(bytes + kJamIndexUserCrcOffset);
  record.HdrOffset = GetU32LE(bytes + kJamIndexHdrOffsetOffset);
}

void EncodeJamIndexRecord(const JamIndexRecord& record, uint8_t* bytes) {
  PutU32LE(bytes + kJamIndexUserCrcOffset, record.UserCRC);
  PutU32LE(bytes + kJamIndexHdrOffsetOffset, record.HdrOffset);
}

// Decodes only the eight bytes in front of the subfield's data. DatLen is signed, so a damaged
// length can be negative and has to be checked before it is used as a size.
void DecodeJamSubfieldHeader(const uint8_t* bytes, JamSubfieldHeader& subfield) {
  subfield.LoID = GetU16LE(bytes + kJamSubfieldLoIdOffset);
  subfield.HiID = GetU16LE(bytes + kJamSubfieldHiIdOffset);
  subfield.DatLen = GetI32LE(bytes + kJamSubfieldDatLenOffset);
}

void EncodeJamSubfieldHeader(const JamSubfieldHeader& subfield, uint8_t* bytes) {
  PutU16LE(bytes + kJamSubfieldLoIdOffset, subfield.LoID);
  PutU16LE(bytes + kJamSubfieldHiIdOffset, subfield.HiID);
  PutU32LE(bytes + kJamSubfieldDatLenOffset, static_cast<uint32_t>(subfield.DatLen));
}

}  // namespace qm
