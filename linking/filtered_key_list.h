// filtered_key_list.h -- a plain list of 32-bit keys whose blocks carry a
// small presence filter, so that searching a long list for one key skips
// most blocks without reading their keys (the orphan groups of the chain
// builder). A key trie beside it answers at once for a key the list does
// not hold, the usual case when a new orphan group is looked for: without
// it, a list of n different keys would cost n * n / 2 filter tests to fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "linking/key_trie.h"

namespace qm {

class FilteredKeyList {
 public:
  // delta: the block size the filter works in (positions per block).
  explicit FilteredKeyList(int32_t delta = 32);
  // The trie reads keys back through this object, so it stays in place.
  FilteredKeyList(const FilteredKeyList&) = delete;
  FilteredKeyList& operator=(const FilteredKeyList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(keys_.size()); }
  uint32_t At(int32_t index) const { return keys_[static_cast<size_t>(index)]; }

  // Stores key at index (index = Count() appends) and marks it in the
  // filter of index's block. Filter bits are never cleared. Replacing a key
  // retires the trie: searches then rely on the block filters alone.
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
  static uint32_t KeyOf(const void* owner, int32_t position);

  std::vector<uint32_t> keys_;
  std::vector<uint32_t> filter_;
  int32_t covered_ = 0;  // key positions the filter words cover, a multiple of delta_
  int32_t delta_;
  KeyTrie present_;            // every key appended, by position
  bool presentValid_ = true;   // false once a key was replaced
};

}  // namespace qm
