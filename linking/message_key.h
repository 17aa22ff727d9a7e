// message_key.h -- a normalised reply identifier: its CRC-32 and a short
// comparison text.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace qm {

constexpr uint32_t kNoKey = 0xFFFFFFFFu;   // "no identifier" (-1)
constexpr size_t kKeyTextLength = 22;

// Inline text of at most 22 bytes, so link records need no heap.
struct KeyText {
  uint8_t length = 0;
  char text[kKeyTextLength] = {};

  void Assign(std::string_view s) {
    length = static_cast<uint8_t>(s.size() < kKeyTextLength ? s.size() : kKeyTextLength);
    std::memcpy(text, s.data(), length);
  }
  std::string_view View() const { return std::string_view(text, length); }
  bool operator==(const KeyText& other) const { return View() == other.View(); }
};

struct MessageKey {
  uint32_t key = kNoKey;
  KeyText text;
  bool Present() const { return key != kNoKey; }
};

}  // namespace qm
