// hudson_format.cpp -- field-by-field little-endian decoding and encoding of
// the Hudson and Goldbase records, the record verdict, the date fields and
// the text joined across MSGTXT records.
#include "formats/hudson/hudson_format.h"

#include <cstring>

#include "support/endian.h"

namespace qm {
namespace {

// The values are positional, so they must follow the order in which HudsonGeometry declares its
// fields. They also have to agree with the offset tables below and with the decoders, which step
// through a record by their own widths.
constexpr HudsonGeometry kHudsonGeometry{
    "BBS", 406, 3, 187, 36, kHudsonTextRecordSize, 200, 32767, 0xFFFFu, 407, 2, 2};
constexpr HudsonGeometry kGoldbaseGeometry{
    "DAT", 1012, 6, 198, 36, kHudsonTextRecordSize, 500, 0x7FFFFFFFu, 0xFFFFFFFFu, 1013, 4, 4};

// Where the header fields lie in each layout.
struct HeaderOffsets {
  size_t number, replyTo, seeAlso, timesRead, startRec, numRecs, destNet, destNode, origNet,
      origNode, destZone, origZone, cost, msgAttr, netAttr, board, postTime, postDate, whoTo,
      whoFrom, subject;
  // In a table these two widths come last, after the offsets. A wide field of 4 bytes instead of 2
  // moves what lies behind it, which is why Goldbase has its own table and not a fixed shift.
  size_t wide;      // width of number, replyTo, seeAlso and startRec
  size_t attrWide;  // width of msgAttr, netAttr and board
};

// Neighbouring offsets give a field's size: PostDate at 33 and WhoTo at 42 leave 9 bytes, a length
// byte and eight characters. HudsonDateSeconds relies on WhoTo following directly.
constexpr HeaderOffsets kHudsonHeader{0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20,
                                      21, 22, 24, 25, 26, 27, 33, 42, 78, 114, 2, 1};
constexpr HeaderOffsets kGoldbaseHeader{0,  4,  8,  12, 14, 18, 20, 22, 24, 26, 28,
                                        29, 30, 32, 34, 36, 38, 44, 53, 89, 125, 4, 2};

const HeaderOffsets& OffsetsOf(HudsonLayout layout) {
  return layout == HudsonLayout::kGoldbase ? kGoldbaseHeader : kHudsonHeader;
}

// A width other than 4 or 2 reads a single byte, which serves the attribute and board bytes of a
// Hudson header.
uint32_t GetWide(const uint8_t* p, size_t width) {
  return width == 4 ? GetU32LE(p) : width == 2 ? GetU16LE(p) : p[0];
}

// Values too large for the width lose their high bits without a report: 70000 written with width 2
// is stored as 4464. Callers have to keep numbers within the layout's range.
void PutWide(uint8_t* p, size_t width, uint32_t value) {
  if (width == 4) {
    PutU32LE(p, value);
  } else if (width == 2) {
    PutU16LE(p, static_cast<uint16_t>(value));
  } else {
    p[0] = static_cast<uint8_t>(value);
  }
}

template <size_t N>
void GetPascal(const uint8_t* p, PascalField<N>& field) {
  // Copies the length byte and all N character bytes without looking at the length. Bytes behind
  // the string's end therefore survive a decode and encode, and a length above N is passed on as
  // it stands.
  std::memcpy(field.bytes, p, N + 1);
}

template <size_t N>
void PutPascal(uint8_t* p, const PascalField<N>& field) {
  std::memcpy(p, field.bytes, N + 1);
}

bool TwoDigits(const uint8_t* p, int& value) {
  // Both characters must be digits, so a blank-padded " 5" fails; value is then left as it was.
  if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return false;
  value = (p[0] - '0') * 10 + (p[1] - '0');
  return true;
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
  // Counting years from March puts the leap day at the end of the year, so the month formula needs
  // no leap case. January and February belong to the year before.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era is 400 years or 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 1970-01-01 the year becomes 1969, era 4, year of era 369, day of year 306: 584388 + 135080 -
  // 719468 = 0.
  return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

// The inverse of DaysFromCivil, by the same March-based years. Day 0 becomes 719468: era 4, day of
// era 135080, year of era 369, day of year 306, mp 10, which gives 1 January. The last line adds
// the year back for January and February, so the result is 1970.
void CivilFromDays(int64_t days, int& year, int& month, int& day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned mp = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0));
}

constexpr int64_t kSecondsPerDay = 86400;

std::string TwoDigitText(int value) {
  // Keeps the last two decimal digits of a value that must not be negative: 7 gives "07".
  return std::string{static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

}  // namespace

const HudsonGeometry& GeometryOf(HudsonLayout layout) {
  // The reference is to a constant with static lifetime, so callers may keep it.
  return layout == HudsonLayout::kGoldbase ? kGoldbaseGeometry : kHudsonGeometry;
}

std::string HudsonFileName(HudsonLayout layout, const char* name) {
  return std::string(name) + "." + GeometryOf(layout).extension;
}

void DecodeHudsonInfo(HudsonLayout layout, const uint8_t* bytes, HudsonInfo& info) {
  const HudsonGeometry& g = GeometryOf(layout);
  const size_t wide = layout == HudsonLayout::kGoldbase ? 4 : 2;
  // Hudson fills fewer board counts than Goldbase; the reset keeps counts of an earlier decode
  // from staying behind in the rest.
  info = HudsonInfo{};
  info.lowMsg = GetWide(bytes, wide);
  info.highMsg = GetWide(bytes + wide, wide);
  info.totalActive = GetWide(bytes + 2 * wide, wide);
  // The counts are 16 bits wide in both layouts and follow the three totals. For Hudson that makes
  // 3 * 2 + 200 * 2 = 406 bytes, which the caller must supply.
  for (size_t b = 0; b < g.maxBoard; ++b) info.active[b] = GetU16LE(bytes + 3 * wide + 2 * b);
}

void EncodeHudsonInfo(HudsonLayout layout, const HudsonInfo& info, uint8_t* bytes) {
  const HudsonGeometry& g = GeometryOf(layout);
  const size_t wide = layout == HudsonLayout::kGoldbase ? 4 : 2;
  // Clears infoSize bytes, so the buffer must hold a whole record before the fields are put in.
  std::memset(bytes, 0, g.infoSize);
  PutWide(bytes, wide, info.lowMsg);
  PutWide(bytes + wide, wide, info.highMsg);
  PutWide(bytes + 2 * wide, wide, info.totalActive);
  for (size_t b = 0; b < g.maxBoard; ++b) PutU16LE(bytes + 3 * wide + 2 * b, info.active[b]);
}

void DecodeHudsonIndexEntry(HudsonLayout layout, const uint8_t* bytes, HudsonIndexEntry& entry) {
  if (layout == HudsonLayout::kGoldbase) {
    entry.number = GetU32LE(bytes);
    entry.board = GetU16LE(bytes + 4);
  } else {
    entry.number = GetU16LE(bytes);
    // Hudson keeps the board in one byte behind a 16-bit number, Goldbase in two bytes behind a
    // 32-bit one.
    entry.board = bytes[2];
  }
}

void EncodeHudsonIndexEntry(HudsonLayout layout, const HudsonIndexEntry& entry, uint8_t* bytes) {
  if (layout == HudsonLayout::kGoldbase) {
    PutU32LE(bytes, entry.number);
    PutU16LE(bytes + 4, entry.board);
  } else {
    PutU16LE(bytes, static_cast<uint16_t>(entry.number));
    bytes[2] = static_cast<uint8_t>(entry.board);
  }
}

// Reads the fields without judging them; ranges and the deleted flag are left to
// JudgeHudsonRecord. The buffer must hold headerSize bytes.
void DecodeHudsonHeader(HudsonLayout layout, const uint8_t* bytes, HudsonHeader& h) {
  const HeaderOffsets& o = OffsetsOf(layout);
  h.number = GetWide(bytes + o.number, o.wide);
  h.replyTo = GetWide(bytes + o.replyTo, o.wide);
  h.seeAlso = GetWide(bytes + o.seeAlso, o.wide);
  h.timesRead = GetU16LE(bytes + o.timesRead);
  h.startRec = GetWide(bytes + o.startRec, o.wide);
  h.numRecs = GetU16LE(bytes + o.numRecs);
  h.destNet = GetI16LE(bytes + o.destNet);
  h.destNode = GetI16LE(bytes + o.destNode);
  h.origNet = GetI16LE(bytes + o.origNet);
  h.origNode = GetI16LE(bytes + o.origNode);
  h.destZone = bytes[o.destZone];
  h.origZone = bytes[o.origZone];
  h.cost = GetU16LE(bytes + o.cost);
  // In a Hudson header these three are single bytes and are widened here, so later code can treat
  // both layouts alike.
  h.msgAttr = static_cast<uint16_t>(GetWide(bytes + o.msgAttr, o.attrWide));
  h.netAttr = static_cast<uint16_t>(GetWide(bytes + o.netAttr, o.attrWide));
  h.board = static_cast<uint16_t>(GetWide(bytes + o.board, o.attrWide));
  GetPascal(bytes + o.postTime, h.postTime);
  GetPascal(bytes + o.postDate, h.postDate);
  GetPascal(bytes + o.whoTo, h.whoTo);
  GetPascal(bytes + o.whoFrom, h.whoFrom);
  GetPascal(bytes + o.subject, h.subject);
}

// Mirrors DecodeHudsonHeader field by field; a change to one needs the same change in the other.
// It rewrites the whole record, whereas EncodeHudsonLinks touches just the two link fields.
void EncodeHudsonHeader(HudsonLayout layout, const HudsonHeader& h, uint8_t* bytes) {
  const HeaderOffsets& o = OffsetsOf(layout);
  std::memset(bytes, 0, GeometryOf(layout).headerSize);
  PutWide(bytes + o.number, o.wide, h.number);
  PutWide(bytes + o.replyTo, o.wide, h.replyTo);
  PutWide(bytes + o.seeAlso, o.wide, h.seeAlso);
  PutU16LE(bytes + o.timesRead, h.timesRead);
  PutWide(bytes + o.startRec, o.wide, h.startRec);
  PutU16LE(bytes + o.numRecs, h.numRecs);
  PutI16LE(bytes + o.destNet, h.destNet);
  PutI16LE(bytes + o.destNode, h.destNode);
  PutI16LE(bytes + o.origNet, h.origNet);
  PutI16LE(bytes + o.origNode, h.origNode);
  bytes[o.destZone] = h.destZone;
  bytes[o.origZone] = h.origZone;
  PutU16LE(bytes + o.cost, h.cost);
  PutWide(bytes + o.msgAttr, o.attrWide, h.msgAttr);
  PutWide(bytes + o.netAttr, o.attrWide, h.netAttr);
  PutWide(bytes + o.board, o.attrWide, h.board);
  PutPascal(bytes + o.postTime, h.postTime);
  PutPascal(bytes + o.postDate, h.postDate);
  PutPascal(bytes + o.whoTo, h.whoTo);
  PutPascal(bytes + o.whoFrom, h.whoFrom);
  PutPascal(bytes + o.subject, h.subject);
}

void DecodeHudsonLinks(HudsonLayout layout, const uint8_t* fields, uint32_t& replyTo,
                       uint32_t& seeAlso) {
  // The pointer is to the ReplyTo field, not to the start of the header. SeeAlso follows directly,
  // so 4 bytes are read for Hudson and 8 for Goldbase.
  const size_t width = GeometryOf(layout).linkFieldWidth;
  replyTo = GetWide(fields, width);
  seeAlso = GetWide(fields + width, width);
}

void EncodeHudsonLinks(HudsonLayout layout, uint32_t replyTo, uint32_t seeAlso, uint8_t* fields) {
  const size_t width = GeometryOf(layout).linkFieldWidth;
  PutWide(fields, width, replyTo);
  PutWide(fields + width, width, seeAlso);
}

int64_t HudsonDateSeconds(const uint8_t* headerBytes, HudsonLayout layout) {
  const HeaderOffsets& o = OffsetsOf(layout);
  const uint8_t* date = headerBytes + o.postDate;
  const uint8_t length = date[0];
  // A three-digit year runs one byte past the field, into the length byte
  // of WhoTo, which lies inside the header.
  if (length != kHudsonDateLength && length != kHudsonDateLength + 1) return 0;
  const uint8_t* d = date + 1;
  int month = 0;
  int day = 0;
  int year = 0;
  // The text is read as month, day, year at fixed places; the separators between them are not
  // checked.
  if (!TwoDigits(d, month) || !TwoDigits(d + 3, day) || !TwoDigits(d + 6, year)) return 0;
  if (length == kHudsonDateLength + 1) {
    if (d[8] < '0' || d[8] > '9') return 0;
    // The first two year digits are already in year, so a stored "103" gives 1900 + 10 * 10 + 3 =
    // 2003.
    year = 1900 + year * 10 + (d[8] - '0');
  } else {
    // Two-digit years cover 1980 to 2079: "80" is 1980 and "79" is 2079. Such a date never yields
    // 0, which therefore stays free to mean that there is none.
    year += year < 80 ? 2000 : 1900;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31) return 0;
  int64_t seconds = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) *
                    kSecondsPerDay;
  const uint8_t* time = headerBytes + o.postTime;
  int hour = 0;
  int minute = 0;
  // A time that cannot be read does not spoil the date: the result is then midnight of that day.
  if (time[0] == kHudsonTimeLength && TwoDigits(time + 1, hour) && TwoDigits(time + 4, minute) &&
      hour < 24 && minute < 60) {
    seconds += hour * 3600 + minute * 60;
  }
  return seconds;
}

std::string HudsonDateText(int64_t seconds) {
  int year = 0;
  int month = 0;
  int day = 0;
  // Expects seconds that are not negative, as the division rounds towards zero. The century is
  // dropped; HudsonDateSeconds restores it for the years 1980 to 2079.
  CivilFromDays(seconds / kSecondsPerDay, year, month, day);
  return TwoDigitText(month) + "-" + TwoDigitText(day) + "-" + TwoDigitText(year % 100);
}

std::string HudsonTimeText(int64_t seconds) {
  // Seconds within the minute are dropped: 45000 gives "12:30".
  const int64_t inDay = seconds % kSecondsPerDay;
  return TwoDigitText(static_cast<int>(inDay / 3600)) + ":" +
         TwoDigitText(static_cast<int>(inDay / 60 % 60));
}

HudsonVerdict JudgeHudsonRecord(HudsonLayout layout, const HudsonIndexEntry& entry,
                                const HudsonHeader& header, int64_t textRecords,
                                std::string& err, std::string& mismatch) {
  const HudsonGeometry& g = GeometryOf(layout);
  const HeaderOffsets& o = OffsetsOf(layout);
  mismatch.clear();
  // Deletion is tested first, so leftover values in a deleted record are not reported as damage. A
  // mark in either place is enough: the header's attribute, or an index number that is 0 or the
  // layout's deleted value.
  if ((header.msgAttr & kHudsonAttrDeleted) != 0 || entry.number == 0 ||
      entry.number == g.deletedIndexNumber) {
    return HudsonVerdict::kDeleted;
  }
  if (header.number == 0 || header.number > g.maxNumber) {
    err = "MsgNum at offset " + std::to_string(o.number) + ": " + std::to_string(header.number) +
          " is not a message number";
    return HudsonVerdict::kDamaged;
  }
  if (header.board == 0 || header.board > g.maxBoard) {
    err = "Board at offset " + std::to_string(o.board) + ": " + std::to_string(header.board) +
          " is not a board";
    return HudsonVerdict::kDamaged;
  }
  // The sum is made in 64 bits because a large StartRec could wrap in 32 and seem to fit. With 100
  // text records, 97+3 ends exactly at the end and passes, while 98+3 is damaged. Without text
  // records StartRec is not looked at.
  if (header.numRecs > 0 && int64_t{header.startRec} + header.numRecs > textRecords) {
    err = "StartRec at offset " + std::to_string(o.startRec) + ": records " +
          std::to_string(header.startRec) + "+" + std::to_string(header.numRecs) +
          " reach past the " + std::to_string(textRecords) + " records of the text file";
    return HudsonVerdict::kDamaged;
  }
  // A disagreement does not stop the record from being live. The caller learns of it through
  // mismatch, which is empty otherwise; err is set for damaged records alone.
  if (entry.number != header.number || entry.board != header.board) {
    mismatch = "index entry names message " + std::to_string(entry.number) + " on board " +
               std::to_string(entry.board) + ", header message " + std::to_string(header.number) +
               " on board " + std::to_string(header.board);
  }
  return HudsonVerdict::kLive;
}

void JoinHudsonText(std::span<const uint8_t> records, std::string& text) {
  text.clear();
  // A partial record at the end is skipped, as the loop takes whole records.
  for (size_t at = 0; at + kHudsonTextRecordSize <= records.size(); at += kHudsonTextRecordSize) {
    const uint8_t length = records[at];
    const char* bytes = reinterpret_cast<const char*>(records.data() + at + 1);
    // A length byte is at most 255: it never reaches past its record.
    const void* nul = std::memchr(bytes, 0, length);
    // The first NUL within a record's used bytes ends the whole text, and later records are not
    // read. A record of length 0 adds nothing and the loop goes on.
    if (nul != nullptr) {
      text.append(bytes, static_cast<size_t>(static_cast<const char*>(nul) - bytes));
      return;
    }
    text.append(bytes, length);
  }
}

void CollectHudsonKludges(std::string_view text, std::string& control) {
  control.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\r', pos);
    // A last line without a carriage return runs to the end of the text; pos then lands one past
    // the size, which the tests below and the loop condition allow for.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (pos < text.size() && text[pos] == '\n') ++pos;
    while (!line.empty() && line.front() == '\n') line.remove_prefix(1);
    if (line.empty()) continue;
    // Kludges are taken from the top of the text: empty lines are passed over, and the first other
    // line without a leading \x01 ends the search, so such lines further down are not collected.
    if (line.front() != '\x01') return;
    // Line ends are dropped and the \x01 is kept as the divider: "\x01A\r\n\x01B\rHi" gives
    // "\x01A\x01B".
    control.append(line);
  }
}

}  // namespace qm
