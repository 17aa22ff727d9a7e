// msg_base_writer.h -- writes *.MSG directories (one FTS-0001 stored message
// per file) from a compact description, and reads their reply fields back.
// Used by tests, tools, benchmarks and the demo; never by the program itself.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qm::testing {

// One message file. Kludges are written in the order MSGID, REPLY,
// RFC-Message-ID, RFC-References, RFC-In-Reply-To (each only when its value is
// not empty), then `kludges`, then `body`; lines end with CR and the text with
// a NUL.
struct MsgSpec {
  int32_t number = 0;             // the file is "<number>.msg" ...
  std::string fileName;           // ... unless a name is given here ("7.MSG", "readme.msg")
  std::string subject;            // up to 72 bytes are stored; NUL-terminated when shorter
  std::string from = "Sysop";
  std::string to = "All";
  std::string dateTime = "01 Jan 24  12:00:00";
  std::string msgId;              // value of the MSGID kludge
  std::string reply;              // value of the REPLY kludge
  std::string rfcMessageId;       // value of RFC-Message-ID, e.g. "<id@host>"
  std::string rfcReferences;      // value of RFC-References
  std::string rfcInReplyTo;       // value of RFC-In-Reply-To
  std::vector<std::string> kludges;  // further kludge lines without the 0x01 mark
  std::string body = "Hello\r";   // written as given, after the kludges
  uint16_t replyTo = 0;           // header reply fields as stored before linking
  uint16_t nextReply = 0;
  uint16_t attributes = 0;
  int32_t cutTo = -1;             // >= 0: the file is cut to this many bytes
};

struct MsgReplyFields {
  uint16_t replyTo = 0;
  uint16_t nextReply = 0;
  bool operator==(const MsgReplyFields&) const = default;
};

// "<number>.msg", or desc.fileName when it is set.
std::string MsgFileName(const MsgSpec& desc);

// The bytes of the message file.
std::string EncodeMsgFile(const MsgSpec& desc);

// Writes one file (replacing an existing one). Throws std::runtime_error on
// failure.
void WriteMsgFile(const std::string& path, const MsgSpec& desc);

// Creates the directory (and its parents) and writes every message into it.
// The directory may be given with or without a trailing "/".
void WriteMsgBase(const std::string& directory, const std::vector<MsgSpec>& messages);

// A root in 1.msg ("2:5020/1 00000001", "Question") and one reply to it in
// 2.msg ("2:5020/2 00000002", "Re: Question"), stored unlinked.
void WriteUnlinkedMsgThread(const std::string& directory);

// The reply fields of a message file; none when the file is missing or shorter
// than a header.
std::optional<MsgReplyFields> ReadMsgReplyFields(const std::string& path);

// The reply fields of every file in the directory whose name before the first
// "." is a decimal number, by that number.
std::map<int32_t, MsgReplyFields> ReadMsgBaseReplies(const std::string& directory);

}  // namespace qm::testing
