// filtered_key_list.h -- a plain list of 32-bit keys whose blocks carry a
// small presence filter, so that searching a long list for one key skips
// most blocks without reading their keys (the orphan groups of the chain
// builder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qm {

class FilteredKeyList {
 public:
  // delta: the block size the filter works in (positions per block).
  explicit FilteredKeyList(int32_t delta = 32);

  int32_t Count() const { return static_cast<int32_t>(keys_.size()); }
  uint32_t At(int32_t index) const { return keys_[static_cast<size_t>(index)]; }

  // Stores key at index (index = Count() appends) and marks it in the
  // filter of index's block. Filter bits are never cleared.
  void PutAt(int32_t index, uint32_t key);
  int32_t Append(uint32_t key) {
    int32_t index = Count();
    PutAt(index, key);
    return index;
  }

  // The first position at or after from that holds key, or -1.
  int32_t Search(int32_t from, uint32_t key);

  void Done();

 private:
  static constexpr int kWordsPerBlock = 8;  // 256 filter bits per block

  void ExtendFilter();
  size_t WordIndex(int32_t block, uint32_t key) const {
    return static_cast<size_t>(block) * kWordsPerBlock + ((key >> 21) & 7);
  }
  static uint32_t BitOf(uint32_t key) { return 1u << ((key >> 16) & 31); }

  std::vector<uint32_t> keys_;
  std::vector<uint32_t> filter_;
  int32_t covered_ = 0;  // key positions the filter words cover, a multiple of delta_
  int32_t delta_;
};

}  // namespace qm
