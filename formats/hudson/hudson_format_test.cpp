// hudson_format_test.cpp -- Hudson and Goldbase records at their byte
// offsets, the record verdict with the field that failed, the date fields,
// and text joined across MSGTXT records before its kludges are taken.
#include "formats/hudson/hudson_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/endian.h"

namespace qm {
namespace {

// Checks the Hudson codec in memory: values or raw bytes are built, passed through the free
// functions and compared with offsets, numbers and strings written out by hand. SampleHeader
// supplies a decoded header for the encoder, and Records lays out whole MSGTXT records for the
// text functions. Table-driven tests name the current case with SCOPED_TRACE, so a failure inside
// a loop shows its row. The tests share no state and open no files, so their order does not
// matter.
HudsonHeader SampleHeader() {
  HudsonHeader h;
  h.number = 300;
  h.replyTo = 0x0102;
  h.seeAlso = 0x0304;
  h.timesRead = 7;
  h.startRec = 0x0506;
  h.numRecs = 3;
  h.destNet = -2;
  h.origNode = 99;
  h.destZone = 2;
  h.origZone = 3;
  h.msgAttr = 0x40;
  h.netAttr = 0x02;
  h.board = 120;
  h.postTime.Assign("12:34");
  h.postDate.Assign("05-17-96");
  h.whoTo.Assign("All");
  h.whoFrom.Assign("Sysop");
  h.subject.Assign("Topic");
  return h;
}

// Byte positions from the start of the header record. They are literals, not values taken from
// GeometryOf, so the codec is held to an independent layout; width covers the number, link and
// StartRec fields.
struct LayoutOffsets {
  HudsonLayout layout;
  size_t size, replyTo, seeAlso, width, startRec, board, boardWidth, date, to, subject;
};

TEST(HudsonHeader, FieldsSitAtTheirOffsetsInBothLayouts) {
  const LayoutOffsets cases[] = {
      {HudsonLayout::kHudson, 187, 2, 4, 2, 8, 26, 1, 33, 42, 114},
      {HudsonLayout::kGoldbase, 198, 4, 8, 4, 14, 36, 2, 44, 53, 125},
  };
  for (const LayoutOffsets& c : cases) {
    SCOPED_TRACE(c.size);
    // An ASSERT, because the buffer and the offsets below are sized from the table, and going on
    // with another record size would index wrongly.
    ASSERT_EQ(GeometryOf(c.layout).headerSize, c.size);
    const HudsonHeader h = SampleHeader();
    // One guard byte follows the record; it must still be 0xEE after encoding.
    std::vector<uint8_t> bytes(c.size + 1, 0xEE);
    EncodeHudsonHeader(c.layout, h, bytes.data());
    EXPECT_EQ(bytes[c.size], 0xEE) << "the encoder stays inside the record";
    const auto wide = [&](size_t at) {
      return c.width == 4 ? GetU32LE(&bytes[at]) : GetU16LE(&bytes[at]);
    };
    EXPECT_EQ(wide(0), 300u);
    EXPECT_EQ(wide(c.replyTo), 0x0102u);
    EXPECT_EQ(wide(c.seeAlso), 0x0304u);
    EXPECT_EQ(wide(c.startRec), 0x0506u);
    EXPECT_EQ(c.boardWidth == 2 ? GetU16LE(&bytes[c.board]) : bytes[c.board], 120);
    // Nine bytes are the length byte and eight characters. The literal is split because a hex
    // escape swallows all hex digits after it: unsplit, the 05 of the date would become part of
    // the escape.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&bytes[c.date]), 9), "\x08" "05-17-96");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&bytes[c.to]), 4), "\x03" "All");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&bytes[c.subject]), 6), "\x05" "Topic");
    EXPECT_EQ(GeometryOf(c.layout).linkFieldsOffset, c.replyTo);

    HudsonHeader back;
    DecodeHudsonHeader(c.layout, bytes.data(), back);
    // This buffer starts as zeros while the first started as 0xEE, so a byte the encoder skipped
    // would differ in the comparison. Equality therefore covers string padding as well as the
    // decoded fields.
    std::vector<uint8_t> again(c.size);
    EncodeHudsonHeader(c.layout, back, again.data());
    EXPECT_EQ(std::memcmp(bytes.data(), again.data(), c.size), 0);

    uint32_t replyTo = 0;
    uint32_t seeAlso = 0;
    DecodeHudsonLinks(c.layout, &bytes[c.replyTo], replyTo, seeAlso);
    EXPECT_EQ(replyTo, 0x0102u);
    EXPECT_EQ(seeAlso, 0x0304u);
    EncodeHudsonLinks(c.layout, 9, 10, &bytes[c.replyTo]);
    EXPECT_EQ(wide(c.replyTo), 9u);
    EXPECT_EQ(wide(c.seeAlso), 10u);
    // TimesRead directly follows SeeAlso, at 4 + 2 = 6 or 8 + 4 = 12, so a link written too wide
    // would change the 7.
    EXPECT_EQ(GetU16LE(&bytes[c.seeAlso + c.width]), 7) << "TimesRead untouched";
  }
}

TEST(HudsonRecords, InfoAndIndexInBothLayouts) {
  HudsonInfo info;
  info.lowMsg = 3;
  info.highMsg = 500;
  info.totalActive = 40;
  info.active[0] = 1;
  info.active[199] = 2;
  // Three 16-bit counters and 200 board counts take 3 * 2 + 200 * 2 = 406 bytes; board 200 is at 6
  // + 199 * 2 = 404.
  uint8_t hudson[406];
  EncodeHudsonInfo(HudsonLayout::kHudson, info, hudson);
  EXPECT_EQ(GetU16LE(hudson + 2), 500);
  EXPECT_EQ(GetU16LE(hudson + 6), 1);
  EXPECT_EQ(GetU16LE(hudson + 404), 2);
  info.active[499] = 9;
  // The counters are 32-bit here: 3 * 4 + 500 * 2 = 1012 bytes, with board 500 at 12 + 499 * 2 =
  // 1010.
  uint8_t gold[1012];
  EncodeHudsonInfo(HudsonLayout::kGoldbase, info, gold);
  EXPECT_EQ(GetU32LE(gold + 4), 500u);
  EXPECT_EQ(GetU16LE(gold + 12), 1);
  EXPECT_EQ(GetU16LE(gold + 1010), 9);
  HudsonInfo back;
  DecodeHudsonInfo(HudsonLayout::kGoldbase, gold, back);
  EXPECT_EQ(back.active[499], 9);
  EXPECT_EQ(back.totalActive, 40u);

  uint8_t entry[6];
  EncodeHudsonIndexEntry(HudsonLayout::kHudson, {0xFFFF, 200}, entry);
  EXPECT_EQ(GetU16LE(entry), 0xFFFF);
  EXPECT_EQ(entry[2], 200);
  // Both values need the wide fields: cut to 16 bits 70000 would come back as 4464, and cut to 8
  // bits 450 would come back as 194.
  EncodeHudsonIndexEntry(HudsonLayout::kGoldbase, {70000, 450}, entry);
  HudsonIndexEntry e;
  DecodeHudsonIndexEntry(HudsonLayout::kGoldbase, entry, e);
  EXPECT_EQ(e.number, 70000u);
  EXPECT_EQ(e.board, 450);
  EXPECT_EQ(GeometryOf(HudsonLayout::kHudson).lockOffset, 407);
  EXPECT_EQ(GeometryOf(HudsonLayout::kGoldbase).lockOffset, 1013);
}

TEST(HudsonRecords, PascalStringsCountOnlyTheirLength) {
  PascalField<5> field;
  std::memcpy(field.bytes, "\x02" "ab\xff\xff\xff", 6);
  EXPECT_EQ(field.View(), "ab");
  // View must cut 200 to the field's 5 characters, or it would read beyond the array.
  field.bytes[0] = 200;  // longer than the field
  EXPECT_EQ(field.View().size(), 5u);
}

struct DateCase {
  const char* date;  // length byte first
  const char* time;
  const char* expected;  // "YYYY-MM-DD HH:MM", or "" for no date
};

TEST(HudsonDate, ReadsDateAndTimeWithTheCenturyPivot) {
  const DateCase cases[] = {
      {"\x08" "05-17-96", "\x05" "12:34", "1996-05-17 12:34"},
      {"\x08" "01-02-24", "\x05" "23:59", "2024-01-02 23:59"},
      {"\x08" "12-31-79", "\x05" "00:00", "2079-12-31 00:00"},
      {"\x08" "01-01-80", "\x05" "xx:00", "1980-01-01 00:00"},  // bad time: midnight
      {"\x09" "01-01-100", "\x05" "10:00", "2000-01-01 10:00"},  // Y2K-era writers
      {"\x08" "13-01-24", "\x05" "10:00", ""},
      {"\x08" "1-1-2024", "\x05" "10:00", ""},
      {"\x07" "01-01-2", "\x05" "10:00", ""},
      {"\x00", "\x00", ""},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.date + 1);
    uint8_t header[187] = {};
    // The length is taken from the second byte on, since a zero length byte would make strlen stop
    // at once; the + 1 adds that byte back. For 01-01-100 ten bytes go to offsets 33 to 42, and
    // the last digit lands on the length byte of whoTo.
    std::memcpy(header + 33, c.date, std::strlen(c.date + 1) + 1);
    std::memcpy(header + 27, c.time, std::strlen(c.time + 1) + 1);
    const int64_t seconds = HudsonDateSeconds(header, HudsonLayout::kHudson);
    if (*c.expected == '\0') {
      EXPECT_EQ(seconds, 0);
      continue;
    }
    const std::string e = c.expected;
    // Rearranges the expected text into the stored order: 1996-05-17 gives 05-17-96.
    const std::string stored = e.substr(5, 2) + "-" + e.substr(8, 2) + "-" + e.substr(2, 2);
    EXPECT_EQ(HudsonDateText(seconds), stored);
    EXPECT_EQ(HudsonTimeText(seconds), e.substr(11));
  }
}

TEST(HudsonVerdict, DeletedByAnyOfThreeMarksThenDamageNamesTheField) {
  struct Case {
    const char* name;
    uint32_t indexNumber;
    uint16_t attr;
    uint32_t number;
    uint16_t board;
    uint32_t startRec;
    uint16_t numRecs;
    HudsonVerdict verdict;
    const char* err;
  };
  // The deleted and damaged row has number 0, board 0 and text far past the end, yet the header
  // bit alone decides it.
  const Case cases[] = {
      {"live", 5, 0, 5, 1, 0, 2, HudsonVerdict::kLive, ""},
      {"header bit", 5, 0x01, 5, 1, 0, 2, HudsonVerdict::kDeleted, ""},
      {"index marker", 0xFFFF, 0, 5, 1, 0, 2, HudsonVerdict::kDeleted, ""},
      {"index zero", 0, 0, 5, 1, 0, 2, HudsonVerdict::kDeleted, ""},
      {"deleted and damaged", 5, 0x01, 0, 0, 90, 9, HudsonVerdict::kDeleted, ""},
      {"number 0", 5, 0, 0, 1, 0, 2, HudsonVerdict::kDamaged, "MsgNum at offset 0"},
      {"number 32768", 5, 0, 32768, 1, 0, 2, HudsonVerdict::kDamaged, "MsgNum at offset 0"},
      {"board 0", 5, 0, 5, 0, 0, 2, HudsonVerdict::kDamaged, "Board at offset 26"},
      {"board 201", 5, 0, 5, 201, 0, 2, HudsonVerdict::kDamaged, "Board at offset 26"},
      {"past MSGTXT", 5, 0, 5, 1, 9, 2, HudsonVerdict::kDamaged, "StartRec at offset 8"},
      {"no text", 5, 0, 5, 1, 60000, 0, HudsonVerdict::kLive, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HudsonHeader h;
    h.number = c.number;
    h.board = c.board;
    h.msgAttr = c.attr;
    h.startRec = c.startRec;
    h.numRecs = c.numRecs;
    std::string err;
    std::string mismatch;
    // The base is given 10 text records. StartRec 9 with 2 records would need 11 and is damaged,
    // while StartRec 60000 with no records is live, as there is no text to find.
    EXPECT_EQ(JudgeHudsonRecord(HudsonLayout::kHudson, {c.indexNumber, 1}, h, 10, err, mismatch),
              c.verdict);
    if (c.verdict == HudsonVerdict::kDamaged) {
      // rfind with position 0 is a prefix test: only the field and offset are fixed, and the
      // explanation after them may vary.
      EXPECT_EQ(err.rfind(c.err, 0), 0u) << err;
    }
  }
  HudsonHeader h;
  h.number = 7;
  h.board = 3;
  std::string err;
  std::string mismatch;
  EXPECT_EQ(JudgeHudsonRecord(HudsonLayout::kHudson, {8, 3}, h, 0, err, mismatch),
            HudsonVerdict::kLive);
  // A disagreement between index and header is only noted; the message stays live under the
  // header's number.
  EXPECT_EQ(mismatch, "index entry names message 8 on board 3, header message 7 on board 3");
  // A Goldbase deletes with the 32-bit marker and takes 32-bit numbers.
  h.number = 70000;
  EXPECT_EQ(JudgeHudsonRecord(HudsonLayout::kGoldbase, {0xFFFFFFFF, 3}, h, 0, err, mismatch),
            HudsonVerdict::kDeleted);
  EXPECT_EQ(JudgeHudsonRecord(HudsonLayout::kGoldbase, {70000, 3}, h, 0, err, mismatch),
            HudsonVerdict::kLive);
}

// Each text may have at most 255 bytes, because its length must fit the first byte and its
// characters the rest of the 256-byte record.
std::vector<uint8_t> Records(const std::vector<std::string>& texts) {
  std::vector<uint8_t> bytes;
  for (const std::string& t : texts) {
    std::vector<uint8_t> record(256, 0xAA);  // padding may be garbage
    record[0] = static_cast<uint8_t>(t.size());
    std::memcpy(record.data() + 1, t.data(), t.size());
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

TEST(HudsonText, JoinsRecordsByTheirLengthBytesBeforeSplittingLines) {
  // This text is 220 + 2 + 20 = 242 bytes long, which leaves 13 bytes of 0xAA between 1234 and the
  // abcd of the next record. Joining whole records would put that padding inside the MSGID line.
  const std::string first = std::string(220, 'x') + "\r\x01MSGID: 2:5020/1 1234";
  ASSERT_LT(first.size(), 256u);
  const std::vector<uint8_t> bytes =
      Records({first, "abcd\r\x01REPLY: 2:5020/2 5678\r", "Body\r\x01" "AFTER: x\r"});
  std::string text;
  JoinHudsonText(bytes, text);
  EXPECT_EQ(text.find('\xAA'), std::string::npos);
  EXPECT_NE(text.find("\x01MSGID: 2:5020/1 1234abcd\r"), std::string::npos);

  const std::vector<uint8_t> kludgesFirst = Records(
      {std::string("\x01MSGID: 2:5020/1 12"), "34abcd\r\n\r\x01REPLY: 1:1/1 ff\rBody\r\x01PATH: 1\r"});
  // The string still holds the earlier join, so the checks below also need JoinHudsonText to
  // replace its content, not append to it.
  JoinHudsonText(kludgesFirst, text);
  std::string control;
  CollectHudsonKludges(text, control);
  // The LF and the empty line are passed over, and Body ends the collection, so the later PATH
  // line is not taken.
  EXPECT_EQ(control, "\x01MSGID: 2:5020/1 1234abcd\x01REPLY: 1:1/1 ff");

  // A NUL ends the text; a short tail record is ignored.
  std::vector<uint8_t> withNul = Records({std::string("\x01MSGID: a\0junk", 14), "more"});
  // Two records are 512 bytes; cutting 10 leaves the second with 246, which is no longer a whole
  // record.
  withNul.resize(withNul.size() - 10);
  JoinHudsonText(withNul, text);
  EXPECT_EQ(text, "\x01MSGID: a");
}

}  // namespace
}  // namespace qm
