// jam_base_writer.h -- writes JAM message bases (.jhr, .jdx, .jdt, .jlr) from
// a compact description of messages, and reads their reply fields back.
// Used by tests, tools, benchmarks and the demo; never by the program itself.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "formats/jam/jam_format.h"

namespace qm::testing {

struct JamSubfieldSpec {
  uint16_t loId = 0;
  uint16_t hiId = 0;
  std::string data;
};

// One message. Subfields are written in this order: `leadingSubfields`, then
// MSGID, REPLY, subject, the RFC kludges ("RFC-Message-ID: " + value,
// "RFC-References: " + value, "RFC-In-Reply-To: " + value as FTS kludge
// subfields), each only when its value is not empty, then `extraSubfields`,
// then `rawSubfieldBytes` exactly as given (for damaged subfield areas).
// SubfieldLen counts all of them unless `subfieldLen` overrides it.
struct JamMessageSpec {
  uint32_t number = 0;            // 0: BaseMsgNum + the message's position
  std::string msgId;
  std::string replyId;
  std::string subject;
  std::string rfcMessageId;       // e.g. "<id@host>"
  std::string rfcReferences;
  std::string rfcInReplyTo;
  std::vector<JamSubfieldSpec> leadingSubfields;
  std::vector<JamSubfieldSpec> extraSubfields;
  std::string rawSubfieldBytes;
  std::optional<int32_t> subfieldLen;
  uint32_t replyTo = 0;           // reply fields as stored before linking
  uint32_t reply1st = 0;
  uint32_t replyNext = 0;
  bool deleted = false;
  uint32_t attribute = kJamMsgTypeEcho;  // kJamMsgDeleted is added when deleted
  uint32_t dateWritten = 0;
  uint32_t dateProcessed = 0;
  bool badSignature = false;      // the header's signature is "JAX\0"
  std::optional<int32_t> hdrOffset;  // index entry's HdrOffset instead of the real one
  uint32_t userCrc = 0xFFFFFFFFu;
  std::string text = "Hello\r";   // message text in the .jdt file
};

struct JamBaseOptions {
  uint32_t baseMsgNum = 1;
  uint32_t dateCreated = 0;
  uint32_t modCounter = 0;
};

// The bytes of a message header: fixed part and subfields. `hdrTextOffset`
// is the message text's position in the .jdt file.
std::string EncodeJamMessageHeader(const JamMessageSpec& desc, uint32_t number,
                                   uint32_t textOffset);

// Writes a base message by message through large buffers, so that bases of
// millions of messages are written quickly. Throws std::runtime_error on any
// failure.
class JamBaseWriter {
 public:
  // Creates (or truncates) the four files of the base at basePath (the path
  // without extension; its directory must exist).
  JamBaseWriter(const std::string& basePath, const JamBaseOptions& options = {});
  ~JamBaseWriter();
  JamBaseWriter(const JamBaseWriter&) = delete;
  JamBaseWriter& operator=(const JamBaseWriter&) = delete;

  // Appends a message; returns its number.
  uint32_t Add(const JamMessageSpec& desc);
  // Writes the base header (ActiveMsgs, ModCounter) and closes the files.
  // Called by the destructor when not called before (errors are then lost).
  void Finish();

 private:
  struct Output {
    std::FILE* file = nullptr;
    std::string path;
    std::string pending;
    uint64_t written = 0;
    void Put(const void* data, size_t size);
    void Drain();
    void Close();
  };
  Output header_;
  Output index_;
  Output text_;
  JamBaseOptions options_;
  uint32_t count_ = 0;
  uint32_t active_ = 0;
  std::string scratch_;  // one message's header bytes, reused
  bool finished_ = false;
};

// A root ("Question") and two replies to it by MSGID/REPLY, unlinked,
// written and processed at date.
std::vector<JamMessageSpec> UnlinkedJamThread(uint32_t date);

// Writes a whole base at once. Throws std::runtime_error on failure.
void WriteJamBase(const std::string& basePath, const std::vector<JamMessageSpec>& messages,
                  const JamBaseOptions& options = {});

// What the reader gives for one index entry whose header could be read.
struct JamReadMessage {
  uint32_t indexEntry = 0;        // position in the index file
  int64_t hdrOffset = 0;
  JamHeader header;
  std::vector<JamSubfieldSpec> subfields;  // up to the first damaged one
  bool subfieldsDamaged = false;
};

struct JamReadBase {
  JamBaseHeader base;
  std::vector<JamReadMessage> messages;  // in index order; deleted ones included
};

// Reads a base through its index. Index entries with a negative or
// out-of-range HdrOffset, or whose header has no JAM signature, are skipped.
// Throws std::runtime_error when a file is missing or the base header is bad.
JamReadBase ReadJamBase(const std::string& basePath);

// The three reply fields of one message, for compact comparisons in tests.
struct JamReplyFields {
  uint32_t number = 0;
  uint32_t replyTo = 0;
  uint32_t reply1st = 0;
  uint32_t replyNext = 0;
  bool operator==(const JamReplyFields&) const = default;
};

// Number and reply fields of every live (not deleted) message, in index order.
std::vector<JamReplyFields> ReadJamReplyFields(const std::string& basePath);

// The ModCounter of the base header.
uint32_t ReadJamModCounter(const std::string& basePath);

// Whole file contents (for byte-exact comparisons); throws when unreadable.
std::string ReadJamFileBytes(const std::string& path);

}  // namespace qm::testing
