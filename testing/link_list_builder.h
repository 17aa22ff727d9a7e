// link_list_builder.h -- link lists made from a compact description of
// messages (number, own and answered identifier, stored links, subject), as
// the JAM reader would make them; a subject source that serves the described
// subjects; and strings forged to a chosen CRC-32. For tests and benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "linking/chain_builder.h"
#include "linking/link_list.h"
#include "linking/message_key.h"

namespace qm::testing {

// One message, described with chained setters: Msg(2).Reply("p").To(1).
struct MessageDesc {
  int32_t number = 0;
  std::string id;         // own identifier as normalised; empty: none
  std::string reply;      // identifier answered; empty: none
  int32_t replyTo = 0;    // links stored in the base: message numbers, 0 none
  int32_t reply1st = 0;
  int32_t replyNext = 0;
  std::string subject;    // the normalised subject the subject pass reads

  MessageDesc& Id(std::string text) { id = std::move(text); return *this; }
  MessageDesc& Reply(std::string text) { reply = std::move(text); return *this; }
  MessageDesc& To(int32_t n) { replyTo = n; return *this; }
  MessageDesc& First(int32_t n) { reply1st = n; return *this; }
  MessageDesc& Next(int32_t n) { replyNext = n; return *this; }
  MessageDesc& Subject(std::string text) { subject = std::move(text); return *this; }
};
inline MessageDesc Msg(int32_t number) {
  MessageDesc message;
  message.number = number;
  return message;
}

// The key of an identifier text as the linkers store it: CRC-32 of the whole
// text, the first 22 characters as comparison text; empty text: no key.
MessageKey KeyOfText(std::string_view text);

// The three link values of a record.
struct Links {
  int32_t replyTo = 0;
  int32_t reply1st = 0;
  int32_t replyNext = 0;
  bool operator==(const Links&) const = default;
};
std::string ToString(const Links& links);

// A link list filled from messages: stored links negated (or 0 with fresh),
// zeroMask from the stored values, headerOffset = index in messages, unsorted
// set when a number is below the one before it. Serves the subjects of the
// messages by headerOffset and counts the reads.
class LinkFixture : public SubjectSource {
 public:
  explicit LinkFixture(const std::vector<MessageDesc>& messages, bool fresh = false);

  LinkList list;
  int32_t subjectReads = 0;

  void ReadSubject(const LinkRecord& record, std::string& subject) override;
  Links LinksAt(int32_t position) const;
  // The last record with number (the one written back), or -1.
  int32_t LastPositionOf(int32_t number) const;
  Links LinksOf(int32_t number) const { return LinksAt(LastPositionOf(number)); }

 private:
  std::vector<std::string> subjects_;
};

// prefix followed by four bytes chosen so that the CRC-32 of the whole is crc.
std::string WithCrc32(std::string_view prefix, uint32_t crc);

}  // namespace qm::testing
