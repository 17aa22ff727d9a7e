// text.h -- the program's string operations: case folding through the
// upper-case table (ASCII and the CP866 Cyrillic letters), trimming, number
// and hex formatting, the word scanner with quoted groups, and the wildcard
// matcher. None of them fails; positions are 1-based.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

constexpr size_t kShortStringMax = 255;

// The leading part of s, at most max bytes (the short-string cut).
std::string ShortString(std::string_view s, size_t max = kShortStringMax);

inline int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

// The upper-case table: a..z and the CP866 Cyrillic lower-case letters fold
// to their capitals, every other byte maps to itself. Built at compile time.
constexpr std::array<uint8_t, 256> BuildUpperTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<uint8_t>(c - 'a' + 'A');
  // CP866: a..p (0xA0-0xAF) -> 0x80-0x8F, r..ya (0xE0-0xEF) -> 0x90-0x9F.
  for (int c = 0xA0; c <= 0xAF; ++c) table[c] = static_cast<uint8_t>(c - 0x20);
  for (int c = 0xE0; c <= 0xEF; ++c) table[c] = static_cast<uint8_t>(c - 0x50);
  return table;
}
inline constexpr std::array<uint8_t, 256> kUpperTable = BuildUpperTable();

inline uint8_t UpperChar(uint8_t c) { return kUpperTable[c]; }
inline char UpperChar(char c) {
  return static_cast<char>(UpperChar(static_cast<uint8_t>(c)));
}
std::string UpperCase(std::string_view s);

// A word delimiter: blank, tab, NUL, or one of the characters of extra.
inline bool IsDelimiter(char c, std::string_view extra) {
  if (c == ' ' || c == '\t' || c == '\0') return true;
  for (char d : extra) {
    if (c == d) return true;
  }
  return false;
}

// Byte-exact comparison after folding both sides through the table.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

std::string TrimLeft(std::string_view s);   // leading blanks and tabs
std::string TrimRight(std::string_view s);  // trailing blanks, tabs and NULs
std::string Spaces(int n);
std::string TextIf(bool flag, std::string_view s);

// Decimal value with "00000" in front, of which the last `width` characters
// are kept; width 0 gives the number's own length.
std::string NumberText(int32_t value, int width);
std::string HexByte(uint8_t b);
// n bytes as 2n upper-case hex digits, last byte first (little-endian value).
std::string HexBytes(const void* data, int n);
// HexBytes of a 32-bit value stored little-endian: eight hex digits.
std::string HexWord(uint32_t value);
// A fixed-width NUL-padded field: bytes up to the first NUL, then TrimRight.
std::string FixedText(const void* field, size_t width);

// Whole text as a signed 32-bit number: leading blanks, a sign, "$" for hex.
// False (value untouched) when the text is not a valid number or overflows.
bool ParseNumber(std::string_view text, int32_t& value);
// The number at the start of text (after blanks and tabs): the longest prefix
// that reads as a number; 0 when there are no digits.
int32_t LeadingNumber(std::string_view text);

// Word scanner. The delimiter set is always blank, tab and NUL plus `delims`.
// NextWord: skips delimiters from pos; at the end pos = length, len = 0;
// otherwise pos = first byte of the word, len = its length.
void NextWord(std::string_view s, std::string_view delims, int& pos, int& len);
// PrevWord: mirror image; at the start pos = 1, len = 0; otherwise pos = the
// word's last byte, len = its length.
void PrevWord(std::string_view s, std::string_view delims, int& pos, int& len);

std::string WordAt(std::string_view s, std::string_view delims, int n);
std::string WordFromEnd(std::string_view s, std::string_view delims, int n);
std::string RestAfterWord(std::string_view s, std::string_view delims, int n);
// Empty when there is no n-th word from the right.
std::string TextBeforeWordFromEnd(std::string_view s, std::string_view delims, int n);
int WordCount(std::string_view s, std::string_view delims);
// 1-based number of the first blank-delimited word of s equal to word; -1.
int WordPosition(std::string_view word, std::string_view s);
int32_t WordNumber(std::string_view s, std::string_view delims, int n, int32_t def);

// Items where a double-quoted group of words counts as one item; an unclosed
// group is no item.
int QuotedWordCount(std::string_view s, std::string_view delims);
std::string QuotedWord(std::string_view s, std::string_view delims, int n);
// Double quotes removed; two in a row give one.
std::string Unquote(std::string_view s);

// "?" = any one byte, "*" = any run; bytes compared exactly (upper-case both
// sides first for a case-insensitive match).
bool WildcardMatch(std::string_view s, std::string_view pattern);

}  // namespace qm
