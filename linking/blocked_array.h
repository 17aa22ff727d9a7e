// blocked_array.h -- an append-only array kept in fixed-size blocks, so that
// growing it never moves or copies what it already holds and references to
// its elements stay valid. The storage of the link list and the key trie.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

#include "support/large_blocks.h"

namespace qm {

// kBlockBits: log2 of the elements per block. Elements are plain data: they
// are copied in by push_back and never destroyed one by one.
template <typename T, unsigned kBlockBits>
class BlockedArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "blocked arrays hold plain records");

 public:
  static constexpr size_t kBlockSize = size_t{1} << kBlockBits;
  static constexpr size_t kBlockMask = kBlockSize - 1;

  BlockedArray() = default;
  BlockedArray(const BlockedArray&) = delete;
  BlockedArray& operator=(const BlockedArray&) = delete;
  BlockedArray(BlockedArray&& other) noexcept { TakeFrom(other); }
  BlockedArray& operator=(BlockedArray&& other) noexcept {
    if (this != &other) {
      clear();
      TakeFrom(other);
    }
    return *this;
  }
  ~BlockedArray() { clear(); }

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  T& operator[](size_t i) { return blocks_[i >> kBlockBits][i & kBlockMask]; }
  const T& operator[](size_t i) const { return blocks_[i >> kBlockBits][i & kBlockMask]; }

  // Appends one element and returns its index.
  size_t push_back(const T& value) {
    if ((count_ & kBlockMask) == 0 && (count_ >> kBlockBits) == blocks_.size()) AddBlock();
    new (&blocks_[count_ >> kBlockBits][count_ & kBlockMask]) T(value);
    return count_++;
  }

  // Drops every element and returns the memory.
  void clear() {
    const size_t heapBlocks = std::min(blocks_.size(), kHeapBlocks);
    for (size_t b = 0; b < heapBlocks; ++b) ::operator delete(blocks_[b], kAlignment);
    for (void* slab : slabs_) ReleaseLargeBlock(slab, kSlabBytes);
    std::vector<T*>().swap(blocks_);
    std::vector<void*>().swap(slabs_);
    slabBlocksLeft_ = 0;
    count_ = 0;
  }

  // Bytes held by the blocks (not counting the block directory, nor the
  // untouched tail of the last large block).
  size_t MemoryUsed() const { return blocks_.size() * kBlockBytes; }

 private:
  // A small array takes its blocks from the heap one by one. Past
  // kLargeBlockAlign bytes, blocks are carved out of large blocks of about
  // 8 MB, which the system can back with large pages.
  static constexpr size_t kBlockBytes = kBlockSize * sizeof(T);
  static constexpr std::align_val_t kAlignment{alignof(T) > alignof(std::max_align_t)
                                                   ? alignof(T)
                                                   : alignof(std::max_align_t)};
  static constexpr size_t kHeapBlocks = std::max<size_t>(1, kLargeBlockAlign / kBlockBytes);
  static constexpr size_t kSlabBlocks = std::max<size_t>(1, (size_t{8} << 20) / kBlockBytes);
  static constexpr size_t kSlabBytes =
      (kSlabBlocks * kBlockBytes + kLargeBlockAlign - 1) / kLargeBlockAlign * kLargeBlockAlign;

  void AddBlock() {
    blocks_.reserve(blocks_.size() + 1);  // so that nothing below leaks on failure
    if (blocks_.size() < kHeapBlocks) {
      blocks_.push_back(static_cast<T*>(::operator new(kBlockBytes, kAlignment)));
      return;
    }
    if (slabBlocksLeft_ == 0) {
      slabs_.reserve(slabs_.size() + 1);
      slabs_.push_back(ReserveLargeBlock(kSlabBytes));
      slabBlocksLeft_ = kSlabBlocks;
    }
    auto* slab = static_cast<std::byte*>(slabs_.back());
    blocks_.push_back(reinterpret_cast<T*>(slab + (kSlabBlocks - slabBlocksLeft_) * kBlockBytes));
    --slabBlocksLeft_;
  }

  void TakeFrom(BlockedArray& other) {
    blocks_ = std::move(other.blocks_);
    slabs_ = std::move(other.slabs_);
    slabBlocksLeft_ = other.slabBlocksLeft_;
    count_ = other.count_;
    other.blocks_.clear();
    other.slabs_.clear();
    other.slabBlocksLeft_ = 0;
    other.count_ = 0;
  }

  std::vector<T*> blocks_;
  std::vector<void*> slabs_;
  size_t slabBlocksLeft_ = 0;
  size_t count_ = 0;
};

}  // namespace qm
