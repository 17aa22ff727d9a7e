// squish_format_test.cpp -- Squish records decoded and encoded field by field
// at their byte offsets; the frame check names the field that failed.
#include "formats/squish/squish_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/endian.h"

namespace qm {
namespace {

// The expected offsets are written as plain numbers rather than the header's constants, so a
// changed constant makes the test fail instead of moving both sides together.
TEST(SquishXmsg, FieldsSitAtTheirOffsets) {
  SquishXmsg x;
  x.attr = 0x01020304;
  std::strcpy(x.from, "From Name");
  std::strcpy(x.to, "To Name");
  std::strcpy(x.subject, "Subject");
  x.orig = {2, 5020, 1, 0};
  x.dest = {2, 5020, 2, 3};
  // These are bit patterns, not meaningful dates. Four different values show up a swap of date and
  // time or of written and arrived.
  x.date_written = {0x1111, 0x2222};
  x.date_arrived = {0x3333, 0x4444};
  // A negative value checks that the sign survives the 16-bit field.
  x.utc_ofs = -60;
  x.replyto = 0x51;
  for (uint32_t i = 0; i < kSquishReplyCount; ++i) x.replies[i] = 0x60 + i;
  x.umsgid = 0x77;
  // The text has 19 characters, so with its terminator it fills the 20-byte field exactly.
  std::strcpy(x.ftsc_date, "01 Jan 24  12:00:00");

  // Left uninitialised on purpose of the comparison below: the encoder has to write each of the
  // 238 bytes itself.
  uint8_t bytes[kSquishXmsgSize];
  EncodeSquishXmsg(x, bytes);
  EXPECT_EQ(GetU32LE(bytes + 0), 0x01020304u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 4)), "From Name");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 40)), "To Name");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 76)), "Subject");
  // Offset 150 is the net of orig (148 + 2), and 162 below is the point of dest (156 + 6), so both
  // addresses are probed behind their first field.
  EXPECT_EQ(GetU16LE(bytes + 150), 5020);
  EXPECT_EQ(GetU16LE(bytes + 162), 3);
  EXPECT_EQ(GetU16LE(bytes + 164), 0x1111);
  EXPECT_EQ(GetU16LE(bytes + 166), 0x2222);
  EXPECT_EQ(GetU16LE(bytes + 170), 0x4444);
  EXPECT_EQ(GetI16LE(bytes + 172), -60);
  EXPECT_EQ(GetU32LE(bytes + 174), 0x51u);
  for (uint32_t i = 0; i < kSquishReplyCount; ++i) EXPECT_EQ(GetU32LE(bytes + 178 + 4 * i), 0x60 + i);
  EXPECT_EQ(GetU32LE(bytes + 214), 0x77u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 218)), "01 Jan 24  12:00:00");

  SquishXmsg back;
  DecodeSquishXmsg(bytes, back);
  uint8_t again[kSquishXmsgSize];
  EncodeSquishXmsg(back, again);
  // Comparing the encoded bytes covers the fields not checked singly above, such as the zones, and
  // avoids comparing structs, which may contain padding.
  EXPECT_EQ(std::memcmp(bytes, again, kSquishXmsgSize), 0);
}

TEST(SquishRecords, FrameIndexAndBaseHeaderRoundTrip) {
  SquishFrameHeader f;
  // The numbers only need to differ from each other. A msg_length above frame_length would be
  // refused by ParseSquishMessageFrame, but plain decoding does not judge it.
  f.next_frame = 1;
  f.prev_frame = 2;
  f.frame_length = 3;
  f.msg_length = 4;
  f.clen = 5;
  f.frame_type = kSquishFrameFree;
  uint8_t fb[kSquishFrameHeaderSize];
  EncodeSquishFrameHeader(f, fb);
  // The id was not set in this test; it comes from the struct's default, as do len and sz_sqhdr of
  // the base header further down.
  EXPECT_EQ(GetU32LE(fb), kSquishFrameId);
  EXPECT_EQ(GetU32LE(fb + 12), 3u);
  EXPECT_EQ(GetU32LE(fb + 20), 5u);
  EXPECT_EQ(GetU16LE(fb + 24), kSquishFrameFree);
  SquishFrameHeader fback;
  DecodeSquishFrameHeader(fb, fback);
  EXPECT_EQ(fback.msg_length, 4u);
  EXPECT_EQ(fback.prev_frame, 2u);

  uint8_t ib[kSquishIndexRecordSize];
  EncodeSquishIndexRecord({0x100, 0x200, 0x300}, ib);
  EXPECT_EQ(GetU32LE(ib + 4), 0x200u);
  SquishIndexRecord iback;
  DecodeSquishIndexRecord(ib, iback);
  EXPECT_EQ(iback.ofs, 0x100u);
  EXPECT_EQ(iback.hash, 0x300u);

  SquishBaseHeader b;
  b.num_msg = 7;
  b.uid = 99;
  b.end_frame = 4096;
  std::strcpy(b.base, "ECHO");
  uint8_t bb[kSquishBaseHeaderSize];
  EncodeSquishBaseHeader(b, bb);
  EXPECT_EQ(GetU16LE(bb), 256);
  EXPECT_EQ(GetU32LE(bb + 20), 99u);
  EXPECT_EQ(GetU32LE(bb + 120), 4096u);
  EXPECT_EQ(GetU16LE(bb + 130), 28);
  SquishBaseHeader bback;
  std::string err;
  // Goes through the parser rather than the plain decoder, which also shows that a header with
  // default sizes is accepted.
  ASSERT_TRUE(ParseSquishBaseHeader(bb, bback, &err)) << err;
  EXPECT_EQ(bback.num_msg, 7u);
  EXPECT_STREQ(bback.base, "ECHO");
}

TEST(SquishBaseHeader, RefusesWhatCannotBeReadSafely) {
  uint8_t bytes[kSquishBaseHeaderSize];
  EncodeSquishBaseHeader(SquishBaseHeader{}, bytes);
  SquishBaseHeader h;
  std::string err;
  // The buffer itself is complete; only the span is shortened to 100 bytes, and that count becomes
  // the offset in the message.
  EXPECT_FALSE(ParseSquishBaseHeader(std::span<const uint8_t>(bytes, 100), h, &err));
  EXPECT_EQ(err, "base header at offset 100: file cut short (256 bytes expected)");
  PutU16LE(bytes + kSquishBaseSzSqhdrOffset, 32);
  EXPECT_FALSE(ParseSquishBaseHeader(bytes, h, &err));
  EXPECT_EQ(err, "sz_sqhdr at offset 130: 32 instead of 28");
  // sz_sqhdr is still 32 from the step before, so this also pins the order of the checks: with
  // both sizes wrong, len is named.
  PutU16LE(bytes + kSquishBaseLenOffset, 0);
  EXPECT_FALSE(ParseSquishBaseHeader(bytes, h, &err));
  EXPECT_EQ(err, "len at offset 0: 0 instead of 256");
}

TEST(SquishFrame, CheckNamesTheFailingField) {
  struct Case {
    const char* name;
    int64_t offset;
    int64_t fileSize;
    uint32_t id;
    uint16_t type;
    uint32_t frameLength;
    uint32_t msgLength;
    uint32_t clen;
    const char* error;  // nullptr: the frame is good
  };
  // Each refused row passes the checks that come before the one it aims at. "past the end", for
  // example, needs 256 + 266 = 522 of 530 bytes to get by the offset check, then fails because its
  // frame ends at 584. The good row ends exactly at the file size, and its clen of 12 is the most
  // that 250 - 238 allows.
  const Case cases[] = {
      {"good", 256, 256 + 28 + 300, kSquishFrameId, 0, 300, 250, 12, nullptr},
      {"clen fills the message", 256, 1000, kSquishFrameId, 0, 300, 250, 12, nullptr},
      {"inside the base header", 100, 1000, kSquishFrameId, 0, 300, 250, 0,
       "frame at offset 0: offset 100 outside the data file"},
      {"behind the file", 900, 1000, kSquishFrameId, 0, 300, 250, 0,
       "frame at offset 0: offset 900 outside the data file"},
      {"wrong id", 256, 1000, 0x12345678, 0, 300, 250, 0, "id at offset 0: not a frame id"},
      {"free frame", 256, 1000, kSquishFrameId, kSquishFrameFree, 300, 250, 0,
       "frame_type at offset 24: free frame"},
      {"compressed", 256, 1000, kSquishFrameId, kSquishFrameLzss, 300, 250, 0,
       "frame_type at offset 24: not a normal frame"},
      {"past the end", 256, 530, kSquishFrameId, 0, 300, 250, 0,
       "frame_length at offset 12: frame reaches past the data file"},
      {"message longer than frame", 256, 1000, kSquishFrameId, 0, 300, 301, 0,
       "msg_length at offset 16: longer than the frame"},
      {"message without header", 256, 1000, kSquishFrameId, 0, 300, 200, 0,
       "msg_length at offset 16: shorter than a message header"},
      {"clen too large", 256, 1000, kSquishFrameId, 0, 300, 250, 13,
       "clen at offset 20: larger than the frame's message"},
      {"clen huge", 256, 1000, kSquishFrameId, 0, 300, 250, 0xFFFFFFF0u,
       "clen at offset 20: larger than the frame's message"},
  };
  for (const Case& c : cases) {
    SquishFrameHeader in;
    in.id = c.id;
    in.frame_type = c.type;
    in.frame_length = c.frameLength;
    in.msg_length = c.msgLength;
    in.clen = c.clen;
    // Only the 28 header bytes are handed over, so the check has to reach its verdict without the
    // XMSG itself.
    uint8_t bytes[kSquishFrameHeaderSize];
    EncodeSquishFrameHeader(in, bytes);
    SquishFrameHeader out;
    std::string err;
    const bool ok = ParseSquishMessageFrame(bytes, c.offset, c.fileSize, out, &err);
    if (c.error == nullptr) {
      EXPECT_TRUE(ok) << c.name << ": " << err;
    } else {
      EXPECT_FALSE(ok) << c.name;
      EXPECT_EQ(err, c.error) << c.name;
    }
  }
}

TEST(SquishStamp, DosDateAndTimeAsLocalSeconds) {
  // 2024-02-29 13:45:58 local.
  const SquishStamp stamp{static_cast<uint16_t>((44 << 9) | (2 << 5) | 29),
                          static_cast<uint16_t>((13 << 11) | (45 << 5) | 29)};
  // Day 19782 * 86400 = 1709164800, plus 49558 seconds for 13:45:58. The seconds are even, so the
  // way back below restores the stamp exactly.
  EXPECT_EQ(SquishStampSeconds(stamp), 1709214358);
  const SquishStamp back = SquishStampOf(1709214358);
  EXPECT_EQ(back.date, stamp.date);
  EXPECT_EQ(back.time, stamp.time);
  EXPECT_EQ(SquishStampSeconds({}), 0);                       // no date
  // Month 13 fits the four month bits, so it has to be refused by the range check, not by masking.
  EXPECT_EQ(SquishStampSeconds({static_cast<uint16_t>(13 << 5 | 1), 0}), 0);  // month 13
  // The first day a stamp can hold, 3652 days after 1970-01-01, so the lower year limit is
  // included.
  EXPECT_EQ(SquishStampSeconds(SquishStampOf(315532800)), 315532800);  // 1980-01-01
  EXPECT_EQ(SquishStampOf(0).date, 0);                        // before 1980: no stamp
}

}  // namespace
}  // namespace qm
