// subject.cpp -- subject normalisation and RFC 2047 encoded-word decoding.
// Every scan moves forward by at least one byte per step and never reads
// outside the text, so crafted subjects cost time linear in their length.
#include "linking/subject.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "linking/charset_tables.h"
#include "support/text.h"

namespace qm {

namespace {

constexpr size_t kEncodedWordMinLength = 8;  // "=?" charset "?" X "?" data "?="
constexpr size_t kBase64Group = 4;

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Upper(char c) { return static_cast<char>(UpperChar(static_cast<uint8_t>(c))); }

void CutTo(std::string& text, size_t maxLength) {
  if (text.size() > maxLength) text.resize(maxLength);
}

void TrimLeadingBlanks(std::string& text) {
  size_t n = 0;
  while (n < text.size() && IsBlankOrTab(text[n])) ++n;
  text.erase(0, n);
}

// Trailing NULs, tabs and blanks.
void TrimTrailing(std::string& text) {
  size_t n = text.size();
  while (n > 0 && (IsBlankOrTab(text[n - 1]) || text[n - 1] == '\0')) --n;
  text.resize(n);
}

// Length of the reply prefixes ("Re:", "Re^2:", "RE**3:" and blanks after
// them) at the start of the text.
size_t ReplyPrefixLength(std::string_view text) {
  size_t p = 0;
  while (text.size() - p > 2) {
    if (Upper(text[p]) != 'R' || Upper(text[p + 1]) != 'E') break;
    const char third = text[p + 2];
    size_t next = 0;
    if (third == ':') {
      next = p + 3;
    } else if (third == '^' && p + 3 < text.size() && IsDigit(text[p + 3])) {
      next = p + 3;
      while (next < text.size() && (IsDigit(text[next]) || text[next] == ':')) ++next;
    } else if (third == '*' && p + 4 < text.size() && text[p + 3] == '*' &&
               IsDigit(text[p + 4])) {
      next = p + 4;
      while (next < text.size() && (IsDigit(text[next]) || text[next] == ':')) ++next;
    } else {
      break;
    }
    while (next < text.size() && text[next] == ' ') ++next;
    p = next;
  }
  return p;
}

// Character translation, control characters dropped, runs of blanks
// collapsed; the result starts with one blank.
void TranslateCharacters(std::string& text, std::string_view fromList, std::string_view toList,
                         std::string& scratch) {
  scratch.assign(1, ' ');
  for (char c : text) {
    const size_t at = fromList.find(c);
    if (at != std::string_view::npos && at < toList.size()) c = toList[at];
    if (static_cast<uint8_t>(c) < 0x20) continue;
    if (c == ' ' && scratch.back() == ' ') continue;
    scratch.push_back(c);
  }
  text.assign(scratch);
}

// The 128-byte table for the high half of a charset; the list's last table
// when the name is not listed, the identity when no tables are loaded.
const uint8_t* CharsetTable(std::string_view charset, const TranslationTables& tables) {
  static const std::array<uint8_t, kTranslationTableSize> kIdentity = [] {
    std::array<uint8_t, kTranslationTableSize> table{};
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(0x80 + i);
    return table;
  }();
  const size_t count = std::min(tables.Names.size(), tables.Tables.size());
  auto usable = [&](size_t i) { return tables.Tables[i].size() >= kTranslationTableSize; };
  for (size_t i = 0; i < count; ++i) {
    const std::string& name = tables.Names[i];
    if (name.size() != charset.size()) continue;
    bool same = true;
    for (size_t k = 0; k < name.size() && same; ++k) same = Upper(charset[k]) == name[k];
    if (same && usable(i)) return reinterpret_cast<const uint8_t*>(tables.Tables[i].data());
  }
  if (count > 0 && usable(count - 1)) {
    return reinterpret_cast<const uint8_t*>(tables.Tables[count - 1].data());
  }
  return kIdentity.data();
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (IsDigit(c)) return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;  // "=" and anything outside the alphabet carry zero bits
}

void DecodeBase64(std::string_view data, std::string& out) {
  const size_t start = out.size();
  if (data.size() < kBase64Group) return;
  for (size_t i = 0; i < data.size(); i += kBase64Group) {
    const size_t n = std::min(kBase64Group, data.size() - i);
    uint32_t bits = 0;
    for (size_t k = 0; k < kBase64Group; ++k) {
      bits = (bits << 6) | static_cast<uint32_t>(k < n ? Base64Value(data[i + k]) : 0);
    }
    // A group of n characters carries n * 6 bits: n - 1 whole bytes.
    const size_t bytes = n == kBase64Group ? 3 : n - 1;
    for (size_t b = 0; b < bytes; ++b) out.push_back(static_cast<char>(bits >> (16 - 8 * b)));
  }
  size_t padding = 0;
  if (data.ends_with("==")) {
    padding = 2;
  } else if (data.ends_with("=")) {
    padding = 1;
  }
  out.resize(out.size() - std::min(padding, out.size() - start));
}

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void DecodeQuoted(std::string_view data, std::string& out) {
  if (data.ends_with("=")) data.remove_suffix(1);
  for (size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    if (c != '=') {
      out.push_back(c);
      continue;
    }
    if (data.size() - i < 3) return;  // fewer than two characters behind it
    const int high = HexValue(data[i + 1]);
    const int low = HexValue(data[i + 2]);
    // Only upper-case hexadecimal escapes are decoded; any other "=" is an
    // ordinary character, and the scan goes on right behind it.
    if (high < 0 || low < 0) {
      out.push_back(c);
      continue;
    }
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
}

// Decodes one word "=?charset?X?data?=" and appends the result to out.
void DecodeWord(std::string_view word, std::string& out, const TranslationTables& charsets) {
  const size_t charsetEnd = word.find('?', 2);
  if (charsetEnd == std::string_view::npos) return;
  const std::string_view charset = word.substr(2, charsetEnd - 2);
  const size_t dataStart = charsetEnd + 3;
  if (dataStart > word.size() || word[charsetEnd + 2] != '?') return;
  const char encoding = word[charsetEnd + 1];

  std::string_view rest = word;
  if (rest.ends_with("=")) rest.remove_suffix(1);
  if (rest.ends_with("?")) rest.remove_suffix(1);
  if (rest.size() <= dataStart) return;
  const std::string_view data = rest.substr(dataStart);

  const size_t start = out.size();
  if (encoding == 'B' || encoding == 'b') {
    DecodeBase64(data, out);
  } else if (encoding == 'Q' || encoding == 'q') {
    DecodeQuoted(data, out);
  } else {
    return;
  }
  const uint8_t* table = nullptr;
  for (size_t i = start; i < out.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(out[i]);
    if (b < 0x80) continue;
    if (table == nullptr) table = CharsetTable(charset, charsets);
    out[i] = static_cast<char>(table[b - 0x80]);
  }
}

void DecodeEncodedWordsInto(std::string_view text, std::string& out,
                            const TranslationTables& charsets) {
  out.clear();
  // The word opened at i ends at the first "=" at or after i + 2 that
  // directly follows a "?" (the opening "?" counts). Terminators are found
  // in increasing order, so the last one found is reused while it still lies
  // ahead: the whole scan stays linear even for a text full of "=?".
  size_t terminator = 0;
  bool terminatorKnown = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '=' && text.size() - i >= kEncodedWordMinLength && text[i + 1] == '?') {
      if (!terminatorKnown || (terminator != std::string_view::npos && terminator < i + 2)) {
        terminator = std::string_view::npos;
        for (size_t k = i + 2; k < text.size(); ++k) {
          if (text[k] == '=' && text[k - 1] == '?') {
            terminator = k;
            break;
          }
        }
        terminatorKnown = true;
      }
      const size_t end = terminator;
      if (end != std::string_view::npos && end - i + 1 >= kEncodedWordMinLength) {
        DecodeWord(text.substr(i, end - i + 1), out, charsets);
        i = end + 1;
        continue;
      }
    }
    out.push_back(c);
    ++i;
  }
}

}  // namespace

SubjectTranslation SplitCharPairs(std::string_view charPairs) {
  SubjectTranslation result;
  for (size_t i = 0; i < charPairs.size(); i += 2) {
    result.fromList.push_back(charPairs[i]);
    result.toList.push_back(i + 1 < charPairs.size() ? charPairs[i + 1] : ' ');
  }
  return result;
}

std::string DecodeEncodedWords(std::string_view text, const TranslationTables& charsets) {
  std::string out;
  out.reserve(text.size());
  DecodeEncodedWordsInto(text, out, charsets);
  return out;
}

SubjectNormaliser::SubjectNormaliser(std::string_view charPairs, const TranslationTables& charsets)
    : pairs_(SplitCharPairs(charPairs)), charsets_(charsets) {}

void SubjectNormaliser::Normalise(std::string& text, size_t maxLength, uint32_t options,
                                  std::string_view fromList, std::string_view toList) {
  if ((options & kDecodeMimeSubjects) != 0) {
    DecodeEncodedWordsInto(text, scratch_, charsets_);
    text.assign(scratch_);
    CutTo(text, maxLength);
  }
  TrimLeadingBlanks(text);
  text.push_back('\0');  // end marker, dropped again in the last step
  CutTo(text, maxLength);
  if ((options & kStripReplyPrefixes) != 0) text.erase(0, ReplyPrefixLength(text));
  if ((options & kTranslateSubjectChars) != 0) {
    TranslateCharacters(text, fromList, toList, scratch_);
    CutTo(text, maxLength);
  }
  TrimTrailing(text);
  TrimLeadingBlanks(text);
  if ((options & kCaseInsensitiveSubjects) != 0) {
    for (char& c : text) c = Upper(c);
  }
  CutTo(text, maxLength);
  if (text.empty()) text.assign(kEmptySubject);
}

void NormaliseSubject(std::string& text, size_t maxLength, uint32_t options,
                      std::string_view fromList, std::string_view toList,
                      const TranslationTables& charsets) {
  SubjectNormaliser normaliser("", charsets);
  normaliser.Normalise(text, maxLength, options, fromList, toList);
}

}  // namespace qm
