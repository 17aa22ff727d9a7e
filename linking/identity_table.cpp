// identity_table.cpp -- the seeded identifier hash and the table's memory.
#include "linking/identity_table.h"

#include <cstring>
#include <random>

namespace qm {

namespace {

// Hashes identifiers with a per-process seed and manages the slot memory of the table. HashOf
// chains Mix over key, length and text words; Reset provides zeroed slots, in a vector or, from
// 262144 slots (1 MiB) up, in a LargeBuffer. Reset frees the old slots first, so values to be kept
// must be copied out before it, as Insert does.
uint64_t Mix(uint64_t x) {
  x *= 0x9E3779B97F4A7C15u;
  x ^= x >> 32;
  x *= 0xD6E8FEB86659FD93u;
  x ^= x >> 32;
  return x;
}

uint64_t ProcessSeed() {
  static const uint64_t seed = [] {
    uint64_t s = reinterpret_cast<uintptr_t>(&seed);
    try {
      std::random_device device;
      s ^= (uint64_t{device()} << 32) ^ device();
    } catch (...) {
      // No source of randomness: the address alone still varies per run.
    }
    return Mix(s);
  }();
  return seed;
}

constexpr size_t kLargeFrom = (size_t{1} << 20) / sizeof(uint32_t);

}  // namespace

uint64_t IdentityTable::HashOf(uint32_t key, const KeyText& text) {
  // Zeroed, so that the bytes behind a short text are the same in every hash of it.
  uint64_t words[3] = {};
  static_assert(sizeof words >= kKeyTextLength);
  std::memcpy(words, text.text, text.length < kKeyTextLength ? text.length : kKeyTextLength);
  uint64_t h = ProcessSeed() ^ ((uint64_t{key} << 8) | text.length);
  h = Mix(h ^ words[0]);
  h = Mix(h ^ words[1]);
  return Mix(h ^ words[2]);
}

void IdentityTable::Reset(int64_t expected) {
  Release();
  const size_t want = expected > 0 ? static_cast<size_t>(expected) : 0;
  // 300 expected values give 416 slots, about 72 percent full; the 16 keeps a table for 0 values
  // usable.
  capacity_ = want + want / 3 + 16;
  if (capacity_ >= kLargeFrom) {
    large_ = std::make_unique<LargeBuffer<uint32_t>>(capacity_);  // zero-filled
    slots_ = large_->data();
  } else {
    small_.assign(capacity_, 0);
    slots_ = small_.data();
  }
}

void IdentityTable::Release() {
  large_.reset();
  std::vector<uint32_t>().swap(small_);
  slots_ = nullptr;
  capacity_ = 0;
  count_ = 0;
}

}  // namespace qm
