// msg_base_writer.cpp -- builds FTS-0001 stored messages byte by byte and
// reads their reply fields back.
#include "testing/msg_base_writer.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "linking/msg_format.h"
#include "support/endian.h"

namespace qm::testing {

namespace {

// Copies text into a fixed field; the rest of the field stays NUL.
void PutField(std::string& bytes, size_t offset, size_t size, const std::string& text) {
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
  if (directory.empty() || directory.back() == '/') return directory;
  return directory + "/";
}

}  // namespace

std::string MsgFileName(const MsgSpec& spec) {
  if (!spec.fileName.empty()) return spec.fileName;
  return std::to_string(spec.number) + kMsgFileExtension;
}

std::string EncodeMsgFile(const MsgSpec& spec) {
  std::string bytes(kMsgHeaderSize, '\0');
  PutField(bytes, kMsgFromOffset, kMsgFromSize, spec.from);
  PutField(bytes, kMsgToOffset, kMsgToSize, spec.to);
  PutField(bytes, kMsgSubjectOffset, kMsgSubjectSize, spec.subject);
  PutField(bytes, kMsgDateTimeOffset, kMsgDateTimeSize, spec.dateTime);
  auto* header = reinterpret_cast<uint8_t*>(bytes.data());
  PutU16LE(header + kMsgReplyToOffset, spec.replyTo);
  PutU16LE(header + kMsgAttributeOffset, spec.attributes);
  PutU16LE(header + kMsgNextReplyOffset, spec.nextReply);

  PutKludge(bytes, "MSGID", spec.msgId);
  PutKludge(bytes, "REPLY", spec.reply);
  PutKludge(bytes, "RFC-Message-ID", spec.rfcMessageId);
  PutKludge(bytes, "RFC-References", spec.rfcReferences);
  PutKludge(bytes, "RFC-In-Reply-To", spec.rfcInReplyTo);
  for (const std::string& line : spec.kludges) {
    bytes += kMsgKludgeMark;
    bytes += line;
    bytes += kMsgLineEnd;
  }
  bytes += spec.body;
  bytes += '\0';

  if (spec.cutTo >= 0 && static_cast<size_t>(spec.cutTo) < bytes.size())
    bytes.resize(static_cast<size_t>(spec.cutTo));
  return bytes;
}

void WriteMsgFile(const std::string& path, const MsgSpec& spec) {
  const std::string bytes = EncodeMsgFile(spec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteMsgBase(const std::string& directory, const std::vector<MsgSpec>& messages) {
  std::filesystem::create_directories(directory);
  const std::string prefix = WithSlash(directory);
  for (const MsgSpec& spec : messages) WriteMsgFile(prefix + MsgFileName(spec), spec);
}

std::optional<MsgReplyFields> ReadMsgReplyFields(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  uint8_t header[kMsgHeaderSize];
  in.read(reinterpret_cast<char*>(header), static_cast<std::streamsize>(kMsgHeaderSize));
  if (in.gcount() != static_cast<std::streamsize>(kMsgHeaderSize)) return std::nullopt;
  return MsgReplyFields{GetU16LE(header + kMsgReplyToOffset),
                        GetU16LE(header + kMsgNextReplyOffset)};
}

std::map<int32_t, MsgReplyFields> ReadMsgBaseReplies(const std::string& directory) {
  std::map<int32_t, MsgReplyFields> replies;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    const std::string stem = name.substr(0, name.find('.'));
    int32_t number = 0;
    const auto [end, status] = std::from_chars(stem.data(), stem.data() + stem.size(), number);
    if (stem.empty() || status != std::errc() || end != stem.data() + stem.size()) continue;
    if (auto fields = ReadMsgReplyFields(entry.path().string())) replies[number] = *fields;
  }
  return replies;
}

}  // namespace qm::testing
