// crc32_test.cpp -- the CRC-32 against the standard check values.
#include "linking/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

TEST(Crc32Test, StandardValues) {
  struct Case {
    std::string text;
    uint32_t crc;
  };
  const Case cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"abc", 0x352441C2u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string("\0\0\0\0", 4), 0x2144DF1Cu},  // NUL bytes count
      {"\xff", 0xFF000000u},                      // bytes are unsigned
      {"\x80" "abc", 0x0678F1F7u},
      {"plumless", 0x4DDB0C25u},                  // a known collision pair
      {"buckeroo", 0x4DDB0C25u},
  };
  for (const Case& c : cases) EXPECT_EQ(Crc32Of(c.text), c.crc) << '"' << c.text << '"';
}

}  // namespace
}  // namespace qm
