// hudson_format.h -- the on-disk layout of a Hudson message base (MSGINFO,
// MSGIDX, MSGHDR, MSGTOIDX, MSGTXT, the .BBS files shared by up to 200
// boards) and of its 32-bit "Goldbase" variant (the .DAT files, 500 boards),
// as one codec with two layouts. Integers are little-endian, strings are
// Pascal strings (a length byte, then the characters; only the first
// `length` count). Records are decoded field by field; the decoders that
// judge their input name the field and offset that failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

enum class HudsonLayout { kHudson, kGoldbase };

// What differs between the two layouts: record sizes, field widths, the
// board range, the highest number a message may carry and the lock byte.
struct HudsonGeometry {
  const char* extension;          // "BBS" or "DAT"
  size_t infoSize;                // MSGINFO: one record
  size_t indexSize;               // MSGIDX: one record per message
  size_t headerSize;              // MSGHDR: one record per message, same order
  size_t toIndexSize;             // MSGTOIDX: one record per message, same order
  size_t textRecordSize;          // MSGTXT: a Pascal string of up to 255 bytes
  uint16_t maxBoard;              // boards are 1..maxBoard
  uint32_t maxNumber;             // messages are 1..maxNumber
  uint32_t deletedIndexNumber;    // MSGIDX number of a deleted message (0 also means deleted)
  int64_t lockOffset;             // the shared lock byte of MSGINFO (sizeof(MSGINFO) + 1)
  size_t linkFieldsOffset;        // ReplyTo, then SeeAlso, in the header
  size_t linkFieldWidth;          // bytes per link field
};

const HudsonGeometry& GeometryOf(HudsonLayout layout);

constexpr size_t kHudsonTextRecordSize = 256;
constexpr size_t kHudsonTextRecordMaxLength = 255;
// The MSGHDR attribute bit of a deleted message (both layouts, low byte).
constexpr uint16_t kHudsonAttrDeleted = 0x01;

// Pascal string field sizes (length byte excluded).
constexpr size_t kHudsonTimeLength = 5;      // "HH:MM"
constexpr size_t kHudsonDateLength = 8;      // "MM-DD-YY"
constexpr size_t kHudsonNameLength = 35;
constexpr size_t kHudsonSubjectLength = 72;

// File base names; the layout's extension follows a dot.
constexpr const char* kHudsonInfoName = "MSGINFO";
constexpr const char* kHudsonIndexName = "MSGIDX";
constexpr const char* kHudsonHeaderName = "MSGHDR";
constexpr const char* kHudsonToIndexName = "MSGTOIDX";
constexpr const char* kHudsonTextName = "MSGTXT";

// A Pascal string field: length byte and characters, as stored.
template <size_t N>
struct PascalField {
  uint8_t bytes[N + 1] = {};
  // The characters that count (a length beyond the field is cut to it).
  std::string_view View() const {
    const size_t length = bytes[0] <= N ? bytes[0] : N;
    return std::string_view(reinterpret_cast<const char*>(bytes + 1), length);
  }
  void Assign(std::string_view text) {
    const size_t length = text.size() <= N ? text.size() : N;
    bytes[0] = static_cast<uint8_t>(length);
    for (size_t i = 0; i < N; ++i) bytes[1 + i] = i < length ? static_cast<uint8_t>(text[i]) : 0;
  }
};

// MSGINFO. Active is per board; board b at active[b - 1].
struct HudsonInfo {
  uint32_t lowMsg = 0;
  uint32_t highMsg = 0;
  uint32_t totalActive = 0;
  uint16_t active[500] = {};
};

struct HudsonIndexEntry {
  uint32_t number = 0;
  uint16_t board = 0;
};

struct HudsonHeader {
  uint32_t number = 0;
  uint32_t replyTo = 0;   // the message this one answers (in a chain: the one before it)
  uint32_t seeAlso = 0;   // the message that answers this one (in a chain: the next one)
  uint16_t timesRead = 0;
  uint32_t startRec = 0;
  uint16_t numRecs = 0;
  int16_t destNet = 0;
  int16_t destNode = 0;
  int16_t origNet = 0;
  int16_t origNode = 0;
  uint8_t destZone = 0;
  uint8_t origZone = 0;
  uint16_t cost = 0;
  uint16_t msgAttr = 0;
  uint16_t netAttr = 0;
  uint16_t board = 0;
  PascalField<kHudsonTimeLength> postTime;
  PascalField<kHudsonDateLength> postDate;
  PascalField<kHudsonNameLength> whoTo;
  PascalField<kHudsonNameLength> whoFrom;
  PascalField<kHudsonSubjectLength> subject;
};

// Records of the layout's sizes (GeometryOf(layout).xxxSize bytes each).
void DecodeHudsonInfo(HudsonLayout layout, const uint8_t* bytes, HudsonInfo& info);
void EncodeHudsonInfo(HudsonLayout layout, const HudsonInfo& info, uint8_t* bytes);
void DecodeHudsonIndexEntry(HudsonLayout layout, const uint8_t* bytes, HudsonIndexEntry& entry);
void EncodeHudsonIndexEntry(HudsonLayout layout, const HudsonIndexEntry& entry, uint8_t* bytes);
void DecodeHudsonHeader(HudsonLayout layout, const uint8_t* bytes, HudsonHeader& header);
void EncodeHudsonHeader(HudsonLayout layout, const HudsonHeader& header, uint8_t* bytes);
// The link fields (ReplyTo, SeeAlso) alone, at GeometryOf(layout).linkFieldsOffset.
void DecodeHudsonLinks(HudsonLayout layout, const uint8_t* fields, uint32_t& replyTo,
                       uint32_t& seeAlso);
void EncodeHudsonLinks(HudsonLayout layout, uint32_t replyTo, uint32_t seeAlso, uint8_t* fields);

// The date of a header: "MM-DD-YY" and "HH:MM" as local time in seconds
// since 1970 (the scale of the start search). Two-digit years below 80 are
// 20xx. A date stored with a three-digit year ("01-01-100", length 9: its
// last digit overwrites the next field's length byte) is read as 1900 +
// that year. 0 when the date is not one.
int64_t HudsonDateSeconds(const uint8_t* headerBytes, HudsonLayout layout);
// The stored forms of a local time in seconds since 1970 (years 1980-2079).
std::string HudsonDateText(int64_t seconds);
std::string HudsonTimeText(int64_t seconds);

// Why a message is not a live one, or why it cannot be read.
enum class HudsonVerdict {
  kLive,
  kDeleted,    // header bit 0x01, or index number 0 or the deleted marker
  kDamaged,    // `err` names the field and offset
};

// Judges record `record` of a base from its index entry and header (the
// decoded forms), given the number of MSGTXT records. Deleted wins over
// damaged. A live message has a number in 1..maxNumber, a board in
// 1..maxBoard, and its text records inside MSGTXT. An index entry that
// names another number or board than the header is noted in `mismatch`
// (the header holds: it is the record the linker writes).
HudsonVerdict JudgeHudsonRecord(HudsonLayout layout, const HudsonIndexEntry& entry,
                                const HudsonHeader& header, int64_t textRecords,
                                std::string& err, std::string& mismatch);

// The text of a message from its MSGTXT records as read (`records`, whole
// 256-byte records; a short tail is ignored): each record's own length
// byte is honoured, and the valid bytes are joined into `text` before any
// line is looked at, so a line may run across records. The text ends at
// the first NUL.
void JoinHudsonText(std::span<const uint8_t> records, std::string& text);

// The kludge lines at the top of a joined text (lines end at CR; an LF
// after it is skipped; empty lines are skipped), stopping at the first line
// that is not a kludge, into `control` as control information: each line
// with its leading 0x01 and without its line end (see ParseControlInfo).
void CollectHudsonKludges(std::string_view text, std::string& control);

// "MSGHDR.BBS" and its kin: the file name of a layout (upper case; the
// files may be stored in any case, which the system's path lookup allows).
std::string HudsonFileName(HudsonLayout layout, const char* name);

}  // namespace qm
