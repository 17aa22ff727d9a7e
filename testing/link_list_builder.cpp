// link_list_builder.cpp -- link lists from compact descriptions, and CRC
// forging (the CRC is linear, so four chosen bytes reach any value).
#include "testing/link_list_builder.h"

#include <array>

#include "linking/crc32.h"

namespace qm::testing {

MessageKey KeyOfText(std::string_view text) {
  MessageKey key;
  if (text.empty()) return key;
  key.key = Crc32Of(text);
  key.text.Assign(text);
  return key;
}

std::string ToString(const Links& links) {
  return "{to " + std::to_string(links.replyTo) + ", 1st " + std::to_string(links.reply1st) +
         ", next " + std::to_string(links.replyNext) + "}";
}

LinkFixture::LinkFixture(const std::vector<MessageDesc>& messages, bool fresh) {
  for (size_t i = 0; i < messages.size(); ++i) {
    const MessageDesc& s = messages[i];
    LinkRecord r;
    r.number = s.number;
    MessageKey id = KeyOfText(s.id);
    MessageKey reply = KeyOfText(s.reply);
    r.headerOffset = static_cast<uint32_t>(i);
    r.replyTo = fresh ? 0 : -s.replyTo;
    r.reply1st = fresh ? 0 : -s.reply1st;
    r.replyNext = fresh ? 0 : -s.replyNext;
    r.zeroMask = (s.reply1st == 0 ? kStoredReply1stZero : 0) |
                 (s.replyTo == 0 ? kStoredReplyToZero : 0) |
                 (s.replyNext == 0 ? kStoredReplyNextZero : 0);
    if (list.Count() > 0 && s.number < list[list.Count() - 1].number) list.unsorted = true;
    list.Append(r, id, reply);
    subjects_.push_back(s.subject);
  }
}

void LinkFixture::ReadSubject(const LinkRecord& record, std::string& subject) {
  ++subjectReads;
  size_t index = static_cast<size_t>(record.headerOffset);
  subject = index < subjects_.size() && !subjects_[index].empty() ? subjects_[index] : "none";
}

Links LinkFixture::LinksAt(int32_t position) const {
  if (position < 0 || position >= list.Count()) return Links{-999, -999, -999};
  const LinkRecord& r = list[position];
  return Links{r.replyTo, r.reply1st, r.replyNext};
}

int32_t LinkFixture::LastPositionOf(int32_t number) const {
  for (int32_t i = list.Count() - 1; i >= 0; --i) {
    if (list[i].number == number) return i;
  }
  return -1;
}

std::string WithCrc32(std::string_view prefix, uint32_t crc) {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  // The register after four steps with table indexes j0..j3 depends on the
  // indexes alone; the top byte of each table entry is unique, so the
  // indexes can be read off the wanted register from the last step back.
  std::array<uint8_t, 4> index{};
  uint32_t want = ~crc;
  for (int k = 3; k >= 0; --k) {
    for (uint32_t j = 0; j < 256; ++j) {
      if ((table[j] >> 24) == (want >> 24)) {
        index[static_cast<size_t>(k)] = static_cast<uint8_t>(j);
        want = (want ^ table[j]) << 8;
        break;
      }
    }
  }
  uint32_t reg = ~Crc32Of(prefix);
  std::string out(prefix);
  for (uint8_t j : index) {
    out.push_back(static_cast<char>((reg ^ j) & 0xFF));
    reg = table[j] ^ (reg >> 8);
  }
  return out;
}

}  // namespace qm::testing
