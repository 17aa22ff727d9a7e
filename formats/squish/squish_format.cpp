// squish_format.cpp -- field-by-field little-endian decoding and encoding of
// the Squish records, the frame check and DOS stamp arithmetic.
#include "formats/squish/squish_format.h"

#include <cstring>

#include "support/endian.h"

namespace qm {

namespace {

// Builds the one message shape the parsers report, "field at offset n: reason". The text goes into
// err only, so a caller still has to return false itself. For a structure that is cut short, the
// offset passed in is the number of bytes present, which is where the data ran out.
void Fail(std::string* err, const char* field, size_t offset, const std::string& what) {
  // Callers may pass null when they only want the yes or no answer, so the parsers hand err
  // through without testing it.
  if (err == nullptr) return;
  *err = std::string(field) + " at offset " + std::to_string(offset) + ": " + what;
}

// Reads 8 bytes in the order zone, net, node, point. The length is not checked here; the caller
// must have the whole address in the buffer.
void DecodeAddress(const uint8_t* bytes, SquishAddress& address) {
  address.zone = GetU16LE(bytes);
  address.net = GetU16LE(bytes + 2);
  address.node = GetU16LE(bytes + 4);
  address.point = GetU16LE(bytes + 6);
}

void EncodeAddress(const SquishAddress& address, uint8_t* bytes) {
  PutU16LE(bytes, address.zone);
  PutU16LE(bytes + 2, address.net);
  PutU16LE(bytes + 4, address.node);
  PutU16LE(bytes + 6, address.point);
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
  // The year is counted from March, so January and February belong to the year before. That puts
  // the leap day at the very end of the counted year, where it shifts no other month.
  year -= month <= 2 ? 1 : 0;
  // An era is 400 years. Division in C++ rounds toward zero, so negative years are moved down by
  // 399 first: year -1 becomes -400 / 400 = -1 and yearOfEra stays within 0 to 399.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  // With March as month 0, (153 * m + 2) / 5 gives the days before month m. February is m = 11,
  // giving 337, so 29 February is day 337 + 29 - 1 = 365.
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era has 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01. For
  // 2024-02-29 the era is 5 and dayOfEra 8765, so the result is 730485 + 8765 - 719468 = 19782.
  return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

constexpr int64_t kSecondsPerDay = 86400;
constexpr int kDosEpochYear = 1980;

}  // namespace

// Copies fields without judging them or checking a length; ParseSquishBaseHeader does both around
// this call. The bytes behind sz_sqhdr, from offset 132 on, are not kept in the struct.
void DecodeSquishBaseHeader(const uint8_t* bytes, SquishBaseHeader& header) {
  header.len = GetU16LE(bytes + kSquishBaseLenOffset);
  header.reserved1 = GetU16LE(bytes + kSquishBaseReserved1Offset);
  header.num_msg = GetU32LE(bytes + kSquishBaseNumMsgOffset);
  header.high_msg = GetU32LE(bytes + kSquishBaseHighMsgOffset);
  header.skip_msg = GetU32LE(bytes + kSquishBaseSkipMsgOffset);
  header.high_water = GetU32LE(bytes + kSquishBaseHighWaterOffset);
  header.uid = GetU32LE(bytes + kSquishBaseUidOffset);
  // All 80 bytes are taken as they stand and no terminator is added, so a name read from a file
  // ends in a zero only if the file has one there.
  std::memcpy(header.base, bytes + kSquishBaseNameOffset, kSquishBaseNameSize);
  header.begin_frame = GetU32LE(bytes + kSquishBaseBeginFrameOffset);
  header.last_frame = GetU32LE(bytes + kSquishBaseLastFrameOffset);
  header.free_frame = GetU32LE(bytes + kSquishBaseFreeFrameOffset);
  header.last_free_frame = GetU32LE(bytes + kSquishBaseLastFreeFrameOffset);
  header.end_frame = GetU32LE(bytes + kSquishBaseEndFrameOffset);
  header.max_msg = GetU32LE(bytes + kSquishBaseMaxMsgOffset);
  header.keep_days = GetU16LE(bytes + kSquishBaseKeepDaysOffset);
  header.sz_sqhdr = GetU16LE(bytes + kSquishBaseSzSqhdrOffset);
}

void EncodeSquishBaseHeader(const SquishBaseHeader& header, uint8_t* bytes) {
  // The fields end at byte 132 of 256. Clearing first gives the tail a fixed value instead of
  // whatever the buffer held; it also means that decoding and encoding a header does not carry
  // over old tail bytes.
  std::memset(bytes, 0, kSquishBaseHeaderSize);
  PutU16LE(bytes + kSquishBaseLenOffset, header.len);
  PutU16LE(bytes + kSquishBaseReserved1Offset, header.reserved1);
  PutU32LE(bytes + kSquishBaseNumMsgOffset, header.num_msg);
  PutU32LE(bytes + kSquishBaseHighMsgOffset, header.high_msg);
  PutU32LE(bytes + kSquishBaseSkipMsgOffset, header.skip_msg);
  PutU32LE(bytes + kSquishBaseHighWaterOffset, header.high_water);
  PutU32LE(bytes + kSquishBaseUidOffset, header.uid);
  std::memcpy(bytes + kSquishBaseNameOffset, header.base, kSquishBaseNameSize);
  PutU32LE(bytes + kSquishBaseBeginFrameOffset, header.begin_frame);
  PutU32LE(bytes + kSquishBaseLastFrameOffset, header.last_frame);
  PutU32LE(bytes + kSquishBaseFreeFrameOffset, header.free_frame);
  PutU32LE(bytes + kSquishBaseLastFreeFrameOffset, header.last_free_frame);
  PutU32LE(bytes + kSquishBaseEndFrameOffset, header.end_frame);
  PutU32LE(bytes + kSquishBaseMaxMsgOffset, header.max_msg);
  PutU16LE(bytes + kSquishBaseKeepDaysOffset, header.keep_days);
  PutU16LE(bytes + kSquishBaseSzSqhdrOffset, header.sz_sqhdr);
}

bool ParseSquishBaseHeader(std::span<const uint8_t> bytes, SquishBaseHeader& header,
                           std::string* err) {
  // Must come before the decoding, which reads at fixed offsets without looking at the size. On
  // this failure header is left untouched.
  if (bytes.size() < kSquishBaseHeaderSize) {
    Fail(err, "base header", bytes.size(),
         "file cut short (" + std::to_string(kSquishBaseHeaderSize) + " bytes expected)");
    return false;
  }
  DecodeSquishBaseHeader(bytes.data(), header);
  // From here on header is already filled, so a caller that gets false must not take its contents
  // as accepted. len is judged before sz_sqhdr, and when both are wrong the message names len.
  if (header.len != kSquishBaseHeaderSize) {
    Fail(err, "len", kSquishBaseLenOffset, std::to_string(header.len) + " instead of " +
                                               std::to_string(kSquishBaseHeaderSize));
    return false;
  }
  if (header.sz_sqhdr != kSquishFrameHeaderSize) {
    Fail(err, "sz_sqhdr", kSquishBaseSzSqhdrOffset,
         std::to_string(header.sz_sqhdr) + " instead of " + std::to_string(kSquishFrameHeaderSize));
    return false;
  }
  return true;
}

void DecodeSquishFrameHeader(const uint8_t* bytes, SquishFrameHeader& frame) {
  frame.id = GetU32LE(bytes + kSquishFrameIdOffset);
  frame.next_frame = GetU32LE(bytes + kSquishFrameNextOffset);
  frame.prev_frame = GetU32LE(bytes + kSquishFramePrevOffset);
  frame.frame_length = GetU32LE(bytes + kSquishFrameLengthOffset);
  frame.msg_length = GetU32LE(bytes + kSquishFrameMsgLengthOffset);
  frame.clen = GetU32LE(bytes + kSquishFrameClenOffset);
  frame.frame_type = GetU16LE(bytes + kSquishFrameTypeOffset);
  frame.reserved = GetU16LE(bytes + kSquishFrameReservedOffset);
}

// The eight fields fill all 28 bytes without a gap, so the buffer needs no clearing first.
void EncodeSquishFrameHeader(const SquishFrameHeader& frame, uint8_t* bytes) {
  PutU32LE(bytes + kSquishFrameIdOffset, frame.id);
  PutU32LE(bytes + kSquishFrameNextOffset, frame.next_frame);
  PutU32LE(bytes + kSquishFramePrevOffset, frame.prev_frame);
  PutU32LE(bytes + kSquishFrameLengthOffset, frame.frame_length);
  PutU32LE(bytes + kSquishFrameMsgLengthOffset, frame.msg_length);
  PutU32LE(bytes + kSquishFrameClenOffset, frame.clen);
  PutU16LE(bytes + kSquishFrameTypeOffset, frame.frame_type);
  PutU16LE(bytes + kSquishFrameReservedOffset, frame.reserved);
}

void DecodeSquishXmsg(const uint8_t* bytes, SquishXmsg& xmsg) {
  xmsg.attr = GetU32LE(bytes + kSquishAttrOffset);
  std::memcpy(xmsg.from, bytes + kSquishFromOffset, kSquishNameSize);
  std::memcpy(xmsg.to, bytes + kSquishToOffset, kSquishNameSize);
  std::memcpy(xmsg.subject, bytes + kSquishSubjectOffset, kSquishSubjectSize);
  DecodeAddress(bytes + kSquishOrigOffset, xmsg.orig);
  DecodeAddress(bytes + kSquishDestOffset, xmsg.dest);
  xmsg.date_written = {GetU16LE(bytes + kSquishDateWrittenOffset),
                       GetU16LE(bytes + kSquishDateWrittenOffset + 2)};
  xmsg.date_arrived = {GetU16LE(bytes + kSquishDateArrivedOffset),
                       GetU16LE(bytes + kSquishDateArrivedOffset + 2)};
  xmsg.utc_ofs = GetI16LE(bytes + kSquishUtcOffsetOffset);
  xmsg.replyto = GetU32LE(bytes + kSquishReplyToOffset);
  // Nine links of 4 bytes run from offset 178 up to 214, exactly where umsgid starts.
  for (size_t i = 0; i < kSquishReplyCount; ++i) {
    xmsg.replies[i] = GetU32LE(bytes + kSquishRepliesOffset + 4 * i);
  }
  xmsg.umsgid = GetU32LE(bytes + kSquishUmsgIdOffset);
  std::memcpy(xmsg.ftsc_date, bytes + kSquishFtscDateOffset, kSquishFtscDateSize);
}

// There is no memset here because the fields cover all 238 bytes back to back. If a field were
// dropped or a gap left, stale buffer bytes would end up in the record.
void EncodeSquishXmsg(const SquishXmsg& xmsg, uint8_t* bytes) {
  PutU32LE(bytes + kSquishAttrOffset, xmsg.attr);
  std::memcpy(bytes + kSquishFromOffset, xmsg.from, kSquishNameSize);
  std::memcpy(bytes + kSquishToOffset, xmsg.to, kSquishNameSize);
  std::memcpy(bytes + kSquishSubjectOffset, xmsg.subject, kSquishSubjectSize);
  EncodeAddress(xmsg.orig, bytes + kSquishOrigOffset);
  EncodeAddress(xmsg.dest, bytes + kSquishDestOffset);
  PutU16LE(bytes + kSquishDateWrittenOffset, xmsg.date_written.date);
  PutU16LE(bytes + kSquishDateWrittenOffset + 2, xmsg.date_written.time);
  PutU16LE(bytes + kSquishDateArrivedOffset, xmsg.date_arrived.date);
  PutU16LE(bytes + kSquishDateArrivedOffset + 2, xmsg.date_arrived.time);
  PutI16LE(bytes + kSquishUtcOffsetOffset, xmsg.utc_ofs);
  PutU32LE(bytes + kSquishReplyToOffset, xmsg.replyto);
  for (size_t i = 0; i < kSquishReplyCount; ++i) {
    PutU32LE(bytes + kSquishRepliesOffset + 4 * i, xmsg.replies[i]);
  }
  PutU32LE(bytes + kSquishUmsgIdOffset, xmsg.umsgid);
  std::memcpy(bytes + kSquishFtscDateOffset, xmsg.ftsc_date, kSquishFtscDateSize);
}

void DecodeSquishIndexRecord(const uint8_t* bytes, SquishIndexRecord& record) {
  record.ofs = GetU32LE(bytes + kSquishIndexOfsOffset);
  record.umsgid = GetU32LE(bytes + kSquishIndexUmsgIdOffset);
  record.hash = GetU32LE(bytes + kSquishIndexHashOffset);
}

void EncodeSquishIndexRecord(const SquishIndexRecord& record, uint8_t* bytes) {
  PutU32LE(bytes + kSquishIndexOfsOffset, record.ofs);
  PutU32LE(bytes + kSquishIndexUmsgIdOffset, record.umsgid);
  PutU32LE(bytes + kSquishIndexHashOffset, record.hash);
}

bool ParseSquishMessageFrame(std::span<const uint8_t> bytes, int64_t offset, int64_t fileSize,
                             SquishFrameHeader& frame, std::string* err) {
  // The smallest message frame needs 28 + 238 = 266 bytes, so in a file of 1000 bytes the last
  // offset accepted is 734. This looks at the file's size, while the next check looks at the bytes
  // actually handed in.
  if (offset < static_cast<int64_t>(kSquishBaseHeaderSize) ||
      offset + static_cast<int64_t>(kSquishFrameHeaderSize + kSquishXmsgSize) > fileSize) {
    Fail(err, "frame", 0, "offset " + std::to_string(offset) + " outside the data file");
    return false;
  }
  if (bytes.size() < kSquishFrameHeaderSize) {
    Fail(err, "frame header", bytes.size(), "cut short");
    return false;
  }
  // The frame is filled before it is judged, so after a later failure it holds the refused values.
  DecodeSquishFrameHeader(bytes.data(), frame);
  if (frame.id != kSquishFrameId) {
    Fail(err, "id", kSquishFrameIdOffset, "not a frame id");
    return false;
  }
  if (frame.frame_type != kSquishFrameNormal) {
    Fail(err, "frame_type", kSquishFrameTypeOffset,
         frame.frame_type == kSquishFrameFree ? "free frame" : "not a normal frame");
    return false;
  }
  // The sum is made in 64 bits, because frame_length may be close to the 32-bit limit and a
  // wrapped sum would look as if it fitted. A frame at 256 with length 300 ends at 584, which a
  // file of exactly 584 bytes still holds.
  const int64_t frameEnd =
      offset + static_cast<int64_t>(kSquishFrameHeaderSize) + int64_t{frame.frame_length};
  if (frameEnd > fileSize) {
    Fail(err, "frame_length", kSquishFrameLengthOffset, "frame reaches past the data file");
    return false;
  }
  // A message may be shorter than its frame; only a longer one is refused.
  if (frame.msg_length > frame.frame_length) {
    Fail(err, "msg_length", kSquishFrameMsgLengthOffset, "longer than the frame");
    return false;
  }
  // Has to stand before the clen check, which subtracts kSquishXmsgSize from msg_length without a
  // sign. A msg_length of 200 would wrap there to a huge number and let an oversized clen pass.
  if (frame.msg_length < kSquishXmsgSize) {
    Fail(err, "msg_length", kSquishFrameMsgLengthOffset, "shorter than a message header");
    return false;
  }
  // What remains behind the XMSG is the room for control information and text. With msg_length 250
  // that is 12 bytes, so a clen of 12 passes, leaving no text, and 13 fails.
  if (frame.clen > frame.msg_length - kSquishXmsgSize) {
    Fail(err, "clen", kSquishFrameClenOffset, "larger than the frame's message");
    return false;
  }
  return true;
}

int64_t SquishStampSeconds(const SquishStamp& stamp) {
  const unsigned day = stamp.date & 0x1Fu;
  const unsigned month = (stamp.date >> 5) & 0x0Fu;
  const int year = kDosEpochYear + (stamp.date >> 9);
  // Zero cannot be mistaken for a real stamp, since the earliest valid one, 1980-01-01, already
  // gives 315532800.
  if (day == 0 || month == 0 || month > 12) return 0;
  // Five bits cannot count to 59, so the field holds pairs of seconds: 29 means 58.
  const unsigned seconds = (stamp.time & 0x1Fu) * 2;
  const unsigned minutes = (stamp.time >> 5) & 0x3Fu;
  const unsigned hours = (stamp.time >> 11) & 0x1Fu;
  return DaysFromCivil(year, month, day) * kSecondsPerDay + hours * 3600 + minutes * 60 + seconds;
}

SquishStamp SquishStampOf(int64_t seconds) {
  int64_t days = seconds / kSecondsPerDay;
  int64_t rest = seconds % kSecondsPerDay;
  // Division rounds toward zero, so times before 1970 leave a negative rest. For -1 this turns day
  // 0, rest -1 into day -1, rest 86399.
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  // Civil date from days (inverse of DaysFromCivil).
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(z - era * 146097);
  // The corrections take out the leap days before dividing by 365. Day 1460 is the leap day
  // closing year 3: plain division would give 4, but (1460 - 1) / 365 gives 3.
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Reverses the 153 / 5 month formula, again with March as 0. dayOfYear 365 gives 1827 / 153 =
  // 11, then day 365 - 337 + 1 = 29 and month 11 - 9 = 2.
  const unsigned mp = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
  // The year has 7 bits, 0 to 127. A year outside them yields the empty stamp, which
  // SquishStampSeconds reads back as 0.
  if (year < kDosEpochYear || year > kDosEpochYear + 127) return {};
  SquishStamp stamp;
  stamp.date = static_cast<uint16_t>(((year - kDosEpochYear) << 9) | (month << 5) | day);
  // Halving drops an odd second, so a round trip through a stamp can come back one second earlier:
  // 59 is stored as 29 and read as 58.
  stamp.time = static_cast<uint16_t>(((rest / 3600) << 11) | (((rest / 60) % 60) << 5) |
                                     ((rest % 60) / 2));
  return stamp;
}

}  // namespace qm
