// large_blocks_win32.cpp -- large blocks as committed VirtualAlloc regions,
// placed on a large-page boundary.
#include <windows.h>

#include <cstdint>
#include <new>

#include "support/large_blocks.h"

namespace qm {

void* ReserveLargeBlock(size_t bytes) {
  // VirtualAlloc aligns to 64 KiB only: find a free range one alignment
  // longer than asked, give it back and take the aligned part of it. Another
  // thread may take the range in between; then try again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    void* probe = ::VirtualAlloc(nullptr, bytes + kLargeBlockAlign, MEM_RESERVE, PAGE_NOACCESS);
    if (probe == nullptr) throw std::bad_alloc();
    const auto start = reinterpret_cast<uintptr_t>(probe);
    const uintptr_t aligned = (start + kLargeBlockAlign - 1) & ~(uintptr_t{kLargeBlockAlign} - 1);
    ::VirtualFree(probe, 0, MEM_RELEASE);
    void* block = ::VirtualAlloc(reinterpret_cast<void*>(aligned), bytes, MEM_RESERVE | MEM_COMMIT,
                                 PAGE_READWRITE);
    if (block != nullptr) return block;
  }
  // The alignment only helps the pager: an unaligned block serves as well.
  void* block = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void ReleaseLargeBlock(void* block, size_t) {
  if (block != nullptr) ::VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace qm
