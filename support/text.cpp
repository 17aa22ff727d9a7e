// text.cpp -- string operations: the upper-case table, trimming, formatting,
// the word scanner with quoted groups and the wildcard matcher.
#include "support/text.h"

#include "support/endian.h"

#include <array>
#include <cstring>

namespace qm {
namespace {

// Blank means space or tab here and not NUL, so TrimLeft and ScanNumber stop at a NUL. TrimRight
// tests for NUL itself, and the word scanner uses IsDelimiter, which counts it as a separator.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Word n (1-based) from the left as 0-based start and length; false if none.
bool FindWord(std::string_view s, std::string_view delims, int n, size_t& start, size_t& length) {
  if (n < 1) return false;
  int pos = 1;
  int len = 0;
  for (int i = 0; i < n; ++i) {
    NextWord(s, delims, pos, len);
    if (len == 0) return false;
    // Steps past a word only when another is still wanted, so after the loop pos stands on word n
    // itself. For "a b" and n = 2, pos goes 1, 2, 3 and the 0-based start is 2.
    if (i + 1 < n) pos += len;
  }
  start = static_cast<size_t>(pos - 1);
  length = static_cast<size_t>(len);
  return true;
}

// Word n (1-based) from the right as 0-based start and length; false if none.
bool FindWordFromEnd(std::string_view s, std::string_view delims, int n, size_t& start,
                     size_t& length) {
  if (n < 1) return false;
  int pos = static_cast<int>(s.size());
  int len = 0;
  for (int i = 0; i < n; ++i) {
    PrevWord(s, delims, pos, len);
    if (len == 0) return false;
    if (i + 1 < n) pos -= len;
  }
  // PrevWord leaves pos on the word's last byte, 1-based, which equals the 0-based end just past
  // it. In "a b c" the last word has pos 5 and len 1, so start is 4.
  start = static_cast<size_t>(pos - len);
  length = static_cast<size_t>(len);
  return true;
}

// Walks the items of s (words, and double-quoted groups of words) and calls
// visit(start, length) for each; visit returns false to stop.
template <typename Visit>
void ForEachQuotedItem(std::string_view s, std::string_view delims, Visit visit) {
  int pos = 1;
  int len = 0;
  bool inGroup = false;
  size_t groupStart = 0;
  while (true) {
    NextWord(s, delims, pos, len);
    // An open group is dropped here without a visit, which is why an unclosed quote yields no
    // item.
    if (len == 0) return;
    const size_t start = static_cast<size_t>(pos - 1);
    const size_t size = static_cast<size_t>(len);
    size_t quotes = 0;
    for (size_t i = start; i < start + size; ++i) quotes += s[i] == '"';
    // Parity decides: a word with an odd number of quotes opens or closes a group, while an even
    // number, as in "x" with both its quotes, leaves the state unchanged.
    const bool odd = (quotes % 2) == 1;
    if (inGroup) {
      if (odd) {
        inGroup = false;
        // The item is a slice of s from the opening word to the end of the closing one, so the
        // quotes, the inner delimiters and their exact spacing are kept. Words with even parity
        // inside the group are passed over without a visit.
        if (!visit(groupStart, start + size - groupStart)) return;
      }
    } else if (odd) {
      inGroup = true;
      groupStart = start;
    } else if (!visit(start, size)) {
      return;
    }
    pos += len;
  }
}

}  // namespace

std::string ShortString(std::string_view s, size_t max) {
  return std::string(s.substr(0, max));
}

std::string UpperCase(std::string_view s) {
  std::string out(s);
  // The cast to uint8_t keeps the index within 0..255; where char is signed, a Cyrillic byte would
  // otherwise give a negative index.
  for (char& c : out) c = static_cast<char>(kUpperTable[static_cast<uint8_t>(c)]);
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (kUpperTable[static_cast<uint8_t>(a[i])] != kUpperTable[static_cast<uint8_t>(b[i])]) {
      return false;
    }
  }
  return true;
}

std::string TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return std::string(s.substr(i));
}

// Blanks, tabs and NULs may be mixed in the tail and are all removed in one pass; a NUL followed
// by other text stays.
std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (IsBlank(s[n - 1]) || s[n - 1] == '\0')) --n;
  return std::string(s.substr(0, n));
}

// Zero or a negative count gives an empty string, and anything above kShortStringMax is cut to
// 255, so the caller may get fewer blanks than it asked for.
std::string Spaces(int n) {
  if (n <= 0) return std::string();
  return std::string(static_cast<size_t>(n) < kShortStringMax ? static_cast<size_t>(n)
                                                              : kShortStringMax,
                     ' ');
}

std::string TextIf(bool flag, std::string_view s) { return flag ? std::string(s) : std::string(); }

std::string NumberText(int32_t value, int width) {
  const std::string number = std::to_string(value);
  if (width <= 0) return number;
  // Five zeros are all the padding there is, so a width beyond the padded length yields the whole
  // padded text: 42 at width 9 gives "0000042". A short width cuts leading digits, as 123456 at
  // width 4 gives "3456", and a minus sign is treated as one more character.
  const std::string padded = "00000" + number;
  const size_t keep = static_cast<size_t>(width) < padded.size() ? static_cast<size_t>(width)
                                                                 : padded.size();
  return padded.substr(padded.size() - keep);
}

std::string HexByte(uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string{kDigits[b >> 4], kDigits[b & 15]};
}

std::string HexBytes(const void* data, int n) {
  std::string out;
  if (data == nullptr || n <= 0) return out;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Runs from the highest address down, so the bytes 78 56 34 12 come out as "12345678".
  for (int i = n - 1; i >= 0; --i) out += HexByte(bytes[i]);
  return out;
}

std::string HexWord(uint32_t value) {
  uint8_t bytes[4];
  PutU32LE(bytes, value);
  return HexBytes(bytes, 4);
}

std::string FixedText(const void* field, size_t width) {
  if (field == nullptr) return std::string();
  const char* text = static_cast<const char*>(field);
  // The search is bounded by width, so a field filled to its last byte needs no terminator and is
  // taken whole.
  const void* nul = std::memchr(text, 0, width);
  const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : width;
  return TrimRight(std::string_view(text, length));
}

namespace {

// Reads a number at the start of text: blanks, a sign, "$" hex or decimal
// digits. `consumed` = bytes that belong to the number (0 when no digit).
// `overflow` is set when the digits leave the 32-bit range.
int64_t ScanNumber(std::string_view text, size_t& consumed, bool& overflow) {
  size_t i = 0;
  overflow = false;
  consumed = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  // The sign comes before "$", so "-$10" reads as -16 while "$-10" has no digits and is no number.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  int64_t value = 0;
  size_t digits = 0;
  for (; i < text.size(); ++i, ++digits) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      break;
    }
    value = value * base + digit;
    // Hex reads the 32-bit pattern ($FFFFFFFF is -1); decimal must fit.
    const int64_t limit = base == 16 ? 0xFFFFFFFFLL : (negative ? 2147483648LL : 2147483647LL);
    if (value > limit) {
      overflow = true;
      // Clamping keeps the next value * base + digit well inside 64 bits however many digits
      // follow. The loop goes on, so the remaining digits still count as consumed, and overflow
      // stays set.
      value = limit;
    }
  }
  // A lone sign, a lone "$" or blanks alone leave consumed at 0, which both callers take as "no
  // number".
  if (digits == 0) return 0;
  consumed = i;
  // Reinterprets the 32-bit pattern as signed before the sign is applied: $FFFFFFFF becomes -1 and
  // $1F stays 31.
  if (base == 16) value = static_cast<int32_t>(static_cast<uint32_t>(value));
  return negative ? -value : value;
}

}  // namespace

bool ParseNumber(std::string_view text, int32_t& value) {
  size_t consumed = 0;
  bool overflow = false;
  const int64_t number = ScanNumber(text, consumed, overflow);
  // Requiring consumed to reach the end rejects trailing text, blanks included: "12 " fails
  // although "  12" passes.
  if (consumed == 0 || consumed != text.size() || overflow) return false;
  value = static_cast<int32_t>(number);
  return true;
}

int32_t LeadingNumber(std::string_view text) {
  size_t consumed = 0;
  bool overflow = false;
  const int64_t number = ScanNumber(text, consumed, overflow);
  // Unlike ParseNumber, text after the digits is accepted. A result of 0 may also mean no digits
  // or an overflow, so it can't be used to tell those apart.
  if (consumed == 0 || overflow) return 0;
  return static_cast<int32_t>(number);
}

// To go on, the caller adds len to pos, which puts it just past the word. It must stop once len is
// 0: pos then rests on the last byte, and another call from there could return that byte as a word
// again.
void NextWord(std::string_view s, std::string_view delims, int& pos, int& len) {
  const int size = static_cast<int>(s.size());
  int p = pos < 1 ? 1 : pos;
  while (p <= size && IsDelimiter(s[static_cast<size_t>(p - 1)], delims)) ++p;
  if (p > size) {
    pos = size;
    len = 0;
    return;
  }
  int end = p;
  while (end <= size && !IsDelimiter(s[static_cast<size_t>(end - 1)], delims)) ++end;
  pos = p;
  len = end - p;
}

// The caller steps on with pos -= len. As with NextWord, len = 0 must end the walk, since pos is
// then 1 and a further call could find the first byte again.
void PrevWord(std::string_view s, std::string_view delims, int& pos, int& len) {
  const int size = static_cast<int>(s.size());
  int p = pos > size ? size : pos;
  while (p >= 1 && IsDelimiter(s[static_cast<size_t>(p - 1)], delims)) --p;
  if (p < 1) {
    pos = 1;
    len = 0;
    return;
  }
  int start = p;
  while (start >= 1 && !IsDelimiter(s[static_cast<size_t>(start - 1)], delims)) --start;
  pos = p;
  len = p - start;
}

std::string WordAt(std::string_view s, std::string_view delims, int n) {
  size_t start = 0;
  size_t length = 0;
  if (!FindWord(s, delims, n, start, length)) return std::string();
  return std::string(s.substr(start, length));
}

std::string WordFromEnd(std::string_view s, std::string_view delims, int n) {
  size_t start = 0;
  size_t length = 0;
  if (!FindWordFromEnd(s, delims, n, start, length)) return std::string();
  return std::string(s.substr(start, length));
}

std::string RestAfterWord(std::string_view s, std::string_view delims, int n) {
  size_t rest = 0;
  // With n = 0 nothing is looked up and rest stays 0, so the result is s without its leading
  // delimiters.
  if (n > 0) {
    size_t start = 0;
    size_t length = 0;
    if (!FindWord(s, delims, n, start, length)) return std::string();
    rest = start + length;
  }
  while (rest < s.size() && IsDelimiter(s[rest], delims)) ++rest;
  return std::string(s.substr(rest));
}

std::string TextBeforeWordFromEnd(std::string_view s, std::string_view delims, int n) {
  size_t start = 0;
  size_t length = 0;
  // Only delimiters next to the word are dropped; those at the start of s remain. In "a b  c  "
  // with n = 2 the word is "b" at offset 2, and stepping back over one blank leaves "a".
  if (!FindWordFromEnd(s, delims, n, start, length)) return std::string();
  while (start > 0 && IsDelimiter(s[start - 1], delims)) --start;
  return std::string(s.substr(0, start));
}

int WordCount(std::string_view s, std::string_view delims) {
  int count = 0;
  int pos = 1;
  int len = 0;
  while (true) {
    NextWord(s, delims, pos, len);
    if (len == 0) return count;
    ++count;
    pos += len;
  }
}

int WordPosition(std::string_view word, std::string_view s) {
  int number = 0;
  int pos = 1;
  int len = 0;
  while (true) {
    // The empty set leaves blank, tab and NUL as separators, so a comma is part of a word here.
    NextWord(s, std::string_view(), pos, len);
    if (len == 0) return -1;
    ++number;
    if (s.substr(static_cast<size_t>(pos - 1), static_cast<size_t>(len)) == word) return number;
    pos += len;
  }
}

int32_t WordNumber(std::string_view s, std::string_view delims, int n, int32_t def) {
  size_t start = 0;
  size_t length = 0;
  if (!FindWord(s, delims, n, start, length)) return def;
  int32_t value = def;
  // A missing word and a malformed or overflowing one both give def, so the caller cannot
  // distinguish them.
  return ParseNumber(s.substr(start, length), value) ? value : def;
}

int QuotedWordCount(std::string_view s, std::string_view delims) {
  int count = 0;
  ForEachQuotedItem(s, delims, [&count](size_t, size_t) {
    ++count;
    return true;
  });
  return count;
}

std::string QuotedWord(std::string_view s, std::string_view delims, int n) {
  std::string item;
  // Without this test n = 0 would return the first item, because the check below stops at the
  // first number that is not less than n.
  if (n < 1) return item;
  int number = 0;
  ForEachQuotedItem(s, delims, [&](size_t start, size_t length) {
    if (++number < n) return true;
    item.assign(s.substr(start, length));
    return false;
  });
  return item;
}

std::string Unquote(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '"') {
      // A pair is consumed together and gives one quote, wherever it stands; a single quote is
      // just dropped. So "a""b" with its outer quotes becomes a"b.
      out += s[i];
    } else if (i + 1 < s.size() && s[i + 1] == '"') {
      out += '"';
      ++i;
    }
  }
  return out;
}

// The scan keeps one text position and, for the last "*" met, the byte that
// follows it (the anchor) and where that byte was last found in s. Every
// retry moves the anchor's place forward, so the scan always ends.
bool WildcardMatch(std::string_view s, std::string_view pattern) {
  const size_t textLength = s.size();
  const size_t patternLength = pattern.size();
  size_t t = 0;  // next text byte
  size_t p = 0;  // next pattern byte
  bool starMet = false;
  size_t star = 0;
  bool hasAnchor = false;
  char anchor = 0;
  size_t anchorPlace = 0;

  // Places t at the anchor's next occurrence at or after `from`, or past the
  // end when there is none (or no anchor).
  auto findAnchor = [&](size_t from) {
    if (!hasAnchor || from >= textLength) {
      anchorPlace = textLength;
      t = textLength;
      return;
    }
    const size_t found = s.find(anchor, from);
    anchorPlace = found == std::string_view::npos ? textLength : found;
    t = anchorPlace;
  };
  auto retry = [&]() {
    // Starts one byte beyond the last anchor place, which is what guarantees progress. For
    // "abcabd" and "*abd" the anchor "a" is first at 0, "d" fails against "c", and the retry moves
    // to 3, where the rest matches.
    findAnchor(anchorPlace + 1);
    p = star + 1;
  };

  while (true) {
    if (p == patternLength) {
      // Both ends reached together is a match. Text left over with no star met is a failure, which
      // the final return works out.
      if (t >= textLength || !starMet) break;
      // Text remains after the pattern's end, so the last star must take more: "*a" on "aXa" first
      // matches at 0, then again at 2, where the text ends too.
      if (hasAnchor) {
        retry();
        continue;
      }
      break;  // trailing "*": the rest of s is taken by it
    }
    // The text is used up first. Leftover "*" and "?" are accepted, so "AB?" matches "AB", but any
    // other byte left in the pattern fails.
    if (t >= textLength) {
      for (size_t i = p; i < patternLength; ++i) {
        if (pattern[i] != '*' && pattern[i] != '?') return false;
      }
      return true;
    }
    const char c = pattern[p];
    if (c == '*') {
      starMet = true;
      // A later star replaces the earlier one, so retries go back to the latest star and never to
      // one before it.
      star = p;
      hasAnchor = p + 1 < patternLength;
      anchor = hasAnchor ? pattern[p + 1] : 0;
      findAnchor(t);
      ++p;
      continue;
    }
    if (c == '?' || c == s[t]) {
      ++t;
      ++p;
      continue;
    }
    if (!starMet) return false;
    retry();
  }
  return (patternLength > 0 && pattern[patternLength - 1] == '*') || t >= textLength;
}

}  // namespace qm
