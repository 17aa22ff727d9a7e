// control_info.cpp -- reply identifiers out of the control information of a
// Squish message: 0x01-led kludge lines taken with the JAM subfield rules.
// Every step moves forward inside the given bytes, so the walk is bounded.
#include <cstring>
#include <string_view>

#include "linking/subfields.h"
#include "linking/reply_ids.h"
#include "support/text.h"

namespace qm {

namespace {

constexpr std::string_view kRfcPrefix = "RFC-";

bool IsKeywordEnd(char c) { return c == ':' || c == ' ' || c == '\t'; }

// The JAM subfield kind a kludge line stands for, and its data.
uint16_t KludgeKind(std::string_view line, std::string_view& data) {
  if (line.starts_with(kRfcPrefix)) {
    data = line;
    return kJamSubFtsKludge;
  }
  size_t end = 0;
  while (end < line.size() && !IsKeywordEnd(line[end])) ++end;
  const std::string_view keyword = line.substr(0, end);
  size_t value = end;
  if (value < line.size() && line[value] == ':') ++value;
  while (value < line.size() && (line[value] == ' ' || line[value] == '\t')) ++value;
  data = line.substr(value);
  if (EqualsIgnoreCase(keyword, "MSGID")) return kJamSubMsgId;
  if (EqualsIgnoreCase(keyword, "REPLY")) return kJamSubReplyId;
  return 0xFFFF;
}

}  // namespace

void ParseControlInfo(std::span<const uint8_t> controlInfo, ReplyIdentifiers& into,
                      uint32_t wants, std::span<const std::string> gates) {
  // A message without control information may come with no buffer at all.
  if (controlInfo.empty()) return;
  const char* const bytes = reinterpret_cast<const char*>(controlInfo.data());
  const void* nul = std::memchr(bytes, 0, controlInfo.size());
  const std::string_view all(bytes, nul != nullptr
                                        ? static_cast<size_t>(static_cast<const char*>(nul) - bytes)
                                        : controlInfo.size());
  size_t pos = 0;
  while (wants != 0 && pos < all.size()) {
    const size_t mark = all.find(static_cast<char>(0x01), pos);
    if (mark == std::string_view::npos) break;
    const size_t start = mark + 1;
    size_t end = all.find(static_cast<char>(0x01), start);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    std::string_view data;
    const uint16_t kind = KludgeKind(line, data);
    TakeSubfield(kind, data, into, wants, gates);
    pos = end;
  }
}

}  // namespace qm
