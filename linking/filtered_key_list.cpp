// filtered_key_list.cpp -- the block filters and the search that uses them.
#include "linking/filtered_key_list.h"

namespace qm {

// Finds keys in a growing list without scanning all of it. PutAt sets the key's bit in its block's
// filter and, when appending, feeds the trie; Search asks the trie first, then scans the blocks
// whose filter bit is set. ExtendFilter has to run before a filter word of a new block is touched.
// A delta of 0 or less becomes 1, since positions are divided by it.
FilteredKeyList::FilteredKeyList(int32_t delta)
    : delta_(delta > 0 ? delta : 1), present_(&FilteredKeyList::KeyOf, this) {}

uint32_t FilteredKeyList::KeyOf(const void* owner, int32_t position) {
  const auto* self = static_cast<const FilteredKeyList*>(owner);
  return self->keys_[static_cast<size_t>(position)];
}

void FilteredKeyList::ExtendFilter() {
  while (covered_ <= Count()) {
    filter_.insert(filter_.end(), kWordsPerBlock, 0u);
    covered_ += delta_;
  }
}

void FilteredKeyList::PutAt(int32_t index, uint32_t key) {
  if (index < 0 || index > Count()) return;
  if (index >= covered_) ExtendFilter();
  filter_[WordIndex(index / delta_, key)] |= BitOf(key);
  if (index == Count()) {
    keys_.push_back(key);
    if (presentValid_) present_.Insert(key, index);
  } else {
    keys_[static_cast<size_t>(index)] = key;
    // The trie does not know the new key, so its answer "none" could hide a key that is stored.
    presentValid_ = false;
  }
}

int32_t FilteredKeyList::Search(int32_t from, uint32_t key) {
  if (Count() >= covered_) ExtendFilter();
  if (from < 0) from = 0;
  if (presentValid_ && present_.Lookup(key).found == KeyTrie::Found::kNone) return -1;
  const int32_t count = Count();
  const uint32_t bit = BitOf(key);
  // From 70 with blocks of 32 the search starts in block 2 at offset 6 and scans 70 to 95; later
  // blocks start at offset 0.
  for (int32_t block = from / delta_, offset = from % delta_; block * delta_ < count;
       ++block, offset = 0) {
    if ((filter_[WordIndex(block, key)] & bit) == 0) continue;
    int32_t end = block * delta_ + delta_;
    if (end > count) end = count;
    for (int32_t i = block * delta_ + offset; i < end; ++i) {
      if (keys_[static_cast<size_t>(i)] == key) return i;
    }
  }
  return -1;
}

void FilteredKeyList::Done() {
  keys_.clear();
  keys_.shrink_to_fit();
  filter_.clear();
  filter_.shrink_to_fit();
  covered_ = 0;
  present_.Done();
  presentValid_ = true;
}

}  // namespace qm
