// msg_base_writer.cpp -- builds FTS-0001 stored messages byte by byte and
// reads their reply fields back.
#include "testing/msg_base_writer.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "formats/msg/msg_format.h"
#include "support/endian.h"

namespace qm::testing {

namespace {

// Copies text into a fixed field; the rest of the field stays NUL.
void PutField(std::string& bytes, size_t offset, size_t size, const std::string& text) {
  // Text longer than the field is cut to its size and then has no closing NUL, so it cannot run
  // into the next field. The string must already reach past offset + size, since nothing is
  // appended here.
  std::copy_n(text.begin(), std::min(size, text.size()),
              bytes.begin() + static_cast<ptrdiff_t>(offset));
}

void PutKludge(std::string& bytes, const char* keyword, const std::string& value) {
  if (value.empty()) return;
  bytes += kMsgKludgeMark;
  bytes += keyword;
  bytes += ": ";
  bytes += value;
  bytes += kMsgLineEnd;
}

std::string WithSlash(const std::string& directory) {
  // An empty name stays empty, because a slash alone would name the root directory.
  if (directory.empty() || directory.back() == '/') return directory;
  return directory + "/";
}

}  // namespace

std::string MsgFileName(const MsgSpec& desc) {
  if (!desc.fileName.empty()) return desc.fileName;
  return std::to_string(desc.number) + kMsgFileExtension;
}

std::string EncodeMsgFile(const MsgSpec& desc) {
  // The zero fill must come first: it pads the text fields, leaves unset header bytes at zero, and
  // makes the kludges appended later start right at kMsgHeaderSize.
  std::string bytes(kMsgHeaderSize, '\0');
  PutField(bytes, kMsgFromOffset, kMsgFromSize, desc.from);
  PutField(bytes, kMsgToOffset, kMsgToSize, desc.to);
  PutField(bytes, kMsgSubjectOffset, kMsgSubjectSize, desc.subject);
  PutField(bytes, kMsgDateTimeOffset, kMsgDateTimeSize, desc.dateTime);
  // This pointer holds only while the string does not grow, so the three fields are stored before
  // PutKludge appends and may move the buffer.
  auto* header = reinterpret_cast<uint8_t*>(bytes.data());
  PutU16LE(header + kMsgReplyToOffset, desc.replyTo);
  PutU16LE(header + kMsgAttributeOffset, desc.attributes);
  PutU16LE(header + kMsgNextReplyOffset, desc.nextReply);

  PutKludge(bytes, "MSGID", desc.msgId);
  PutKludge(bytes, "REPLY", desc.reply);
  PutKludge(bytes, "RFC-Message-ID", desc.rfcMessageId);
  PutKludge(bytes, "RFC-References", desc.rfcReferences);
  PutKludge(bytes, "RFC-In-Reply-To", desc.rfcInReplyTo);
  // Unlike PutKludge, this loop does not skip empty strings: one still gives a mark and a line
  // end.
  for (const std::string& line : desc.kludges) {
    bytes += kMsgKludgeMark;
    bytes += line;
    bytes += kMsgLineEnd;
  }
  bytes += desc.body;
  bytes += '\0';

  // Cutting comes last, so the size counts the closing NUL. It only shortens: 0 gives an empty
  // file, while a value at or above the full size changes nothing.
  if (desc.cutTo >= 0 && static_cast<size_t>(desc.cutTo) < bytes.size())
    bytes.resize(static_cast<size_t>(desc.cutTo));
  return bytes;
}

void WriteMsgFile(const std::string& path, const MsgSpec& desc) {
  const std::string bytes = EncodeMsgFile(desc);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer first, so the check below catches a failed open, write or flush
  // alike.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteMsgBase(const std::string& directory, const std::vector<MsgSpec>& messages) {
  std::filesystem::create_directories(directory);
  const std::string prefix = WithSlash(directory);
  for (const MsgSpec& desc : messages) WriteMsgFile(prefix + MsgFileName(desc), desc);
}

std::optional<MsgReplyFields> ReadMsgReplyFields(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  uint8_t header[kMsgHeaderSize];
  in.read(reinterpret_cast<char*>(header), static_cast<std::streamsize>(kMsgHeaderSize));
  // A file that ends inside the header gives a smaller count, and its partly filled buffer is not
  // used.
  if (in.gcount() != static_cast<std::streamsize>(kMsgHeaderSize)) return std::nullopt;
  return MsgReplyFields{GetU16LE(header + kMsgReplyToOffset),
                        GetU16LE(header + kMsgNextReplyOffset)};
}

std::map<int32_t, MsgReplyFields> ReadMsgBaseReplies(const std::string& directory) {
  std::map<int32_t, MsgReplyFields> replies;
  // With the error code, a directory that cannot be opened gives an empty map instead of an
  // exception.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    const std::string stem = name.substr(0, name.find('.'));
    int32_t number = 0;
    const auto [end, status] = std::from_chars(stem.data(), stem.data() + stem.size(), number);
    // The number must take up the whole stem: "12.msg" gives 12, while "12a.msg", "readme.msg" and
    // a value too large for int32_t are skipped.
    if (stem.empty() || status != std::errc() || end != stem.data() + stem.size()) continue;
    if (auto fields = ReadMsgReplyFields(entry.path().string())) replies[number] = *fields;
  }
  return replies;
}

void WriteUnlinkedMsgThread(const std::string& directory) {
  std::vector<MsgSpec> messages(2);
  messages[0].number = 1;
  messages[0].msgId = "2:5020/1 00000001";
  messages[0].subject = "Question";
  messages[1].number = 2;
  messages[1].msgId = "2:5020/2 00000002";
  // The link exists only in this text, equal to the first message's MSGID; both header reply
  // fields keep their default 0.
  messages[1].reply = "2:5020/1 00000001";
  messages[1].subject = "Re: Question";
  WriteMsgBase(directory, messages);
}

}  // namespace qm::testing
