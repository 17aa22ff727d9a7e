// glob_match.cpp -- the linear wildcard match; see glob_match.h.
#include "support/glob_match.h"

#include <cstdint>
#include <vector>

namespace qm {
namespace {

constexpr char kAnyRun = '*';
constexpr char kAnyByte = '?';

// Whether the piece matches s at `at` (s holds enough bytes there).
bool PieceAt(std::string_view s, size_t at, std::string_view piece) {
  for (size_t i = 0; i < piece.size(); ++i) {
    if (piece[i] != kAnyByte && piece[i] != s[at + i]) return false;
  }
  return true;
}

// The leftmost place in s[from, to) where the whole piece fits, or npos.
// Shift-and: bit i of `state` is set when the piece's first i + 1 bytes end
// at the current byte; the piece is found when its last bit is set.
size_t FindPiece(std::string_view s, size_t from, size_t to, std::string_view piece) {
  const size_t length = piece.size();
  if (length == 0) return from;
  if (to < from || to - from < length) return std::string_view::npos;
  const size_t words = (length + 63) / 64;
  std::vector<uint64_t> masks(256 * words, 0);
  for (size_t i = 0; i < length; ++i) {
    const uint64_t bit = uint64_t{1} << (i % 64);
    if (piece[i] == kAnyByte) {
      for (size_t c = 0; c < 256; ++c) masks[c * words + i / 64] |= bit;
    } else {
      masks[static_cast<unsigned char>(piece[i]) * words + i / 64] |= bit;
    }
  }
  std::vector<uint64_t> state(words, 0);
  const size_t lastWord = (length - 1) / 64;
  const uint64_t lastBit = uint64_t{1} << ((length - 1) % 64);
  for (size_t j = from; j < to; ++j) {
    const uint64_t* mask = &masks[static_cast<unsigned char>(s[j]) * words];
    uint64_t carry = 1;  // a match may start at every byte
    for (size_t w = 0; w < words; ++w) {
      const uint64_t next = state[w] >> 63;
      state[w] = ((state[w] << 1) | carry) & mask[w];
      carry = next;
    }
    if ((state[lastWord] & lastBit) != 0) return j + 1 - length;
  }
  return std::string_view::npos;
}

}  // namespace

bool GlobMatch(std::string_view s, std::string_view pattern) {
  const size_t firstStar = pattern.find(kAnyRun);
  if (firstStar == std::string_view::npos) {
    return s.size() == pattern.size() && PieceAt(s, 0, pattern);
  }
  const std::string_view head = pattern.substr(0, firstStar);
  const size_t lastStar = pattern.rfind(kAnyRun);
  const std::string_view tail = pattern.substr(lastStar + 1);
  if (s.size() < head.size() + tail.size()) return false;
  if (!PieceAt(s, 0, head) || !PieceAt(s, s.size() - tail.size(), tail)) return false;

  size_t at = head.size();
  const size_t end = s.size() - tail.size();
  size_t piece = firstStar + 1;
  while (piece < lastStar) {
    size_t star = pattern.find(kAnyRun, piece);
    const std::string_view middle = pattern.substr(piece, star - piece);
    piece = star + 1;
    if (middle.empty()) continue;
    const size_t found = FindPiece(s, at, end, middle);
    if (found == std::string_view::npos) return false;
    at = found + middle.size();
  }
  return true;
}

}  // namespace qm
