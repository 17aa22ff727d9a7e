// message_sets.h -- seeded, deterministic sets of messages for the property
// tests of the linkers: threads, RFC twins, replies stored before their
// parents, indexes out of number order, damaged and repeated index entries,
// two messages with one number, stored links that run the wrong way, stored
// circles and identifiers whose keys collide. One set is written as a JAM
// base, a Squish base and a *.MSG directory, so that the three linkers can
// be held to the same promises on the same messages (and as two boards of
// a Hudson base).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm::testing {

// One message, the same in every format. Links are message numbers.
struct SetMessage {
  uint32_t number = 0;           // JAM MessageNumber, Squish UMSGID, *.MSG file number
  std::string subject;
  std::string msgId;
  std::string replyId;
  std::string rfcMessageId;      // "<...>"
  std::string rfcReferences;
  int32_t daysAgo = 0;           // when it was written (and processed)
  uint32_t replyTo = 0;          // links as stored before linking
  uint32_t reply1st = 0;         // Squish: replies[0]
  uint32_t replyNext = 0;        // Squish: replies[1]; *.MSG: next reply
};

enum class Scenario {
  kThreads,          // trees of replies, in number order
  kRfcTwins,         // gated replies found only through RFC-References
  kRepliesFirst,     // replies carry lower numbers than their parents
  kShuffledIndex,    // the index lists the messages out of number order
  kDamagedIndex,     // index entries repeated, pointing at another message
  kRepeatedNumber,   // two messages carry one number (UMSGID, MessageNumber)
  kWrongWayLinks,    // stored links from parents to replies and to nothing
  kStoredCircles,    // stored ReplyTo and Reply1st/ReplyNext circles
  kCrcCollisions,    // identifiers whose keys collide, both in the base
};

const char* ScenarioName(Scenario scenario);
std::vector<Scenario> AllScenarios();

struct MessageSet {
  Scenario scenario = Scenario::kThreads;
  uint32_t seed = 0;
  uint32_t options = 0;                 // the area's option word
  std::vector<SetMessage> messages;     // in storage (index) order
  // Formats with an index: entry i names the message at storage position
  // indexOrder[i]; empty: every message its own entry, in storage order.
  std::vector<uint32_t> indexOrder;
  // The set holds nothing a format keeps apart from the others (damage,
  // stored links, one number twice), so every format must link it alike.
  bool sameInEveryFormat = true;
};

// The set of a scenario for a seed. Messages are written 365 days ago and
// later; the last third of the index is today's.
MessageSet MakeMessageSet(Scenario scenario, uint32_t seed);

// The identifiers "2:5020/77 xxxxxxxx" of `pairs` pairs whose MSGID keys
// (with the option word `options`) are equal while their texts differ.
std::vector<std::pair<std::string, std::string>> CollidingMsgIds(uint32_t options, size_t pairs);

// Writes the set as a base. JAM and Squish get every message (and the
// index damage); a *.MSG directory keeps the first message of each number.
void WriteJamSet(const std::string& basePath, const MessageSet& set);
void WriteSquishSet(const std::string& basePath, const MessageSet& set);
void WriteMsgSet(const std::string& directory, const MessageSet& set);

// A Hudson base holds the set twice, in records that alternate between two
// boards: board 1 with the set's numbers, board 2 with the same messages
// (the same identifiers and subjects) numbered kSecondBoardNumbers higher,
// its stored links too. Records follow the index order.
constexpr uint16_t kFirstBoard = 1;
constexpr uint16_t kSecondBoard = 2;
constexpr uint32_t kSecondBoardNumbers = 10000;
void WriteHudsonSet(const std::string& folder, const MessageSet& set);

}  // namespace qm::testing
