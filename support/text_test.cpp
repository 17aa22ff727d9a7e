// text_test.cpp -- case folding, trimming, formatting, the word scanner,
// quoted items and the wildcard matcher.
#include "support/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace qm {
namespace {

// The literal strings check where bytes are mapped, with neighbours such as "{", 0xB0 and 0xDF
// just outside the folding ranges. The loop then checks for all 256 values whether a byte changes
// at all, but not what it changes to.
TEST(TextTest, UpperCaseFoldsAsciiAndCyrillicOnly) {
  const std::string in = std::string("abc") + "\xA0\xE5\xF1" + "z{\xAF\xEF\xB0\xDF\x7F";
  const std::string want = std::string("ABC") + "\x80\x95\xF1" + "Z{\x8F\x9F\xB0\xDF\x7F";
  EXPECT_EQ(UpperCase(in), want);
  for (int c = 0; c < 256; ++c) {
    const auto byte = static_cast<uint8_t>(c);
    const bool folds = (c >= 'a' && c <= 'z') || (c >= 0xA0 && c <= 0xAF) || (c >= 0xE0 && c <= 0xEF);
    EXPECT_EQ(UpperChar(byte) != byte, folds) << c;
  }
  EXPECT_TRUE(EqualsIgnoreCase("fido.\xA0", "FIDO.\x80"));
  // The trailing blank matters: lengths are compared first and nothing is trimmed.
  EXPECT_FALSE(EqualsIgnoreCase("fido", "fido "));
}

TEST(TextTest, Trimming) {
  // The explicit length is needed because the literal holds NULs, at which construction from a
  // plain C string would stop.
  EXPECT_EQ(TrimRight(std::string("a b \t\0\0 ", 8)), "a b");
  EXPECT_EQ(TrimLeft(std::string("\0 a", 3)), std::string("\0 a", 3));  // NUL stays
  EXPECT_EQ(TrimLeft(" \t a "), "a ");
  EXPECT_EQ(TrimRight(""), "");
  EXPECT_EQ(Spaces(3), "   ");
  EXPECT_EQ(Spaces(-2), "");
  // Asks for more than the 255-byte cap, so the size shows the cut.
  EXPECT_EQ(Spaces(400).size(), 255u);
  EXPECT_EQ(TextIf(true, "x"), "x");
  EXPECT_EQ(TextIf(false, "x"), "");
  EXPECT_EQ(ShortString(std::string(300, 'a')).size(), 255u);
}

// The rows cover padding, no padding, more width than the five zeros can fill, and cutting from
// the left. For -7 at width 3 the padded text is "00000-7", whose last three characters are "0-7".
TEST(TextTest, NumberText) {
  struct Case {
    int32_t value;
    int width;
    const char* want;
  } cases[] = {
      {7, 3, "007"},      {7, 0, "7"},          {42, 9, "0000042"},
      {123456, 4, "3456"}, {0, 1, "0"},          {-7, 3, "0-7"},
      {-2147483647 - 1, 0, "-2147483648"},      {12, 2, "12"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberText(c.value, c.width), c.want) << c.value << "/" << c.width;
}

TEST(TextTest, HexAndFixedFields) {
  EXPECT_EQ(HexByte(0x0A), "0A");
  EXPECT_EQ(HexByte(0xFF), "FF");
  const uint8_t value[4] = {0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(HexBytes(value, 4), "12345678");
  EXPECT_EQ(HexBytes(value, 0), "");

  // The bytes after the NUL must not appear in the result, and the blank before it must be
  // trimmed, so both steps of FixedText are exercised.
  const char padded[8] = {'A', 'B', ' ', '\0', 'x', 'y', 'z', 'w'};
  EXPECT_EQ(FixedText(padded, sizeof padded), "AB");
  const char full[4] = {'A', 'B', 'C', 'D'};
  EXPECT_EQ(FixedText(full, sizeof full), "ABCD");  // no NUL: all bytes
  const char blanks[4] = {'A', ' ', ' ', ' '};
  EXPECT_EQ(FixedText(blanks, sizeof blanks), "A");
}

TEST(TextTest, NumbersParse) {
  // The lowest value is written as -2147483647 - 1 because 2147483648 does not fit a 32-bit int,
  // so negating that literal would not give an int32_t constant.
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"12", true, 12},       {"  -5", true, -5},     {"+7", true, 7},
      {"$1F", true, 31},      {"$ffffffff", true, -1}, {"-$10", true, -16},
      {"1z", false, 0},       {"", false, 0},         {"-", false, 0},
      {"$", false, 0},        {"2147483647", true, 2147483647},
      {"2147483648", false, 0}, {"-2147483648", true, -2147483647 - 1},
      {"12 ", false, 0},
  };
  for (const Case& c : cases) {
    int32_t value = 0;
    EXPECT_EQ(ParseNumber(c.text, value), c.ok) << c.text;
    // The value is compared only on success; for failing rows the third column is a filler.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  // Text that ParseNumber would refuse for its tail is accepted here up to the first byte that is
  // no digit.
  EXPECT_EQ(LeadingNumber("123abc"), 123);
  EXPECT_EQ(LeadingNumber(" \t-4x"), -4);
  EXPECT_EQ(LeadingNumber("abc"), 0);
  EXPECT_EQ(LeadingNumber(""), 0);
}

TEST(TextTest, NextAndPrevWordPositions) {
  // The 1-based positions are: blanks at 1 and 2, "ab" at 3 and 4, the comma at 5, a blank at 6
  // and "c" at 7.
  const std::string s = "  ab, c";
  int pos = 1;
  int len = 0;
  NextWord(s, ",", pos, len);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(len, 2);
  pos += len;
  NextWord(s, ",", pos, len);
  EXPECT_EQ(pos, 7);
  EXPECT_EQ(len, 1);
  // Moves pos to 8, one past the end, which NextWord must accept and answer with pos 7 and len 0.
  pos += len;
  NextWord(s, ",", pos, len);
  EXPECT_EQ(pos, 7);  // the end: pos = length, len = 0
  EXPECT_EQ(len, 0);

  pos = static_cast<int>(s.size());
  PrevWord(s, ",", pos, len);
  EXPECT_EQ(pos, 7);
  EXPECT_EQ(len, 1);
  // Moves pos to 6, the blank before "c"; the scan then passes the comma as well and lands on the
  // "b" at 4.
  pos -= len;
  PrevWord(s, ",", pos, len);
  EXPECT_EQ(pos, 4);  // last byte of "ab"
  EXPECT_EQ(len, 2);
  pos -= len;
  PrevWord(s, ",", pos, len);
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(len, 0);
}

TEST(TextTest, WordOperations) {
  // Leading blanks, a comma and a double blank show that a run of separators never yields an empty
  // word.
  const std::string s = "  a,b  c";
  EXPECT_EQ(WordAt(s, ",", 1), "a");
  EXPECT_EQ(WordAt(s, ",", 2), "b");
  EXPECT_EQ(WordAt(s, ",", 3), "c");
  EXPECT_EQ(WordAt(s, ",", 4), "");
  EXPECT_EQ(WordAt(s, ",", 0), "");
  EXPECT_EQ(WordCount(s, ","), 3);
  EXPECT_EQ(WordCount(s, ""), 2);  // "a,b" is one word without the comma
  EXPECT_EQ(WordCount("", ""), 0);
  EXPECT_EQ(WordCount(std::string("a\0b", 3), ""), 2);  // NUL always separates

  EXPECT_EQ(RestAfterWord("KEY   value with blanks", "", 1), "value with blanks");
  EXPECT_EQ(RestAfterWord("  KEY value", "", 0), "KEY value");
  EXPECT_EQ(RestAfterWord("KEY", "", 1), "");
  EXPECT_EQ(RestAfterWord("KEY  ", "", 1), "");
  // Asking for a word that does not exist gives the same empty text as having nothing after the
  // last word.
  EXPECT_EQ(RestAfterWord("KEY", "", 2), "");
  // The whole run "=," is skipped, not just one delimiter.
  EXPECT_EQ(RestAfterWord("KEY=,value", "=,", 1), "value");

  EXPECT_EQ(WordFromEnd("a b c", "", 1), "c");
  EXPECT_EQ(WordFromEnd("a b c", "", 3), "a");
  EXPECT_EQ(WordFromEnd("a b c", "", 4), "");
  EXPECT_EQ(TextBeforeWordFromEnd("a b c", "", 1), "a b");
  EXPECT_EQ(TextBeforeWordFromEnd("a b  c  ", "", 2), "a");
  // Word 3 from the right is the first word, so nothing stands before it; n = 9 below finds no
  // word. Both give an empty string.
  EXPECT_EQ(TextBeforeWordFromEnd("a b c", "", 3), "");
  EXPECT_EQ(TextBeforeWordFromEnd("a b c", "", 9), "");

  EXPECT_EQ(WordPosition("b", "a b b"), 2);
  EXPECT_EQ(WordPosition("B", "a b"), -1);  // byte for byte
  EXPECT_EQ(WordPosition("a", "ab"), -1);
  EXPECT_EQ(WordPosition("x", ""), -1);

  EXPECT_EQ(WordNumber("x 12", "", 2, -9), 12);
  EXPECT_EQ(WordNumber("x 1z", "", 2, -9), -9);
  EXPECT_EQ(WordNumber("x", "", 2, -9), -9);
  // The default is 0, so 16 can only come from reading "$10" as hex.
  EXPECT_EQ(WordNumber("a=$10", "=", 2, 0), 16);
}

TEST(TextTest, QuotedItems) {
  // The group takes in a blank, so a plain word count would give 4 where the quoted count gives 3.
  const std::string line = "AREA \"My Echo\" C:\\MAIL";
  EXPECT_EQ(QuotedWordCount(line, ""), 3);
  EXPECT_EQ(QuotedWord(line, "", 1), "AREA");
  EXPECT_EQ(QuotedWord(line, "", 2), "\"My Echo\"");
  EXPECT_EQ(Unquote(QuotedWord(line, "", 2)), "My Echo");
  EXPECT_EQ(QuotedWord(line, "", 3), "C:\\MAIL");
  EXPECT_EQ(QuotedWord(line, "", 4), "");

  // Each row checks the total and one item. In a"b c"d e the words a"b and c"d hold one quote
  // each, so they open and close a group though the quotes are not at its edges, leaving "e" as
  // the second item.
  struct Case {
    const char* line;
    int count;
    int n;
    const char* item;
  } cases[] = {
      {"a \"b  c   d\" e", 3, 2, "\"b  c   d\""},  // blanks inside kept
      {"\"x\" y", 2, 1, "\"x\""},                  // even count: a word of its own
      {"a \"open never closed", 1, 2, ""},         // unclosed group is no item
      {"a\"b c\"d e", 2, 1, "a\"b c\"d"},
      {"", 0, 1, ""},
      {"a b", 2, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuotedWordCount(c.line, ""), c.count) << c.line;
    EXPECT_EQ(QuotedWord(c.line, "", c.n), c.item) << c.line;
  }
  // The comma is a delimiter and splits the group into two words, yet the item is cut from the
  // original text and so keeps it.
  EXPECT_EQ(QuotedWord("a,\"b,c\",d", ",", 2), "\"b,c\"");
}

TEST(TextTest, Unquote) {
  EXPECT_EQ(Unquote("\"a\"\"b\""), "a\"b");
  EXPECT_EQ(Unquote("plain"), "plain");
  EXPECT_EQ(Unquote("\""), "");
  // Four quotes are two pairs, and each pair gives one.
  EXPECT_EQ(Unquote("\"\"\"\""), "\"\"");
}

// Several rows need a second try at the star: for "1.2.MSG" the first "." is followed by "2"
// instead of "M", so the match moves on to the next ".". "FIDO" fails "FIDO.*" because the "." is
// still unmatched when the text ends.
TEST(TextTest, WildcardMatch) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"abc", "a*c", true},
      {"abc", "a?", false},
      {"abc", "*", true},
      {"", "*", true},
      {"1.MSG", "*.MSG", true},
      {"1.2.MSG", "*.MSG", true},
      {"1.MSGX", "*.MSG", false},
      {"FIDO.", "FIDO.*", true},
      {"FIDO.TEST", "FIDO.*", true},
      {"FIDO", "FIDO.*", false},
      {"AB", "AB?", true},  // trailing "?" matches a shorter text
      {"AB", "AB??*", true},
      {"AB", "ABC", false},
      {"", "", true},
      {"a", "", false},
      {"aXbYc", "a*b*c", true},
      {"aXa", "*a", true},
      {"aXab", "*a", false},
      {"RU.FIDO", "RU.*", true},
      {"SU.FIDO", "RU.*", false},
      {"abc", "abc", true},
      {"abd", "abc", false},
      {"abc", "?b?", true},
      {"abcabd", "*abd", true},
      {"/msg/1.MSG", "/MSG/*.MSG", false},  // exact bytes: callers fold case
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardMatch(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
  }
}

// The two calls differ only in the final "b". Without it the last star finds no anchor and the
// scan jumps to the text's end with "b" unmatched; with it the anchor is found at offset 255 and
// both ends meet.
TEST(TextTest, WildcardMatchEndsOnHostileInput) {
  // Many stars and many near-misses: every retry moves forward.
  const std::string text(255, 'a');
  EXPECT_FALSE(WildcardMatch(text, "*a*a*a*a*a*a*a*a*b"));
  EXPECT_TRUE(WildcardMatch(text + "b", "*a*a*a*a*a*a*a*a*b"));
}

}  // namespace
}  // namespace qm
