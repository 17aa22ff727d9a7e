// crc32_test.cpp -- the CRC-32 against the standard check values.
#include "linking/crc32.h"

#include <gtest/gtest.h>

#include <random>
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

// The rule one byte at a time, straight from the polynomial.
uint32_t BitwiseCrc(const std::string& text) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char x : text) {
    c ^= x;
    for (int round = 0; round < 8; ++round) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

TEST(Crc32Test, EveryLengthAndByteAgreesWithTheBitwiseRule) {
  // Eight bytes go per step, the rest one by one: every split of a text
  // into steps and a tail must give the same value.
  std::mt19937 random(866);
  for (size_t length = 0; length <= 72; ++length) {
    for (int sample = 0; sample < 20; ++sample) {
      std::string text(length, '\0');
      for (char& c : text) c = static_cast<char>(random());
      ASSERT_EQ(Crc32Of(text), BitwiseCrc(text)) << "length " << length;
    }
  }
}

}  // namespace
}  // namespace qm
