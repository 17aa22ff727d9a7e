// glob_match_test.cpp -- the linear wildcard match: a table of cases, every
// short pattern against every short text compared with the definition, and
// long hostile patterns.
#include "support/glob_match.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace qm {
namespace {

// The definition, tried every way: for short texts only.
bool ByDefinition(std::string_view s, std::string_view p) {
  if (p.empty()) return s.empty();
  if (p[0] == '*') {
    for (size_t i = 0; i <= s.size(); ++i) {
      if (ByDefinition(s.substr(i), p.substr(1))) return true;
    }
    return false;
  }
  return !s.empty() && (p[0] == '?' || p[0] == s[0]) && ByDefinition(s.substr(1), p.substr(1));
}

TEST(GlobMatchTest, Cases) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"", "", true},       {"a", "", false},         {"", "*", true},
      {"", "?", false},     {"AB", "AB?", false},     {"ABC", "AB?", true},
      {"abc", "a*c", true}, {"abc", "*", true},       {"FIDO.NET", "FIDO.*", true},
      {"FIDO", "FIDO.*", false}, {"abcabd", "*abd", true}, {"abcabd", "*ab?", true},
      {"aXbYc", "a*b*c", true},  {"acb", "a*b*c", false},  {"aaa", "a*a*a", true},
      {"aa", "a*a*a", false},    {"x?y", "x?y", true},     {"abc", "**a**c**", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GlobMatch(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
  }
}

// Every pattern of up to five bytes over {a, b, ?, *} against every text of
// up to six bytes over {a, b}.
TEST(GlobMatchTest, AgreesWithTheDefinition) {
  const auto all = [](std::string_view alphabet, size_t longest) {
    std::vector<std::string> out = {""};
    for (size_t start = 0; start < out.size(); ++start) {
      if (out[start].size() == longest) continue;
      for (char c : alphabet) out.push_back(out[start] + c);
    }
    return out;
  };
  for (const std::string& p : all("ab?*", 5)) {
    for (const std::string& s : all("ab", 6)) {
      ASSERT_EQ(GlobMatch(s, p), ByDefinition(s, p)) << s << " ~ " << p;
    }
  }
}

// A star, then thousands of letters and a byte the text lacks: a matcher
// that retries at every place of the text takes the product of the lengths.
TEST(GlobMatchTest, LongHostilePatterns) {
  const std::string text(40000, 'a');
  EXPECT_FALSE(GlobMatch(text, "*" + std::string(20000, 'a') + "b"));
  EXPECT_TRUE(GlobMatch(text, "*" + std::string(20000, 'a') + "*"));
  EXPECT_TRUE(GlobMatch(text + "b", "*" + std::string(20000, 'a') + "b"));
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "*a?";
  EXPECT_FALSE(GlobMatch(text, many + "b"));
  EXPECT_TRUE(GlobMatch(text, many + "*"));
}

}  // namespace
}  // namespace qm
