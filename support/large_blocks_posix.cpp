// large_blocks_posix.cpp -- large blocks as anonymous mappings advised for
// transparent huge pages.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

#include "support/large_blocks.h"

namespace qm {

namespace {

size_t WholePages(size_t bytes) {
  static const size_t page = [] {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<size_t>(size) : size_t{4096};
  }();
  return (bytes + page - 1) / page * page;
}

}  // namespace

void* ReserveLargeBlock(size_t bytes) {
  bytes = WholePages(bytes);
  // Map one alignment more than asked and trim both ends, so that the block
  // starts on a large-page boundary.
  const size_t mapped = bytes + kLargeBlockAlign;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kLargeBlockAlign - 1) & ~(uintptr_t{kLargeBlockAlign} - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = start + mapped;
  const uintptr_t blockEnd = aligned + bytes;
  if (end > blockEnd) munmap(reinterpret_cast<void*>(blockEnd), end - blockEnd);
  void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(block, bytes, MADV_HUGEPAGE);  // only advice: ordinary pages serve as well
#endif
  return block;
}

void ReleaseLargeBlock(void* block, size_t bytes) {
  if (block != nullptr) munmap(block, WholePages(bytes));
}

}  // namespace qm
