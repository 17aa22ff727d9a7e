// crc32.cpp -- table-driven CRC-32; the table is built at compile time.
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

}  // namespace

uint32_t Crc32Of(std::string_view text) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char x : text) c = kTable[(c ^ x) & 0xFF] ^ (c >> 8);
  return ~c;
}

}  // namespace qm
