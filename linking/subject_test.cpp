// subject_test.cpp -- subject normalisation and encoded-word decoding:
// reply prefixes, translation and spacing, case, cuts, and hostile words.
#include "linking/subject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "linking/charset_tables.h"

namespace qm {
namespace {

using namespace std::string_literals;

// A table that maps every high byte b to b + 1 (0xFF to 0x80), so tests can
// see which table a byte went through.
std::string ShiftedTable() {
  std::string table(kTranslationTableSize, '\0');
  // Entry i answers for byte 0x80 + i: entry 0 holds 0x81, and for i = 127 the remainder 128 % 128
  // = 0 gives 0x80 instead of running on to 0x100.
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<char>(0x80 + (i + 1) % 128);
  return table;
}

// Name i belongs to table i, and the last table also serves charsets that are not listed, so the
// order of both lists matters to the tests.
TranslationTables Charsets(std::vector<std::string> names, std::vector<std::string> tables) {
  return TranslationTables{std::move(names), std::move(tables)};
}

// The identity of a table-less program.
const TranslationTables kNoCharsets;

// The texts are std::string rather than const char* because one input carries trailing NULs that a
// C string would lose.
struct SubjectCase {
  const char* name;
  std::string input;
  size_t maxLength;
  uint32_t options;
  std::string charPairs;
  std::string expected;
};

TEST(NormaliseSubject, Table) {
  // Several rows pin the order of the steps. "cut after stripping" starts with 74 characters, is
  // cut to 65 and then loses the 4 of "Re: ", leaving 61. In "banana" each "a" becomes \x01 and is
  // then dropped, so translation comes before the control character check. Literals such as
  // "a\x01" "b" are split because the hex escape would otherwise take the b as a further digit.
  const SubjectCase cases[] = {
      {"prefix chain", "Re: Re^2: RE**3: Hello", 255, kStripReplyPrefixes, "", "Hello"},
      {"lower-case prefix", "re:hello", 255, kStripReplyPrefixes, "", "hello"},
      {"caret with digits and colons", "Re^12:: Re:  Foo", 255, kStripReplyPrefixes, "", "Foo"},
      {"caret without digit stays", "Re^x: foo", 255, kStripReplyPrefixes, "", "Re^x: foo"},
      {"single star stays", "RE*3: Hello", 255, kStripReplyPrefixes, "", "RE*3: Hello"},
      {"double star without digit stays", "RE**x Hello", 255, kStripReplyPrefixes, "",
       "RE**x Hello"},
      {"R E and a letter stays", "Reply to all", 255, kStripReplyPrefixes, "", "Reply to all"},
      {"prefix then tab", "Re:\tHi", 255, kStripReplyPrefixes, "", "Hi"},
      {"only a prefix", "Re:", 255, kStripReplyPrefixes, "", "none"},
      {"empty", "", 255, kStripReplyPrefixes, "", "none"},
      {"blanks only", " \t  ", 255, 0, "", "none"},
      {"no stripping without the option", "Re: Re: Hello ", 255, 0, "", "Re: Re: Hello"},
      {"leading blanks and trailing NULs", "  \tHello\0\0"s, 255, 0, "", "Hello"},
      {"spacing collapsed", "  \tHello   big\t world  ", 255, kTranslateSubjectChars, "",
       "Hello big world"},
      {"control characters dropped", "a\x01" "b\x1f" "c", 255, kTranslateSubjectChars, "", "abc"},
      {"pairs translate", "aXa", 255, kTranslateSubjectChars, "ab", "bXb"},
      {"odd pairs map to a blank", "axb", 255, kTranslateSubjectChars, "x", "a b"},
      {"first occurrence wins", "a", 255, kTranslateSubjectChars, "abac", "b"},
      {"translated into a control character", "banana", 255, kTranslateSubjectChars, "a\x01",
       "bnn"},
      {"translated blanks collapse", "a__b", 255, kTranslateSubjectChars, "_ ", "a b"},
      {"high bytes are not control characters", "\xE0\xA0", 255, kTranslateSubjectChars, "",
       "\xE0\xA0"},
      {"upper case with CP866", "abc \xA0\xE5\xF1", 255, kCaseInsensitiveSubjects, "",
       "ABC \x80\x95\xF1"},
      {"default options", "Re: Re^2: hello", 255, 9, "", "hello"},
      {"cut to the maximum", std::string(300, 'x'), 65, 0, "", std::string(65, 'x')},
      {"cut after stripping", "Re: " + std::string(70, 'y'), 65, kStripReplyPrefixes, "",
       std::string(61, 'y')},
      {"all options", "  Re: RE^2:  hello   World ", 255,
       kStripReplyPrefixes | kTranslateSubjectChars | kCaseInsensitiveSubjects, "", "HELLO WORLD"},
      {"encoded word before prefixes", "=?utf-8?Q?Re:_Hi?=", 255,
       kDecodeMimeSubjects | kStripReplyPrefixes, "", "_Hi"},
      {"encoded words ignored without the option", "=?utf-8?Q?Hi?=", 255, 0, "",
       "=?utf-8?Q?Hi?="},
  };
  for (const SubjectCase& c : cases) {
    // Normalisation works in place, so the constant row is copied first.
    std::string text = c.input;
    const SubjectTranslation lists = SplitCharPairs(c.charPairs);
    NormaliseSubject(text, c.maxLength, c.options, lists.fromList, lists.toList, kNoCharsets);
    // EXPECT rather than ASSERT lets the remaining rows run after a failure; the row name tells
    // which one failed.
    EXPECT_EQ(text, c.expected) << c.name;
    // This holds for the "none" rows too, since their limit of 255 leaves room for its four
    // characters.
    EXPECT_LE(text.size(), c.maxLength) << c.name;
  }
}

// Goes through the overload without list arguments, so the pairs split by the constructor must be
// the ones applied. With empty pairs the same option has to leave the letters alone.
TEST(NormaliseSubject, UsesTheAreaTranslation) {
  SubjectNormaliser translating("ab", kNoCharsets);
  std::string text = "aaa";
  translating.Normalise(text, 255, kTranslateSubjectChars);
  EXPECT_EQ(text, "bbb");
  SubjectNormaliser plain("", kNoCharsets);
  text = "aaa";
  plain.Normalise(text, 255, kTranslateSubjectChars);
  EXPECT_EQ(text, "aaa");
}

TEST(SplitCharPairs, OddAndEvenPositions) {
  struct Case {
    std::string pairs;
    std::string from;
    std::string to;
  };
  // The last row has an odd length: "abc" is treated as "abc ", so "c" is paired with the added
  // blank.
  const Case cases[] = {
      {"", "", ""}, {"Ab", "A", "b"}, {"abcd", "ac", "bd"}, {"abc", "ac", "b "},
  };
  for (const Case& c : cases) {
    const SubjectTranslation lists = SplitCharPairs(c.pairs);
    EXPECT_EQ(lists.fromList, c.from) << c.pairs;
    EXPECT_EQ(lists.toList, c.to) << c.pairs;
  }
}

struct DecodeCase {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(DecodeEncodedWords, Table) {
  // KOI8-R is listed with a shifting table; the last table (the default for
  // unlisted charsets) maps every high byte to "?".
  const TranslationTables tables = Charsets({"KOI8-R", "UNKNOWN"},
                            {ShiftedTable(), std::string(kTranslationTableSize, '?')});
  // "gIE=" holds the bytes 0x80 0x81, which the shifting table turns into 0x81 0x82. "S!!!" gives
  // the bits of S, 010010, and 18 zero bits, hence "H" and two NULs. In "=?iso?Q?=41BC?=" the "?"
  // after Q and the "=" of the escape already form a closing "?=", so the word ends there and
  // "41BC?=" is copied as plain text.
  const DecodeCase cases[] = {
      {"plain text", "Hello world", "Hello world"},
      {"base64", "=?us-ascii?B?SGVsbG8=?=", "Hello"},
      {"base64 lower-case letter", "=?us-ascii?b?SGk=?=", "Hi"},
      {"base64 with two pad characters", "=?x?B?SA==?=", "H"},
      {"base64 around text", "a =?x?B?SGk=?= b", "a Hi b"},
      {"base64 known charset", "=?koi8-r?B?gIE=?=", "\x81\x82"},
      {"base64 unknown charset uses the last table", "=?latin-9?B?gIE=?=", "??"},
      {"base64 shorter than a group", "A =?x?B?SGV?= B", "A  B"},
      {"base64 incomplete group of three", "=?x?B?SGVsbG8?=", "Hello"},
      {"base64 incomplete group of two", "=?x?B?SGVsbA?=", "Hell"},
      {"base64 incomplete group of one", "=?x?B?SGVsb?=", "Hel"},
      {"base64 foreign characters count as zero", "=?x?B?S!!!?=", "H\0\0"s},
      {"quoted printable", "=?KOI8-R?Q?Caf=E9_ok?=", "Caf\xEA_ok"},
      {"quoted printable unknown charset", "=?iso-8859-1?Q?Caf=E9?=", "Caf?"},
      {"quoted lower-case hex stays", "=?x?Q?a=e9b?=", "a=e9b"},
      {"quoted cut escape drops the rest", "=?x?Q?ab=4?=", "ab"},
      {"quoted lone trailing equals", "=?x?Q?ab=?=", "ab"},
      {"quoted data starting with an escape", "=?iso?Q?=41BC?=", "41BC?="},
      {"same with a word too short to count", "=?x?Q?=41BC?=", "=?x?Q?=41BC?="},
      {"unknown encoding letter", "x=?x?Z?abcd?=y", "xy"},
      {"no question mark after the letter", "=?x?Babcdefg?=", ""},
      {"word too short", "=?a?=b", "=?a?=b"},
      {"no terminator", "=?x?B?SGVsbG8", "=?x?B?SGVsbG8"},
      {"only seven characters follow", "=?x?Q?a?", "=?x?Q?a?"},
      {"two words", "=?x?Q?a?= =?x?Q?b?=", "a b"},
      {"charset name case folded", "=?Koi8-r?Q?a=80?=", "a\x81"},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(DecodeEncodedWords(c.input, tables), c.expected) << c.name;
  }
}

// With both lists empty there is no last table to fall back on, and the high byte must come
// through unchanged.
TEST(DecodeEncodedWords, IdentityWithoutTables) {
  const TranslationTables tables = Charsets({}, {});
  EXPECT_EQ(DecodeEncodedWords("=?x?Q?a=E9?=", tables), "a\xE9");
}

TEST(DecodeEncodedWords, HostileTextsStayBounded) {
  const TranslationTables tables = Charsets({"UNKNOWN"}, {ShiftedTable()});
  // The loop stops at 127 openings, 254 characters, because one more would pass 255. The pairs
  // also form "?=" where they meet, yet no complete word, so the text must come back as it was.
  std::string starts;
  while (starts.size() + 2 <= 255) starts += "=?";
  EXPECT_EQ(DecodeEncodedWords(starts, tables), starts);

  // One opening and 253 letters make 255 characters without a closing "?=".
  const std::string open = "=?" + std::string(253, 'A');
  EXPECT_EQ(DecodeEncodedWords(open, tables), open);

  // A long text of openings none of which is ever closed.
  std::string many;
  // This makes 60000 characters with no "?=" among them. Searching the rest of the text again from
  // each opening would take about 600 million steps.
  for (int i = 0; i < 20000; ++i) many += "=?a";
  EXPECT_EQ(DecodeEncodedWords(many, tables), many);

  std::string subject = starts;
  // The temporary normaliser keeps a reference to tables, which outlives it. The text has no
  // blanks, control characters or pairs to translate, so the second option must not change it
  // either.
  SubjectNormaliser(std::string_view(), tables)
      .Normalise(subject, 255, kDecodeMimeSubjects | kTranslateSubjectChars);
  EXPECT_EQ(subject, starts);
}

// Random texts over the characters that matter to the scanners: every
// result is within its limit and never empty.
TEST(NormaliseSubject, RandomTextsStayWithinLimits) {
  const TranslationTables tables = Charsets({"UNKNOWN"}, {ShiftedTable()});
  // The fixed seed, and % in place of a library distribution, give the same texts on each run and
  // platform.
  std::mt19937 rng(7);
  // The literal is split after \xE9 because the following "A" would be read as another hex digit.
  const std::string alphabet = "=?QqBbZ_REre:^*0123456789 \t\x01\xE9" "AaSGV+/";
  // The smallest limit, 4, is the length of "none", the replacement for an empty result.
  const size_t limits[] = {255, 65, 4};
  for (int round = 0; round < 5000; ++round) {
    // Lengths run from 0 to 299, so empty texts and texts beyond the largest limit both occur.
    std::string input(rng() % 300, ' ');
    for (char& c : input) c = alphabet[rng() % alphabet.size()];
    std::string text = input;
    const size_t limit = limits[round % 3];
    // 0x7FF sets the eleven lowest option bits at once, and the lists swap "S" and "a".
    NormaliseSubject(text, limit, 0x7FF, "Sa", "aS", tables);
    EXPECT_FALSE(text.empty()) << input;
    EXPECT_LE(text.size(), std::max<size_t>(limit, kEmptySubject.size())) << input;
    // Decoding is checked on the raw input as well, because the normalised text has already been
    // cut and could hide growth.
    EXPECT_LE(DecodeEncodedWords(input, tables).size(), input.size()) << input;
  }
}

}  // namespace
}  // namespace qm
