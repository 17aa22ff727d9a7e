// catalogue_compiler_test.cpp -- encoding catalogue files, and the source
// form read and written by the catalogue tool.
#include "config/catalogue_compiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

// Checks the encoder's sharing and limits, the round trip between entries and source text, and the
// wording of parse errors, all on strings in memory. For the shared text the expected size is 32
// bytes of header, two index entries of 4 bytes, and 5 bytes for one text with its length byte.
TEST(CatalogueCompiler, SharesEqualTextsAndRefusesWhatDoesNotFit) {
  std::string out, error;
  ASSERT_TRUE(EncodeCatalogue({{1, "same"}, {2, "same"}}, out, &error)) << error;
  EXPECT_EQ(out.size(), 32u + 8u + 5u);
  EXPECT_FALSE(EncodeCatalogue({{1, std::string(256, 'x')}}, out, &error));
  EXPECT_FALSE(EncodeCatalogue({{70000, "x"}}, out, &error));
  std::vector<CatalogueEntry> many;
  // The number in front makes each text different; equal ones would share one place and fit. Here
  // 300 texts of at least 242 bytes with the length byte need over 72000.
  for (int i = 0; i < 300; ++i) many.push_back({i, std::to_string(i) + std::string(240, 'x')});
  EXPECT_FALSE(EncodeCatalogue(many, out, &error));
  EXPECT_EQ(error, "texts exceed the 64 KB data area");
}

TEST(CatalogueSource, ParsesAndFormatsBackAndForth) {
  const std::string source =
      "# comment\n"
      "\n"
      "1 \" messages,\"\n"
      "  22\t\"quote \\\" back \\\\ tab \\t hex \\xE4\"  \n"
      "3 \"\"\r\n";
  std::vector<CatalogueEntry> entries;
  std::string error;
  ASSERT_TRUE(ParseCatalogueSource(source, "src", entries, &error)) << error;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].text, " messages,");
  EXPECT_EQ(entries[1].number, 22);
  EXPECT_EQ(entries[1].text, "quote \" back \\ tab \t hex \xE4");
  EXPECT_EQ(entries[2].text, "");

  // The entries are compared, not the source texts, as formatting keeps neither comments nor the
  // original blanks.
  std::vector<CatalogueEntry> again;
  ASSERT_TRUE(ParseCatalogueSource(FormatCatalogueSource(entries), "again",
                                            again, &error));
  ASSERT_EQ(again.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(again[i].number, entries[i].number);
    EXPECT_EQ(again[i].text, entries[i].text);
  }
}

TEST(CatalogueSource, ErrorsNameTheLine) {
  struct Case {
    const char* source;
    const char* error;
  };
  // The first case fails on its second line, so a line counter stuck at 1 would show.
  const Case cases[] = {
      {"1 \"ok\"\nx \"no number\"\n", "f:2: expected a message number"},
      {"70000 \"x\"\n", "f:1: message number above 65535"},
      {"1 \"open\n", "f:1: missing closing quote"},
      {"1 \"a\" b\n", "f:1: text after the closing quote"},
      {"1\"glued\"\n", "f:1: expected blanks and a quoted text after the number"},
      {"1 \"bad \\q\"\n", "f:1: unknown escape \\q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::vector<CatalogueEntry> entries;
    std::string error;
    EXPECT_FALSE(ParseCatalogueSource(c.source, "f", entries, &error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace qm
