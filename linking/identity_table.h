// identity_table.h -- an open-addressing table that finds the value stored
// under a message identifier (its CRC key and comparison text). The table
// keeps 32-bit slots only: the caller says whether a candidate value has the
// identifier wanted. Four bits of each slot hold part of the hash, so most
// candidates that are not the one are passed over without looking at them.
// The hash covers the text as well as the key and is seeded per process:
// four appended bytes forge any CRC-32, but identifiers forged to share one
// key still spread over the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "linking/message_key.h"
#include "support/large_blocks.h"

namespace qm {

class IdentityTable {
 public:
  static constexpr int32_t kMaxValue = (int32_t{1} << 28) - 2;

  IdentityTable() = default;
  IdentityTable(const IdentityTable&) = delete;
  IdentityTable& operator=(const IdentityTable&) = delete;

  static uint64_t HashOf(uint32_t key, const KeyText& text);

  // An empty table for `expected` values in one block, three quarters full
  // when they are in.
  void Reset(int64_t expected);
  // Gives the memory back; the table is then unusable until Reset.
  void Release();
  bool Ready() const { return capacity_ != 0; }
  size_t MemoryUsed() const { return capacity_ * sizeof(uint32_t); }

  // The first value stored under hash for which same(value) holds, or -1.
  template <typename Same>
  int32_t Find(uint64_t hash, Same&& same) const {
    const uint32_t tag = TagOf(hash);
    for (size_t i = SlotOf(hash);; i = i + 1 == capacity_ ? 0 : i + 1) {
      const uint32_t slot = slots_[i];
      if (slot == 0) return -1;
      if ((slot & kTagMask) == tag) {
        const auto value = static_cast<int32_t>((slot & kValueMask) - 1);
        if (same(value)) return value;
      }
    }
  }

  // Asks the processor to fetch the slot where a walk for hash begins.
  void Prefetch(uint64_t hash) const {
    if (capacity_ != 0) __builtin_prefetch(slots_ + SlotOf(hash));
  }

  // Stores value (0..kMaxValue) under hash. A table four fifths full grows
  // by a third; hashOf(value) then gives the hash of every value stored.
  template <typename HashOfValue>
  void Insert(uint64_t hash, int32_t value, HashOfValue&& hashOf) {
    if ((count_ + 1) * 5 > capacity_ * 4) {
      const size_t old = capacity_;
      std::vector<int32_t> values;
      values.reserve(count_);
      for (size_t i = 0; i < old; ++i) {
        if (slots_[i] != 0) values.push_back(static_cast<int32_t>((slots_[i] & kValueMask) - 1));
      }
      Reset(static_cast<int64_t>(old));
      for (int32_t v : values) Place(hashOf(v), v);
    }
    Place(hash, value);
  }

 private:
  static constexpr uint32_t kValueMask = (uint32_t{1} << 28) - 1;
  static constexpr uint32_t kTagMask = ~kValueMask;
  static uint32_t TagOf(uint64_t hash) { return static_cast<uint32_t>(hash >> 32) & kTagMask; }
  size_t SlotOf(uint64_t hash) const {
    return static_cast<size_t>(((hash & 0xFFFFFFFFu) * capacity_) >> 32);
  }
  void Place(uint64_t hash, int32_t value) {
    size_t i = SlotOf(hash);
    while (slots_[i] != 0) i = i + 1 == capacity_ ? 0 : i + 1;
    slots_[i] = TagOf(hash) | (static_cast<uint32_t>(value) + 1);
    ++count_;
  }

  uint32_t* slots_ = nullptr;
  size_t capacity_ = 0;
  size_t count_ = 0;
  std::vector<uint32_t> small_;                     // a small table
  std::unique_ptr<LargeBuffer<uint32_t>> large_;    // a large one, in large pages
};

}  // namespace qm
