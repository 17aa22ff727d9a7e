// squish_format.h -- the on-disk layout of a Squish message base (.sqd data
// file of frames, .sqi index), shared by the Squish linker, the tools and the
// test writer. All integers are little-endian; records are decoded field by
// field, and the decoders that judge their input name the field that failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qm {

// ---- Data file (.sqd): a base header, then frames ----

constexpr size_t kSquishBaseHeaderSize = 256;
constexpr size_t kSquishBaseNameSize = 80;

constexpr size_t kSquishBaseLenOffset = 0;
constexpr size_t kSquishBaseReserved1Offset = 2;
constexpr size_t kSquishBaseNumMsgOffset = 4;
constexpr size_t kSquishBaseHighMsgOffset = 8;
constexpr size_t kSquishBaseSkipMsgOffset = 12;
constexpr size_t kSquishBaseHighWaterOffset = 16;
constexpr size_t kSquishBaseUidOffset = 20;
constexpr size_t kSquishBaseNameOffset = 24;
constexpr size_t kSquishBaseBeginFrameOffset = 104;
constexpr size_t kSquishBaseLastFrameOffset = 108;
constexpr size_t kSquishBaseFreeFrameOffset = 112;
constexpr size_t kSquishBaseLastFreeFrameOffset = 116;
constexpr size_t kSquishBaseEndFrameOffset = 120;
constexpr size_t kSquishBaseMaxMsgOffset = 124;
constexpr size_t kSquishBaseKeepDaysOffset = 128;
constexpr size_t kSquishBaseSzSqhdrOffset = 130;

// A frame: a 28-byte frame header, then frame_length bytes (a message holds
// msg_length of them: the XMSG header, clen bytes of control information,
// then the text).
constexpr size_t kSquishFrameHeaderSize = 28;
constexpr uint32_t kSquishFrameId = 0xAFAE4453u;

constexpr size_t kSquishFrameIdOffset = 0;
constexpr size_t kSquishFrameNextOffset = 4;
constexpr size_t kSquishFramePrevOffset = 8;
constexpr size_t kSquishFrameLengthOffset = 12;
constexpr size_t kSquishFrameMsgLengthOffset = 16;
constexpr size_t kSquishFrameClenOffset = 20;
constexpr size_t kSquishFrameTypeOffset = 24;
constexpr size_t kSquishFrameReservedOffset = 26;

constexpr uint16_t kSquishFrameNormal = 0;
constexpr uint16_t kSquishFrameFree = 1;
constexpr uint16_t kSquishFrameLzss = 2;
constexpr uint16_t kSquishFrameUpdate = 3;

// The message header (XMSG), 238 bytes right behind the frame header.
constexpr size_t kSquishXmsgSize = 238;
constexpr size_t kSquishNameSize = 36;
constexpr size_t kSquishSubjectSize = 72;
constexpr size_t kSquishFtscDateSize = 20;
constexpr size_t kSquishReplyCount = 9;

constexpr size_t kSquishAttrOffset = 0;
constexpr size_t kSquishFromOffset = 4;
constexpr size_t kSquishToOffset = 40;
constexpr size_t kSquishSubjectOffset = 76;
constexpr size_t kSquishOrigOffset = 148;   // zone, net, node, point: 16 bits each
constexpr size_t kSquishDestOffset = 156;
constexpr size_t kSquishDateWrittenOffset = 164;  // DOS date (16 bits), then time (16 bits)
constexpr size_t kSquishDateArrivedOffset = 168;
constexpr size_t kSquishUtcOffsetOffset = 172;
constexpr size_t kSquishReplyToOffset = 174;
constexpr size_t kSquishRepliesOffset = 178;  // replies[0..8], 4 bytes each
constexpr size_t kSquishUmsgIdOffset = 214;
constexpr size_t kSquishFtscDateOffset = 218;
// The bytes a linker may ever write: replyto and replies[0..8].
constexpr size_t kSquishLinkFieldsOffset = kSquishReplyToOffset;
constexpr size_t kSquishLinkFieldsSize = 4 * (1 + kSquishReplyCount);

// The first control-information byte of every kludge, and the end mark.
constexpr uint8_t kSquishKludgeMark = 0x01;

// ---- Index file (.sqi): one 12-byte record per message, in number order ----

constexpr size_t kSquishIndexRecordSize = 12;
constexpr size_t kSquishIndexOfsOffset = 0;
constexpr size_t kSquishIndexUmsgIdOffset = 4;
constexpr size_t kSquishIndexHashOffset = 8;

// File name extensions (without the dot).
constexpr const char* kSquishDataExtension = "sqd";
constexpr const char* kSquishIndexExtension = "sqi";
constexpr const char* kSquishLastReadExtension = "sql";

struct SquishBaseHeader {
  uint16_t len = kSquishBaseHeaderSize;
  uint16_t reserved1 = 0;
  uint32_t num_msg = 0;
  uint32_t high_msg = 0;
  uint32_t skip_msg = 0;
  uint32_t high_water = 0;
  uint32_t uid = 1;  // the UMSGID the next message gets
  char base[kSquishBaseNameSize] = {};
  uint32_t begin_frame = 0;
  uint32_t last_frame = 0;
  uint32_t free_frame = 0;
  uint32_t last_free_frame = 0;
  uint32_t end_frame = kSquishBaseHeaderSize;
  uint32_t max_msg = 0;
  uint16_t keep_days = 0;
  uint16_t sz_sqhdr = kSquishFrameHeaderSize;
};

struct SquishFrameHeader {
  uint32_t id = kSquishFrameId;
  uint32_t next_frame = 0;
  uint32_t prev_frame = 0;
  uint32_t frame_length = 0;
  uint32_t msg_length = 0;
  uint32_t clen = 0;
  uint16_t frame_type = kSquishFrameNormal;
  uint16_t reserved = 0;
};

struct SquishAddress {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;
};

// A DOS date and time as Squish stores them: date (day bits 0-4, month 5-8,
// years since 1980 9-15), then time (two-second units 0-4, minutes 5-10,
// hours 11-15).
struct SquishStamp {
  uint16_t date = 0;
  uint16_t time = 0;
};

struct SquishXmsg {
  uint32_t attr = 0;
  char from[kSquishNameSize] = {};
  char to[kSquishNameSize] = {};
  char subject[kSquishSubjectSize] = {};
  SquishAddress orig;
  SquishAddress dest;
  SquishStamp date_written;
  SquishStamp date_arrived;
  int16_t utc_ofs = 0;
  uint32_t replyto = 0;
  uint32_t replies[kSquishReplyCount] = {};
  uint32_t umsgid = 0;
  char ftsc_date[kSquishFtscDateSize] = {};
};

struct SquishIndexRecord {
  uint32_t ofs = 0;
  uint32_t umsgid = 0;
  uint32_t hash = 0;
};

// Base header: kSquishBaseHeaderSize bytes (the reserved tail is zero).
void DecodeSquishBaseHeader(const uint8_t* bytes, SquishBaseHeader& header);
void EncodeSquishBaseHeader(const SquishBaseHeader& header, uint8_t* bytes);
// False when fewer than kSquishBaseHeaderSize bytes are given, or `len` or
// `sz_sqhdr` is not the size this layout has (a base laid out otherwise
// cannot be read safely); `err` (may be null) then names field and offset.
bool ParseSquishBaseHeader(std::span<const uint8_t> bytes, SquishBaseHeader& header,
                           std::string* err);

// Frame header: kSquishFrameHeaderSize bytes.
void DecodeSquishFrameHeader(const uint8_t* bytes, SquishFrameHeader& frame);
void EncodeSquishFrameHeader(const SquishFrameHeader& frame, uint8_t* bytes);

// XMSG: kSquishXmsgSize bytes.
void DecodeSquishXmsg(const uint8_t* bytes, SquishXmsg& xmsg);
void EncodeSquishXmsg(const SquishXmsg& xmsg, uint8_t* bytes);

// Index record: kSquishIndexRecordSize bytes.
void DecodeSquishIndexRecord(const uint8_t* bytes, SquishIndexRecord& record);
void EncodeSquishIndexRecord(const SquishIndexRecord& record, uint8_t* bytes);

// Checks a message frame found at byte `offset` of a data file of
// `fileSize` bytes, given the frame header and XMSG as `bytes` (at least
// kSquishFrameHeaderSize bytes; the XMSG is only looked at when present).
// True when the frame is a normal frame that lies inside the file and
// holds a whole XMSG and its control information. Otherwise `err` (may be
// null) names the field that failed and its offset in the frame.
bool ParseSquishMessageFrame(std::span<const uint8_t> bytes, int64_t offset, int64_t fileSize,
                             SquishFrameHeader& frame, std::string* err);

// Seconds since 1970 of a DOS stamp taken as local time (the same scale as
// the day arithmetic of the start search); 0 for a stamp with no valid date.
int64_t SquishStampSeconds(const SquishStamp& stamp);
// The stamp of a local time in seconds since 1970 (years 1980 to 2107).
SquishStamp SquishStampOf(int64_t seconds);

}  // namespace qm
