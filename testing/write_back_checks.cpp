// write_back_checks.cpp -- bases for interrupted write-backs and the check
// of what such a run leaves.
#include "testing/write_back_checks.h"

#include <iterator>
#include <set>

#include "formats/jam/jam_format.h"
#include "support/endian.h"

namespace qm::testing {

std::vector<JamMessageSpec> UnlinkedJamThreads(int count, uint32_t date) {
  std::vector<JamMessageSpec> messages;
  messages.reserve(static_cast<size_t>(count));
  constexpr int kThread = 8;
  for (int i = 0; i < count; ++i) {
    JamMessageSpec m;
    // Rounds down to a multiple of eight: messages 8 to 15 all have root 8.
    const int root = i - i % kThread;
    // The second number, 10000 + i, makes each identifier unique, since the node part repeats
    // every 97 messages. The replyId below must be built in exactly the same way or no reply would
    // find its parent.
    m.msgId = "2:5020/" + std::to_string(i % 97) + " " + std::to_string(10000 + i);
    m.subject = "Thread " + std::to_string(root);
    // Message 12 answers 11, as 12 divides by 3, while 13 answers the root, 8. Because i is not
    // the root here, i - 1 stays in the same thread.
    if (i != root) {
      // Replies to the root, or to the message before.
      const int parent = i % 3 == 0 ? i - 1 : root;
      m.replyId = "2:5020/" + std::to_string(parent % 97) + " " + std::to_string(10000 + parent);
      m.subject = "Re: " + m.subject;
    }
    m.dateWritten = date;
    m.dateProcessed = date;
    messages.push_back(std::move(m));
  }
  return messages;
}

std::string InterruptedWriteBackFault(const std::string& before, const std::string& index,
                                      const std::string& linked, const std::string& now) {
  // Equal sizes come first because the loops below use one position in all three files.
  if (now.size() != before.size() || linked.size() != before.size()) {
    return "the header file changed its size";
  }
  std::set<size_t> fields = {kJamBaseModCounterOffset};
  for (size_t e = 0; e + kJamIndexRecordSize <= index.size(); e += kJamIndexRecordSize) {
    const size_t offset =
        GetU32LE(reinterpret_cast<const uint8_t*>(index.data()) + e + kJamIndexHdrOffsetOffset);
    for (size_t field : {kJamReplyToOffset, kJamReply1stOffset, kJamReplyNextOffset}) {
      // An index entry whose offset points past the end of the header file adds no field.
      if (offset + field + 4 <= before.size()) fields.insert(offset + field);
    }
  }
  for (size_t i = 0; i < now.size(); ++i) {
    if (now[i] == before[i]) continue;
    // Finds the last field that starts at or before i. With a field at 1100, byte 1103 belongs to
    // it and 1104 does not.
    const auto field = fields.upper_bound(i);
    if (field == fields.begin() || i >= *std::prev(field) + 4) {
      return "byte " + std::to_string(i) + " outside the reply fields changed";
    }
  }
  for (size_t field : fields) {
    const std::string value = now.substr(field, 4);
    // The four bytes are compared as a unit, so a mix of old and new bytes matches neither side.
    if (value != before.substr(field, 4) && value != linked.substr(field, 4)) {
      return "the 4-byte field at " + std::to_string(field) + " is torn";
    }
  }
  return "";
}

}  // namespace qm::testing
