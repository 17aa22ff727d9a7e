// jam_format_test.cpp -- JAM records decoded and encoded field by field at
// their byte offsets; decoders name the field that failed.
#include "formats/jam/jam_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/endian.h"

namespace qm {
namespace {

// Builds JAM records, encodes them, checks the raw bytes with GetU16LE and GetU32LE at their
// offsets, then decodes them back. Reading the raw bytes matters because a mistake shared by
// encoder and decoder would survive a plain round trip. DistinctHeader supplies a header whose
// numeric fields all differ from their defaults, so a field that is skipped or swapped shows. The
// parse tests shorten the span or damage the signature and compare the exact error text.
JamHeader DistinctHeader() {
  JamHeader h;
  h.Revision = 0x0102;
  h.ReservedWord = 0x0304;
  // Four different bytes, so a wrong byte order shows as well: 0x08 must be stored first, at
  // offset 8.
  h.SubfieldLen = 0x05060708;
  h.TimesRead = 0x11;
  h.MsgIdCRC = 0x12;
  h.ReplyCRC = 0x13;
  h.ReplyTo = 0x14;
  h.Reply1st = 0x15;
  h.ReplyNext = 0x16;
  h.DateWritten = 0x17;
  h.DateReceived = 0x18;
  h.DateProcessed = 0x19;
  h.MessageNumber = 0x1A;
  // The deleted bit is the top bit of the word; 0x1B keeps the field in the run of rising values.
  h.Attribute = kJamMsgDeleted | 0x1B;
  h.Attribute2 = 0x1C;
  h.Offset = 0x1D;
  h.TxtLen = 0x1E;
  h.PasswordCRC = 0x1F;
  h.Cost = 0x20;
  return h;
}

TEST(JamHeader, FieldsSitAtTheirOffsets) {
  uint8_t bytes[kJamFixedHeaderSize];
  EncodeJamHeader(DistinctHeader(), bytes);
  EXPECT_TRUE(HasJamSignature(bytes));
  EXPECT_EQ(GetU16LE(bytes + 4), 0x0102);
  EXPECT_EQ(GetU16LE(bytes + 6), 0x0304);
  EXPECT_EQ(GetU32LE(bytes + 8), 0x05060708u);
  // Every 32-bit field from TimesRead (offset 12) to Cost (offset 72) holds
  // 0x11 + its position, so any shifted field shows.
  for (uint32_t i = 0; i < 16; ++i) {
    // For i = 10 the offset is 12 + 40 = 52, the attribute word, where 0x11 + 10 = 0x1B carries
    // the deleted bit too; i = 15 ends at Cost, offset 72, with 0x20.
    const size_t offset = 12 + 4 * i;
    const uint32_t expected = offset == kJamAttributeOffset ? (kJamMsgDeleted | 0x1B) : 0x11 + i;
    EXPECT_EQ(GetU32LE(bytes + offset), expected) << "offset " << offset;
  }
  // Ties the named constants to the layout, since the loop above counts its offsets itself.
  EXPECT_EQ(GetU32LE(bytes + kJamReplyToOffset), 0x14u);
  EXPECT_EQ(GetU32LE(bytes + kJamReply1stOffset), 0x15u);
  EXPECT_EQ(GetU32LE(bytes + kJamReplyNextOffset), 0x16u);
  EXPECT_EQ(GetU32LE(bytes + kJamDateProcessedOffset), 0x19u);
  EXPECT_EQ(GetU32LE(bytes + kJamMessageNumberOffset), 0x1Au);

  JamHeader back;
  DecodeJamHeader(bytes, back);
  uint8_t again[kJamFixedHeaderSize];
  EncodeJamHeader(back, again);
  // A field the decoder left out would keep its default in `back` and change the second encoding.
  EXPECT_EQ(std::memcmp(bytes, again, sizeof bytes), 0);
  EXPECT_TRUE(IsDeleted(back));
  EXPECT_EQ(back.SubfieldLen, 0x05060708);
}

TEST(JamHeader, ParseNamesTheFailingField) {
  uint8_t bytes[kJamFixedHeaderSize];
  EncodeJamHeader(DistinctHeader(), bytes);
  struct Case {
    size_t size;
    bool badSignature;
    std::string error;
  };
  // An empty error means the parse succeeds. A short record names the first field that is not
  // wholly there: with 30 bytes, Reply1st (bytes 28 to 31) lacks its last two.
  const Case cases[] = {
      {kJamFixedHeaderSize, false, ""},
      {0, false, "Signature at offset 0: record cut short"},
      {30, false, "Reply1st at offset 28: record cut short"},
      {kJamFixedHeaderSize - 1, false, "Cost at offset 72: record cut short"},
      {kJamFixedHeaderSize, true, "Signature at offset 0: not \"JAM\" and a zero byte"},
  };
  for (const Case& c : cases) {
    uint8_t copy[kJamFixedHeaderSize];
    std::memcpy(copy, bytes, sizeof copy);
    // Only the fourth byte is damaged, so the zero after "JAM" must be checked too.
    if (c.badSignature) copy[3] = ' ';
    JamHeader header;
    std::string err;
    EXPECT_EQ(ParseJamHeader(std::span<const uint8_t>(copy, c.size), header, &err),
              c.error.empty())
        << c.size;
    EXPECT_EQ(err, c.error) << c.size;
  }
  JamHeader header;
  // A null `err` must be accepted on the failing path as well.
  EXPECT_FALSE(ParseJamHeader(std::span<const uint8_t>(bytes, 10), header, nullptr));
}

TEST(JamBaseHeader, RoundTripAndErrors) {
  JamBaseHeader base;
  base.DateCreated = 1700000000;
  base.ModCounter = 42;
  base.ActiveMsgs = 7;
  base.BaseMsgNum = 100;
  // Filled with 0xEE beforehand, so a zero in the last byte can only come from the encoder.
  std::vector<uint8_t> bytes(kJamBaseHeaderSize, 0xEE);
  EncodeJamBaseHeader(base, bytes.data());
  EXPECT_EQ(GetU32LE(bytes.data() + kJamBaseModCounterOffset), 42u);
  EXPECT_EQ(bytes.back(), 0) << "the reserved tail is cleared";

  JamBaseHeader back;
  std::string err;
  ASSERT_TRUE(ParseJamBaseHeader(bytes, back, &err)) << err;
  EXPECT_EQ(back.ModCounter, 42u);
  EXPECT_EQ(back.ActiveMsgs, 7u);
  EXPECT_EQ(back.BaseMsgNum, 100u);
  EXPECT_EQ(back.DateCreated, 1700000000u);

  EXPECT_FALSE(ParseJamBaseHeader(std::span<const uint8_t>(bytes.data(), 10), back, &err));
  EXPECT_EQ(err, "ModCounter at offset 8: record cut short");
  // The named fields end at byte 24; a cut behind them is reported at the number of bytes given.
  EXPECT_FALSE(ParseJamBaseHeader(std::span<const uint8_t>(bytes.data(), 100), back, &err));
  EXPECT_EQ(err, "reserved at offset 100: record cut short (1024 bytes expected)");
  bytes[0] = 'X';
  EXPECT_FALSE(ParseJamBaseHeader(bytes, back, &err));
  EXPECT_EQ(err, "Signature at offset 0: not \"JAM\" and a zero byte");
}

TEST(JamIndexAndSubfield, SignedFields) {
  uint8_t entry[kJamIndexRecordSize];
  EncodeJamIndexRecord({0xCAFEBABEu, kJamNoHeader}, entry);
  EXPECT_EQ(GetU32LE(entry), 0xCAFEBABEu);
  EXPECT_EQ(GetU32LE(entry + 4), 0xFFFFFFFFu);
  JamIndexRecord record;
  DecodeJamIndexRecord(entry, record);
  EXPECT_EQ(record.UserCRC, 0xCAFEBABEu);
  EXPECT_EQ(record.HdrOffset, kJamNoHeader);
  // Header offsets are unsigned: one past 2 GiB reads back as it was written.
  EncodeJamIndexRecord({0, 0x80000010u}, entry);
  DecodeJamIndexRecord(entry, record);
  EXPECT_EQ(record.HdrOffset, 0x80000010u);

  uint8_t head[kJamSubfieldHeaderSize];
  // A negative DatLen has to come back negative, unlike HdrOffset above.
  EncodeJamSubfieldHeader({kJamSubFtsKludge, 3, -8}, head);
  EXPECT_EQ(GetU16LE(head), 2000);
  EXPECT_EQ(GetU16LE(head + 2), 3);
  JamSubfieldHeader subfield;
  DecodeJamSubfieldHeader(head, subfield);
  EXPECT_EQ(subfield.LoID, kJamSubFtsKludge);
  EXPECT_EQ(subfield.HiID, 3);
  EXPECT_EQ(subfield.DatLen, -8);
}

}  // namespace
}  // namespace qm
