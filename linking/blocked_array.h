// blocked_array.h -- an append-only array kept in fixed-size blocks, so that
// growing it never moves or copies what it already holds and references to
// its elements stay valid. The storage of the link list and the key trie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qm {

// kBlockBits: log2 of the elements per block. T is copied with its copy
// assignment; new blocks are filled with default-constructed elements.
template <typename T, unsigned kBlockBits>
class BlockedArray {
 public:
  static constexpr size_t kBlockSize = size_t{1} << kBlockBits;
  static constexpr size_t kBlockMask = kBlockSize - 1;

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  T& operator[](size_t i) { return blocks_[i >> kBlockBits][i & kBlockMask]; }
  const T& operator[](size_t i) const { return blocks_[i >> kBlockBits][i & kBlockMask]; }

  // Appends one element and returns its index.
  size_t push_back(const T& value) {
    if ((count_ & kBlockMask) == 0 && (count_ >> kBlockBits) == blocks_.size()) {
      blocks_.push_back(std::make_unique<T[]>(kBlockSize));
    }
    (*this)[count_] = value;
    return count_++;
  }

  // Drops every element and returns the memory.
  void clear() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    count_ = 0;
  }

  // Bytes held by the blocks (not counting the block directory).
  size_t MemoryUsed() const { return blocks_.size() * kBlockSize * sizeof(T); }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t count_ = 0;
};

}  // namespace qm
