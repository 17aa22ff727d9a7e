// hudson_base_writer.h -- writes Hudson (and Goldbase) message bases from a
// compact description of messages over any boards, deleted and damaged ones
// included, and reads their link fields back. Used by tests, tools and
// benchmarks; never by the program itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/hudson/hudson_format.h"

namespace qm::testing {

// How a message is marked deleted: the header's attribute bit, the index
// entry's number 0xFFFF (0xFFFFFFFF in a Goldbase), or its number 0.
enum class HudsonDeletion { kNone, kHeaderBit, kIndexMarker, kIndexZero };

// One message. Its text holds, in this order and each only when not empty:
// "\x01MSGID: " msgId "\r", "\x01REPLY: " replyId "\r", `kludges` as given,
// then `text`. The text is stored in 256-byte MSGTXT records, every record
// but the last full (255 bytes), so lines run across records.
struct HudsonMessageDesc {
  uint32_t number = 0;               // 0: the base's next number
  uint16_t board = 1;
  std::string msgId;
  std::string replyId;
  std::string kludges;               // e.g. "\x01PID: X 1\r"
  std::string subject;
  std::string text = "Hello\r";
  uint32_t replyTo = 0;              // link fields as stored before linking
  uint32_t seeAlso = 0;
  int64_t date = 0;                  // local seconds since 1970; 0: "01-01-24" "00:00"
  std::string from = "Sender";
  std::string to = "All";
  HudsonDeletion deletion = HudsonDeletion::kNone;

  // Damage, written exactly as given.
  std::optional<uint32_t> indexNumber;  // instead of the header's number
  std::optional<uint16_t> indexBoard;
  std::optional<uint32_t> startRec;     // instead of where the text went
  std::optional<uint16_t> numRecs;
};

struct HudsonBaseShape {
  HudsonLayout layout = HudsonLayout::kHudson;
  std::vector<HudsonMessageDesc> messages;
  bool lowerCaseNames = false;      // "msghdr.bbs" as some editors create them
  int32_t extraIndexEntries = 0;    // index entries without a header (counts differ)
};

// Writes the five files of a base into folder (which must exist), replacing
// any there; MSGINFO counts the live messages. Returns the numbers the
// messages got, in order. Throws std::runtime_error on any failure.
std::vector<uint32_t> WriteHudsonBase(const std::string& folder, const HudsonBaseShape& shape);

// The path of one of a base's files as the writer names it.
std::string HudsonPath(const std::string& folder, HudsonLayout layout, const char* name,
                       bool lowerCase = false);

// Number, board and link fields of every header record, in record order.
struct HudsonLinks {
  uint32_t number = 0;
  uint16_t board = 0;
  uint32_t replyTo = 0;
  uint32_t seeAlso = 0;
  bool operator==(const HudsonLinks&) const = default;
};
std::vector<HudsonLinks> ReadHudsonLinks(const std::string& folder,
                                         HudsonLayout layout = HudsonLayout::kHudson,
                                         bool lowerCase = false);

// "number>replyTo:seeAlso" per header record of board (all boards when 0),
// joined by blanks; for test expectations.
std::string HudsonLinkText(const std::vector<HudsonLinks>& links, uint16_t board = 0);

}  // namespace qm::testing
