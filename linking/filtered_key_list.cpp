// filtered_key_list.cpp -- the block filters and the search that uses them.
#include "linking/filtered_key_list.h"

namespace qm {

FilteredKeyList::FilteredKeyList(int32_t delta) : delta_(delta > 0 ? delta : 1) {}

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
  } else {
    keys_[static_cast<size_t>(index)] = key;
  }
}

int32_t FilteredKeyList::Search(int32_t from, uint32_t key) {
  if (Count() >= covered_) ExtendFilter();
  if (from < 0) from = 0;
  const int32_t count = Count();
  const uint32_t bit = BitOf(key);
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
}

}  // namespace qm
