// reply_ids.cpp -- reading the reply identifiers out of a JAM header's
// subfields, and the keys of MSGID/REPLY and RFC identifiers.
// Every subfield is bounds-checked against the area actually read; the walk
// takes a bounded number of steps (each subfield is at least 8 bytes).
#include "linking/reply_ids.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "linking/crc32.h"
#include "support/buffered_file.h"
#include "support/text.h"

namespace qm {

namespace {

constexpr uint32_t kRfcWants = kWantRfcMessageId | kWantRfcReferences | kWantRfcInReplyTo;
constexpr uint32_t kSerialMaskBits = 8;
constexpr size_t kSerialMaskMinLength = 8;   // the mask applies to longer texts only
constexpr size_t kAddressRuleMinLength = 3;  // the address rules apply to longer texts only
constexpr std::string_view kRfcPrefix = "RFC-";
constexpr std::string_view kRfcMessageIdName = "RFC-Message-ID";
constexpr std::string_view kRfcReferencesName = "RFC-References";
constexpr std::string_view kRfcInReplyToName = "RFC-In-Reply-To";

// The first word of `text` and where it ends (delimiters: see IsDelimiter).
std::string_view FirstWord(std::string_view text, std::string_view extra, size_t* wordEnd) {
  size_t start = 0;
  while (start < text.size() && IsDelimiter(text[start], extra)) ++start;
  size_t end = start;
  while (end < text.size() && !IsDelimiter(text[end], extra)) ++end;
  if (wordEnd != nullptr) *wordEnd = end;
  return text.substr(start, end - start);
}

// Everything after the first word and the delimiters right behind it; empty
// when there is no first word.
std::string_view RestAfterFirstWord(std::string_view text, std::string_view extra) {
  size_t end = 0;
  if (FirstWord(text, extra, &end).empty()) return {};
  while (end < text.size() && IsDelimiter(text[end], extra)) ++end;
  return text.substr(end);
}

bool IsFidoAddress(std::string_view word) {
  return word.find(':') != std::string_view::npos && word.find('/') != std::string_view::npos;
}

std::string_view CutBeforeAt(std::string_view word) {
  const size_t at = word.find('@');
  return at == std::string_view::npos ? word : word.substr(0, at);
}

std::string_view TextOf(std::string_view data) {
  return data.substr(0, std::min(data.size(), kIdentifierMaxLength));
}

// The answered message-id inside an RFC-References text, as a view into it.
std::string_view LastReferenceView(std::string_view text) {
  constexpr std::string_view kExtra = "<";
  // Walk words from the end: the last, the one before it, and whether a
  // third exists.
  size_t pos = text.size();
  std::string_view words[2];
  int found = 0;
  bool moreWords = false;
  while (pos > 0) {
    while (pos > 0 && IsDelimiter(text[pos - 1], kExtra)) --pos;
    if (pos == 0) break;
    const size_t end = pos;
    while (pos > 0 && !IsDelimiter(text[pos - 1], kExtra)) --pos;
    if (found == 2) {
      moreWords = true;
      break;
    }
    words[found++] = text.substr(pos, end - pos);
  }
  if (found == 0) return {};
  if (text.back() == '>' || !moreWords) return words[0];
  return words[1];
}

enum class WalkEnd { kAllTaken, kAreaEnd, kDamaged };

WalkEnd WalkSubfields(std::span<const uint8_t> area, ReplyIdentifiers& into, uint32_t wants,
                      std::span<const std::string> gates) {
  const char* const bytes = reinterpret_cast<const char*>(area.data());
  size_t pos = 0;
  while (wants != 0) {
    if (pos >= area.size()) return WalkEnd::kAreaEnd;
    if (area.size() - pos < kJamSubfieldHeaderSize) return WalkEnd::kDamaged;
    JamSubfieldHeader subfield;
    DecodeJamSubfieldHeader(area.data() + pos, subfield);
    pos += kJamSubfieldHeaderSize;
    if (subfield.DatLen < 0 || static_cast<size_t>(subfield.DatLen) > area.size() - pos) {
      return WalkEnd::kDamaged;
    }
    const std::string_view data(bytes + pos, static_cast<size_t>(subfield.DatLen));
    pos += data.size();

    switch (subfield.LoID) {
      case kJamSubMsgId:
        if ((wants & kWantMsgId) == 0) break;
        into.msgId.assign(TextOf(data));
        wants &= ~kWantMsgId;
        if ((wants & kWantRfcMessageId) != 0 && !PassesGateTest(into.msgId, gates)) {
          wants &= ~kRfcWants;
        }
        break;
      case kJamSubReplyId:
        if ((wants & kWantReplyId) == 0) break;
        into.replyId.assign(TextOf(data));
        wants &= ~kWantReplyId;
        break;
      case kJamSubSubject:
        if ((wants & kWantSubject) == 0) break;
        into.subject.assign(TextOf(data));
        wants &= ~kWantSubject;
        break;
      case kJamSubFtsKludge: {
        if ((wants & kRfcWants) == 0 || !data.starts_with(kRfcPrefix)) break;
        const std::string_view text = TextOf(data);
        const std::string_view name = FirstWord(text, ":", nullptr);
        if (name == kRfcMessageIdName && (wants & kWantRfcMessageId) != 0) {
          into.rfcMessageId.assign(RestAfterFirstWord(text, "<"));
          wants &= ~kWantRfcMessageId;
        } else if (name == kRfcReferencesName && (wants & kWantRfcReferences) != 0) {
          // Judged by the tail of the whole kludge, which may be longer than
          // an identifier text.
          const size_t tail = std::min(kReferencesTail, data.size());
          into.rfcReferences.assign(LastReferenceView(data.substr(data.size() - tail)));
          wants &= ~(kWantRfcReferences | kWantRfcInReplyTo);
        } else if (name == kRfcInReplyToName && (wants & kWantRfcInReplyTo) != 0) {
          into.rfcInReplyTo.assign(RestAfterFirstWord(text, "<"));
          wants &= ~kWantRfcInReplyTo;
        }
        break;
      }
      default:
        break;
    }
  }
  return WalkEnd::kAllTaken;
}

// MSGID address rules: the domain goes, a point-less address gains ".0", and
// the first word is joined to the rest by exactly one blank.
void NormaliseMsgIdAddress(std::string& text) {
  // One pass over the first word finds what the rules ask: whether it is a
  // FidoNet address, where its domain starts and whether it has a point.
  const std::string_view whole(text);
  const size_t size = whole.size();
  size_t start = 0;
  while (start < size && IsDelimiter(whole[start], {})) ++start;
  size_t end = start;
  bool colon = false;
  bool slash = false;
  bool point = false;
  size_t at = std::string_view::npos;
  for (; end < size && !IsDelimiter(whole[end], {}); ++end) {
    switch (whole[end]) {
      case ':': colon = true; break;
      case '/': slash = true; break;
      case '@': if (at == std::string_view::npos) at = end; break;
      case '.': if (at == std::string_view::npos) point = true; break;
      default: break;
    }
  }
  if (!colon || !slash) return;
  const size_t addressEnd = at == std::string_view::npos ? end : at;
  const std::string_view address = whole.substr(start, addressEnd - start);
  size_t restStart = end;
  while (restStart < size && IsDelimiter(whole[restStart], {})) ++restStart;
  const std::string_view rest = whole.substr(restStart);

  char result[kIdentifierMaxLength];
  size_t length = 0;
  auto append = [&](std::string_view part) {
    const size_t n = std::min(part.size(), kIdentifierMaxLength - length);
    std::memcpy(result + length, part.data(), n);
    length += n;
  };
  append(address);
  if (!point) append(".0");
  append(" ");
  append(rest);
  text.assign(result, length);
}

}  // namespace

void ReplyIdentifiers::Clear() {
  msgId.clear();
  replyId.clear();
  subject.clear();
  rfcMessageId.clear();
  rfcReferences.clear();
  rfcInReplyTo.clear();
}

bool ParseReplyIdentifiers(std::span<const uint8_t> subfields, ReplyIdentifiers& into,
                           uint32_t wants, std::span<const std::string> gates) {
  return WalkSubfields(subfields, into, wants, gates) != WalkEnd::kDamaged;
}

bool ReadReplyIdentifiers(BufferedFile& headerFile, const JamHeader& header,
                          ReplyIdentifiers& into, uint32_t wants,
                          std::span<const std::string> gates) {
  const int32_t length = header.SubfieldLen;
  if (length < 0 || length > kMaxSubfieldLen) return false;
  std::vector<uint8_t>& buffer = into.subfieldBuffer;
  if (static_cast<size_t>(length) > buffer.size()) {
    buffer = std::vector<uint8_t>(static_cast<size_t>(length));
  }
  if (IsDeleted(header)) return true;
  if (length == 0) return true;

  // Usually the area lies in the file's window and is walked there;
  // otherwise it is read into the identifiers' buffer.
  std::span<const uint8_t> area = headerFile.ReadView(length);
  if (area.empty()) {
    const int64_t got = headerFile.Read(buffer.data(), length);
    area = std::span<const uint8_t>(buffer.data(),
                                    static_cast<size_t>(std::clamp<int64_t>(got, 0, length)));
  }
  const size_t available = area.size();
  const WalkEnd end = WalkSubfields(area, into, wants, gates);
  if (end == WalkEnd::kDamaged) return false;
  // An area cut short by the end of the file is damaged unless everything
  // wanted was found before the cut.
  return end == WalkEnd::kAllTaken || available == static_cast<size_t>(length);
}

bool PassesGateTest(std::string_view msgId, std::span<const std::string> gates) {
  if (gates.empty()) return true;
  const std::string_view origin = CutBeforeAt(FirstWord(msgId, {}, nullptr));
  if (!IsFidoAddress(origin)) return true;
  return std::find(gates.begin(), gates.end(), origin) != gates.end();
}

uint32_t MsgIdKey(std::string& text, uint32_t options, uint32_t softMask) {
  if (text.empty()) return kNoKey;
  if ((options & kMaskMsgIdSerial) != 0 && text.size() > kSerialMaskMinLength) {
    for (uint32_t k = 0; k < kSerialMaskBits; ++k) {
      if ((softMask >> k) & 1u) text[text.size() - 1 - k] = '?';
    }
  }
  if ((options & kNormaliseMsgIdAddress) != 0 && text.size() > kAddressRuleMinLength) {
    NormaliseMsgIdAddress(text);
  }
  for (char& c : text) c = static_cast<char>(UpperChar(static_cast<uint8_t>(c)));
  const uint32_t key = Crc32Of(text);
  if (text.size() > kKeyTextLength) text.resize(kKeyTextLength);
  return key;
}

uint32_t RfcIdKey(std::string& text) {
  if (text.empty()) return kNoKey;
  const uint32_t key = Crc32Of(text);
  if (text.size() > kKeyTextLength) text.resize(kKeyTextLength);
  return key;
}

std::string RfcLastReference(std::string_view text) {
  return std::string(LastReferenceView(text));
}

MessageKey MakeMsgIdKey(std::string& text, uint32_t options, uint32_t softMask) {
  MessageKey result;
  result.key = MsgIdKey(text, options, softMask);
  if (result.Present()) result.text.Assign(text);
  return result;
}

MessageKey MakeRfcIdKey(std::string& text) {
  MessageKey result;
  result.key = RfcIdKey(text);
  if (result.Present()) result.text.Assign(text);
  return result;
}

}  // namespace qm
