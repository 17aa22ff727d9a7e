// reply_ids.cpp -- reading the reply identifiers out of a JAM header's
// subfields, and the keys of MSGID/REPLY and RFC identifiers.
// Every subfield is bounds-checked against the area actually read; the walk
// takes a bounded number of steps (each subfield is at least 8 bytes).
#include "linking/reply_ids.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "linking/crc32.h"
#include "support/endian.h"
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

// The identifiers a subfield can give, handed to a taker as views into it.
enum class Taken { kMsgId, kReplyId, kSubject, kRfcMessageId, kRfcReferences, kRfcInReplyTo };

// What TakeSubfield takes from one subfield, given to `take` as a view.
template <class Take>
void TakeView(uint16_t loId, std::string_view data, uint32_t& wants,
              std::span<const std::string> gates, Take&& take) {
  switch (loId) {
    case kJamSubMsgId: {
      if ((wants & kWantMsgId) == 0) break;
      const std::string_view text = TextOf(data);
      take(Taken::kMsgId, text);
      wants &= ~kWantMsgId;
      if ((wants & kWantRfcMessageId) != 0 && !PassesGateTest(text, gates)) {
        wants &= ~kRfcWants;
      }
      break;
    }
    case kJamSubReplyId:
      if ((wants & kWantReplyId) == 0) break;
      take(Taken::kReplyId, TextOf(data));
      wants &= ~kWantReplyId;
      break;
    case kJamSubSubject:
      if ((wants & kWantSubject) == 0) break;
      take(Taken::kSubject, TextOf(data));
      wants &= ~kWantSubject;
      break;
    case kJamSubFtsKludge: {
      if ((wants & kRfcWants) == 0 || !data.starts_with(kRfcPrefix)) break;
      const std::string_view text = TextOf(data);
      const std::string_view name = FirstWord(text, ":", nullptr);
      if (name == kRfcMessageIdName && (wants & kWantRfcMessageId) != 0) {
        take(Taken::kRfcMessageId, RestAfterFirstWord(text, "<"));
        wants &= ~kWantRfcMessageId;
      } else if (name == kRfcReferencesName && (wants & kWantRfcReferences) != 0) {
        // Judged by the tail of the whole kludge, which may be longer than
        // an identifier text.
        const size_t tail = std::min(kReferencesTail, data.size());
        take(Taken::kRfcReferences, LastReferenceView(data.substr(data.size() - tail)));
        wants &= ~(kWantRfcReferences | kWantRfcInReplyTo);
      } else if (name == kRfcInReplyToName && (wants & kWantRfcInReplyTo) != 0) {
        take(Taken::kRfcInReplyTo, RestAfterFirstWord(text, "<"));
        wants &= ~kWantRfcInReplyTo;
      }
      break;
    }
    default:
      break;
  }
}

void Store(ReplyIdentifiers& into, Taken what, std::string_view text) {
  switch (what) {
    case Taken::kMsgId: into.msgId.assign(text); break;
    case Taken::kReplyId: into.replyId.assign(text); break;
    case Taken::kSubject: into.subject.assign(text); break;
    case Taken::kRfcMessageId: into.rfcMessageId.assign(text); break;
    case Taken::kRfcReferences: into.rfcReferences.assign(text); break;
    case Taken::kRfcInReplyTo: into.rfcInReplyTo.assign(text); break;
  }
}

}  // namespace

void TakeSubfield(uint16_t loId, std::string_view data, ReplyIdentifiers& into,
                  uint32_t& wants, std::span<const std::string> gates) {
  TakeView(loId, data, wants, gates,
           [&into](Taken what, std::string_view text) { Store(into, what, text); });
}

namespace {

enum class WalkEnd { kAllTaken, kAreaEnd, kDamaged };

template <class Take>
WalkEnd WalkSubfields(std::span<const uint8_t> area, uint32_t wants,
                      std::span<const std::string> gates, Take&& take) {
  const char* const bytes = reinterpret_cast<const char*>(area.data());
  size_t pos = 0;
  while (wants != 0) {
    if (pos >= area.size()) return WalkEnd::kAreaEnd;
    if (area.size() - pos < kJamSubfieldHeaderSize) return WalkEnd::kDamaged;
    // The two fields the walk needs, read in place.
    const uint16_t loId = GetU16LE(area.data() + pos + kJamSubfieldLoIdOffset);
    const int32_t datLen = GetI32LE(area.data() + pos + kJamSubfieldDatLenOffset);
    pos += kJamSubfieldHeaderSize;
    if (datLen < 0 || static_cast<size_t>(datLen) > area.size() - pos) return WalkEnd::kDamaged;
    const std::string_view data(bytes + pos, static_cast<size_t>(datLen));
    pos += data.size();

    TakeView(loId, data, wants, gates, take);
  }
  return WalkEnd::kAllTaken;
}

WalkEnd WalkSubfields(std::span<const uint8_t> area, ReplyIdentifiers& into, uint32_t wants,
                      std::span<const std::string> gates) {
  return WalkSubfields(area, wants, gates,
                       [&into](Taken what, std::string_view text) { Store(into, what, text); });
}

// Whether a walk over `available` of the `declared` bytes of an area counts
// as read: an area cut short by the end of the file is damaged unless
// everything wanted was found before the cut.
bool WalkAccepted(WalkEnd end, size_t available, size_t declared) {
  if (end == WalkEnd::kDamaged) return false;
  return end == WalkEnd::kAllTaken || available == declared;
}

// What the address rules look for in a first word, one bit a kind of
// character; blanks (IsDelimiter's blank, tab and NUL) end the word.
constexpr uint8_t kColonChar = 1;
constexpr uint8_t kSlashChar = 2;
constexpr uint8_t kPointChar = 4;
constexpr uint8_t kAtChar = 8;
constexpr uint8_t kBlankChar = 16;
constexpr std::array<uint8_t, 256> kAddressCharKinds = [] {
  std::array<uint8_t, 256> kinds{};
  kinds[':'] = kColonChar;
  kinds['/'] = kSlashChar;
  kinds['.'] = kPointChar;
  kinds['@'] = kAtChar;
  kinds[' '] = kinds['\t'] = kinds[0] = kBlankChar;
  return kinds;
}();

bool IsBlank(char c) { return IsDelimiter(c, {}); }

// Where the address rules act in a text: its first word, if a FidoNet
// address, and what follows it.
struct AddressWord {
  bool address = false;  // the first word has a colon and a slash
  bool point = false;    // a point before any "@"
  size_t start = 0;      // where the first word starts
  size_t addressEnd = 0; // the end of the address: the first "@" or the word's end
  size_t restStart = 0;  // the first byte after the blanks behind the word
};

AddressWord ScanAddressWord(const char* text, size_t size) {
  // One pass over the first word finds what the rules ask: whether it is a
  // FidoNet address, where its domain starts and whether it has a point.
  AddressWord word;
  size_t start = 0;
  while (start < size && IsBlank(text[start])) ++start;
  size_t end = start;
  uint8_t seen = 0;
  size_t at = size;
  for (; end < size; ++end) {
    const uint8_t kind = kAddressCharKinds[static_cast<uint8_t>(text[end])];
    if (kind == 0) continue;
    if (kind == kBlankChar) break;
    if (kind == kAtChar && at == size) at = end;
    if (kind != kPointChar || at == size) seen |= kind;
  }
  word.address = (seen & (kColonChar | kSlashChar)) == (kColonChar | kSlashChar);
  word.point = (seen & kPointChar) != 0;
  word.start = start;
  word.addressEnd = std::min(at, end);
  size_t restStart = end;
  while (restStart < size && IsBlank(text[restStart])) ++restStart;
  word.restStart = restStart;
  return word;
}

// MSGID address rules: the domain goes, a point-less address gains ".0", and
// the first word is joined to the rest by exactly one blank. Works on the
// `size` bytes at `text`, which has room for size + 3 bytes (the most the
// rules add); returns the new size, at most kIdentifierMaxLength.
size_t NormaliseMsgIdAddress(char* text, size_t size) {
  const AddressWord word = ScanAddressWord(text, size);
  if (!word.address) return size;
  const size_t start = word.start;
  const size_t restStart = word.restStart;

  // Built in place: the address moves to the front, the rest moves behind
  // the address, its ".0" and one blank (at most 3 bytes to the right).
  const size_t addressSize = word.addressEnd - start;
  if (start > 0) std::memmove(text, text + start, addressSize);
  const size_t added = word.point ? 0 : 2;
  const size_t restAt = addressSize + added + 1;
  const size_t restSize = size - restStart;
  if (restAt != restStart) std::memmove(text + restAt, text + restStart, restSize);
  if (added != 0) std::memcpy(text + addressSize, ".0", 2);
  text[addressSize + added] = ' ';
  return std::min(restAt + restSize, kIdentifierMaxLength);
}

// The serial mask: the bits of softMask name the last eight bytes that
// become "?" (texts of more than eight bytes, when the option is on).
void MaskSerial(char* text, size_t size, uint32_t options, uint32_t softMask) {
  if ((options & kMaskMsgIdSerial) != 0 && size > kSerialMaskMinLength) {
    for (uint32_t k = 0; k < kSerialMaskBits; ++k) {
      if ((softMask >> k) & 1u) text[size - 1 - k] = '?';
    }
  }
}

// The normalised form of a MSGID or REPLY text (serial mask, address rules,
// upper case), made in place in the `size` bytes at `text`, which has room
// for size + 3 bytes; returns its size.
size_t NormaliseMsgId(char* text, size_t size, uint32_t options, uint32_t softMask) {
  MaskSerial(text, size, options, softMask);
  if ((options & kNormaliseMsgIdAddress) != 0 && size > kAddressRuleMinLength) {
    size = NormaliseMsgIdAddress(text, size);
  }
  for (size_t i = 0; i < size; ++i) text[i] = UpperChar(text[i]);
  return size;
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

bool ReadReplyIdentifiers(BufferedFile& headerFile, int32_t subfieldLength, bool deleted,
                          ReplyIdentifiers& into, uint32_t wants,
                          std::span<const std::string> gates) {
  const int32_t length = subfieldLength;
  if (length < 0 || length > kMaxSubfieldLen) return false;
  std::vector<uint8_t>& buffer = into.subfieldBuffer;
  if (static_cast<size_t>(length) > buffer.size()) {
    buffer = std::vector<uint8_t>(static_cast<size_t>(length));
  }
  if (deleted) return true;
  if (length == 0) return true;

  // Usually the area lies in the file's window and is walked there;
  // otherwise it is read into the identifiers' buffer.
  std::span<const uint8_t> area = headerFile.ReadView(length);
  if (area.empty()) {
    const int64_t got = headerFile.Read(buffer.data(), length);
    area = std::span<const uint8_t>(buffer.data(),
                                    static_cast<size_t>(std::clamp<int64_t>(got, 0, length)));
  }
  return WalkAccepted(WalkSubfields(area, into, wants, gates), area.size(),
                      static_cast<size_t>(length));
}

bool FindIdentifierViews(std::span<const uint8_t> area, size_t declaredLength, uint32_t wants,
                         std::span<const std::string> gates, IdentifierViews& out) {
  out = IdentifierViews{};
  const WalkEnd end = WalkSubfields(area, wants, gates, [&out](Taken what, std::string_view text) {
    if (what == Taken::kMsgId) out.msgId = text;
    if (what == Taken::kRfcMessageId) out.rfcMessageId = text;
  });
  return WalkAccepted(end, area.size(), declaredLength);
}

bool PassesGateTest(std::string_view msgId, std::span<const std::string> gates) {
  if (gates.empty()) return true;
  const std::string_view origin = CutBeforeAt(FirstWord(msgId, {}, nullptr));
  if (!IsFidoAddress(origin)) return true;
  return std::find(gates.begin(), gates.end(), origin) != gates.end();
}

uint32_t MsgIdKey(std::string& text, uint32_t options, uint32_t softMask) {
  if (text.empty()) return kNoKey;
  const size_t size = text.size();
  text.resize(size + 3);
  text.resize(NormaliseMsgId(text.data(), size, options, softMask));
  const uint32_t key = Crc32Of(text);
  if (text.size() > kKeyTextLength) text.resize(kKeyTextLength);
  return key;
}

uint32_t MsgIdKeyOf(std::string_view identifier, uint32_t options, uint32_t softMask,
                    KeyText& text) {
  if (identifier.empty()) return kNoKey;
  char normal[kIdentifierMaxLength + 3];
  const size_t size = std::min(identifier.size(), kIdentifierMaxLength);
  std::memcpy(normal, identifier.data(), size);
  const std::string_view result(normal, NormaliseMsgId(normal, size, options, softMask));
  text.Assign(result);
  return Crc32Of(result);
}

namespace {

// A hint: the position of the first blank in the comparison text (kNoBlank:
// none) above, the FNV-1a hash of the bytes behind it in the low half.
constexpr uint64_t kNoBlank = 0xFFFF;

// Only the blank itself folds to a blank, so the first blank of a text is
// that of its upper-case form.
static_assert([] {
  for (int c = 0; c < 256; ++c) {
    if ((kUpperTable[c] == ' ') != (c == ' ')) return false;
  }
  return true;
}());

uint64_t Hint(size_t blank, const char* bytes, size_t count) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < count; ++i) {
    hash = (hash ^ UpperChar(static_cast<uint8_t>(bytes[i]))) * 16777619u;
  }
  return (static_cast<uint64_t>(blank) << 32) | hash;
}

// The hint of the upper-case form of the `size` bytes at `text`, a text
// already cut to its comparison text.
uint64_t HintAfterFirstBlank(const char* text, size_t size) {
  const void* found = std::memchr(text, ' ', size);
  if (found == nullptr) return kNoBlank << 32;
  const size_t blank = static_cast<size_t>(static_cast<const char*>(found) - text);
  return Hint(blank, text + blank + 1, size - blank - 1);
}

}  // namespace

uint64_t KeyHintOf(std::string_view normalised) {
  return HintAfterFirstBlank(normalised.data(), std::min(normalised.size(), kKeyTextLength));
}

uint64_t MsgIdKeyHint(std::string_view identifier, uint32_t options, uint32_t softMask) {
  const size_t size = std::min(identifier.size(), kIdentifierMaxLength);
  // Read in place unless the serial mask changes bytes.
  char masked[kIdentifierMaxLength];
  const char* text = identifier.data();
  if ((options & kMaskMsgIdSerial) != 0 && (softMask & 0xFF) != 0 &&
      size > kSerialMaskMinLength) {
    std::memcpy(masked, text, size);
    MaskSerial(masked, size, options, softMask);
    text = masked;
  }
  if ((options & kNormaliseMsgIdAddress) != 0 && size > kAddressRuleMinLength) {
    const AddressWord word = ScanAddressWord(text, size);
    if (word.address) {
      // The normalised text is the address (which holds no blank), its
      // ".0", one blank and the rest.
      const size_t restAt = word.addressEnd - word.start + (word.point ? 0 : 2) + 1;
      if (restAt > kKeyTextLength) return kNoBlank << 32;
      const size_t count = std::min(size - word.restStart, kKeyTextLength - restAt);
      return Hint(restAt - 1, text + word.restStart, count);
    }
  }
  return HintAfterFirstBlank(text, std::min(size, kKeyTextLength));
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
