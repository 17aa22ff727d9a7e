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
    for (size_t b = 0; b < heapBlocks_; ++b) ::operator delete(blocks_[b], kAlignment);
    for (const Slab& slab : slabs_) ReleaseLargeBlock(slab.memory, slab.bytes);
    std::vector<T*>().swap(blocks_);
    std::vector<Slab>().swap(slabs_);
    slabBlocksLeft_ = 0;
    heapBlocks_ = 0;
    count_ = 0;
  }

  // Room for count elements in all, taken now in one large block when they
  // will not fit into the heap blocks: an array whose size is known ahead
  // then holds no tail of a slab it does not use. Only on an empty array.
  void Reserve(size_t count) {
    if (count_ != 0 || !blocks_.empty() || count <= kHeapBlocks * kBlockSize) return;
    const size_t blocks = (count + kBlockMask) >> kBlockBits;
    AddSlab(blocks);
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
  struct Slab {
    void* memory;
    size_t bytes;
  };

  void AddBlock() {
    blocks_.reserve(blocks_.size() + 1);  // so that nothing below leaks on failure
    if (slabs_.empty() && blocks_.size() < kHeapBlocks) {
      blocks_.push_back(static_cast<T*>(::operator new(kBlockBytes, kAlignment)));
      ++heapBlocks_;
      return;
    }
    if (slabBlocksLeft_ == 0) AddSlab(kSlabBlocks);
    const Slab& slab = slabs_.back();
    auto* memory = static_cast<std::byte*>(slab.memory);
    blocks_.push_back(reinterpret_cast<T*>(memory + slab.bytes - slabBlocksLeft_ * kBlockBytes));
    --slabBlocksLeft_;
  }

  void AddSlab(size_t blocks) {
    slabs_.reserve(slabs_.size() + 1);
    blocks_.reserve(blocks_.size() + blocks);
    const size_t bytes = blocks * kBlockBytes;
    slabs_.push_back(Slab{ReserveLargeBlock(bytes), bytes});
    slabBlocksLeft_ = blocks;
  }

  void TakeFrom(BlockedArray& other) {
    blocks_ = std::move(other.blocks_);
    slabs_ = std::move(other.slabs_);
    slabBlocksLeft_ = other.slabBlocksLeft_;
    heapBlocks_ = other.heapBlocks_;
    count_ = other.count_;
    other.blocks_.clear();
    other.slabs_.clear();
    other.slabBlocksLeft_ = 0;
    other.heapBlocks_ = 0;
    other.count_ = 0;
  }

  std::vector<T*> blocks_;
  std::vector<Slab> slabs_;
  size_t slabBlocksLeft_ = 0;
  size_t heapBlocks_ = 0;  // the first blocks, taken from the heap
  size_t count_ = 0;
};

}  // namespace qm
