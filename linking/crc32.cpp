// crc32.cpp -- table-driven CRC-32; the tables are built at compile time.
// Eight bytes are taken per step through eight derived tables (table t gives
// the effect of a byte followed by t zero bytes); the result is the one of
// the byte-by-byte rule, which finishes the last bytes.
#include "linking/crc32.h"

#include <array>

namespace qm {
namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int round = 0; round < 8; ++round) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

using SliceTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr SliceTables MakeSliceTables() {
  SliceTables tables{};
  tables[0] = kTable;
  for (size_t t = 1; t < 8; ++t) {
    for (size_t i = 0; i < 256; ++i) {
      const uint32_t previous = tables[t - 1][i];
      tables[t][i] = (previous >> 8) ^ kTable[previous & 0xFF];
    }
  }
  return tables;
}

constexpr SliceTables kSlices = MakeSliceTables();

uint32_t LittleWord(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

uint32_t Crc32Of(std::string_view text) {
  uint32_t c = 0xFFFFFFFFu;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    const uint32_t low = LittleWord(p) ^ c;
    const uint32_t high = LittleWord(p + 4);
    c = kSlices[7][low & 0xFF] ^ kSlices[6][(low >> 8) & 0xFF] ^ kSlices[5][(low >> 16) & 0xFF] ^
        kSlices[4][low >> 24] ^ kSlices[3][high & 0xFF] ^ kSlices[2][(high >> 8) & 0xFF] ^
        kSlices[1][(high >> 16) & 0xFF] ^ kSlices[0][high >> 24];
  }
  for (; n > 0; ++p, --n) c = kTable[(c ^ *p) & 0xFF] ^ (c >> 8);
  return ~c;
}

}  // namespace qm
