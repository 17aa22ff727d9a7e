// squish_base_writer.h -- writes Squish message bases (.sqd, .sqi) from a
// compact description of messages, damaged ones included, and reads their
// reply fields back. Used by tests, tools, benchmarks and the demo; never by
// the program itself.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "formats/squish/squish_format.h"

namespace qm::testing {

// One message. Its control information holds, in this order and each only
// when not empty: "\x01MSGID: " msgId, "\x01REPLY: " replyId, the RFC
// kludges ("\x01RFC-Message-ID: " ...), then `extraControl` as given, then
// one NUL. The subject goes into the XMSG header.
struct SquishMessageSpec {
  uint32_t umsgid = 0;              // 0: the base's next UMSGID
  std::string msgId;
  std::string replyId;
  std::string subject;
  std::string rfcMessageId;         // e.g. "<id@host>"
  std::string rfcReferences;
  std::string rfcInReplyTo;
  std::string extraControl;
  uint32_t replyTo = 0;             // reply fields as stored before linking
  std::array<uint32_t, kSquishReplyCount> replies{};
  int64_t dateWritten = 0;          // local seconds since 1970 (0: no date)
  std::string from = "Sender";
  std::string to = "All";
  std::string text = "Hello\r";
  bool deleted = false;             // written as a free frame, not indexed

  // Damage, written exactly as given.
  std::optional<uint32_t> frameId;
  std::optional<uint16_t> frameType;
  std::optional<uint32_t> clen;     // stored clen instead of the real one
  std::optional<uint32_t> indexOfs; // index entry's frame offset instead of the real one
  uint32_t slack = 0;               // unused bytes at the end of the frame
};

struct SquishBaseOptions {
  uint32_t firstUid = 1;
  // Order of the index entries, as positions among the indexed messages;
  // empty: the order they were added in (frames are always in that order).
  std::vector<uint32_t> indexOrder;
};

// Writes a base message by message through large buffers, so that bases of
// millions of messages are written quickly. Throws std::runtime_error on any
// failure.
class SquishBaseWriter {
 public:
  // Creates (or truncates) basePath + ".sqd" and ".sqi".
  explicit SquishBaseWriter(const std::string& basePath, const SquishBaseOptions& options = {});
  ~SquishBaseWriter();
  SquishBaseWriter(const SquishBaseWriter&) = delete;
  SquishBaseWriter& operator=(const SquishBaseWriter&) = delete;

  // Appends a message; returns its UMSGID.
  uint32_t Add(const SquishMessageSpec& desc);
  // Links the frame chains, writes the index and the base header, closes.
  // Called by the destructor when not called before (errors are then lost).
  void Finish();

 private:
  struct Frame {
    uint32_t offset;
    bool free;
  };
  std::FILE* data_ = nullptr;
  std::string dataPath_;
  std::string indexPath_;
  std::string pending_;
  uint64_t written_ = 0;
  SquishBaseOptions options_;
  uint32_t nextUid_ = 1;
  std::vector<Frame> frames_;
  std::vector<SquishIndexRecord> index_;
  std::string scratch_;
  bool finished_ = false;

  void Put(const void* bytes, size_t size);
  void Drain();
};

// Appends the bytes of one message frame as the writer lays it out (frame
// header with next_frame and prev_frame 0, XMSG, control information, text,
// slack) to out; for tools that add messages to an existing base.
void AppendSquishFrame(const SquishMessageSpec& desc, uint32_t umsgid, std::string& out);
// The hash an index record keeps of the "to" name (lower case, 31 bits).
uint32_t SquishToNameHash(const std::string& name);

// Writes a whole base at once.
void WriteSquishBase(const std::string& basePath, const std::vector<SquishMessageSpec>& messages,
                     const SquishBaseOptions& options = {});

// A root ("Question") and two replies to it by MSGID/REPLY, unlinked,
// written at date.
std::vector<SquishMessageSpec> UnlinkedSquishThread(int64_t date);

// The link fields of one indexed message whose frame could be read.
struct SquishLinks {
  uint32_t umsgid = 0;
  uint32_t replyTo = 0;
  std::array<uint32_t, kSquishReplyCount> replies{};
  bool operator==(const SquishLinks&) const = default;
};

// UMSGID and link fields of every index entry whose frame is a readable
// message, in index order. Throws std::runtime_error when a file is missing.
std::vector<SquishLinks> ReadSquishLinks(const std::string& basePath);

// A compact form for test expectations: "umsgid>replyto:r0,r1,..." per
// message (trailing zero replies left out), joined by blanks.
std::string DescribeSquishLinks(const std::vector<SquishLinks>& links);

}  // namespace qm::testing
