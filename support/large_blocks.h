// large_blocks.h -- memory for the big tables of a run (link records, key
// tries). A large block is taken straight from the system, zero-filled and
// aligned to kLargeBlockAlign, so that the system may back it with large
// pages: a base of a million messages then costs a few dozen page faults
// instead of tens of thousands.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace qm {

constexpr size_t kLargeBlockAlign = size_t{2} << 20;

// A block of at least bytes, starting on a kLargeBlockAlign boundary. Only
// the whole large pages inside it are large: a tail shorter than one is
// kept in ordinary pages, so that the part of it never touched costs no
// memory. Throws std::bad_alloc when the system has no memory left.
void* ReserveLargeBlock(size_t bytes);
// Gives back a block from ReserveLargeBlock, with the same size.
void ReleaseLargeBlock(void* block, size_t bytes);

// A buffer of count plain elements in one large block, zero-filled, given
// back when the buffer goes.
template <typename T>
class LargeBuffer {
 public:
  explicit LargeBuffer(size_t count)
      : bytes_((count == 0 ? 1 : count) * sizeof(T)),
        data_(static_cast<T*>(ReserveLargeBlock(bytes_))) {}
  ~LargeBuffer() { ReleaseLargeBlock(data_, bytes_); }
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;

  T* data() { return data_; }
  T& operator[](size_t i) { return data_[i]; }

 private:
  size_t bytes_;
  T* data_;
};

// A LargeBuffer of count elements, or none when the system has no memory
// for it (callers that can do without one then take a slower way).
template <typename T>
std::unique_ptr<LargeBuffer<T>> TryLargeBuffer(size_t count) {
  try {
    return std::make_unique<LargeBuffer<T>>(count);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace qm
