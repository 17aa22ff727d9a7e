// capacity_estimate.cpp -- the record count that fits into a memory amount.
#include "linking/capacity_estimate.h"

#include <cstdint>

namespace qm {

int32_t CapacityEstimate(int32_t memory, int32_t recordSize, int32_t pageSize,
                         int32_t indexStep) {
  if (recordSize <= 0 || pageSize <= 0) return 0;
  // Rounded up to 16 bytes, plus 4: 83 becomes 100.
  int64_t perRecord = ((static_cast<int64_t>(recordSize) + 15) & 0xFFF0) + 4;
  int64_t perPage = perRecord * pageSize;
  if (indexStep > 0) {
    // Five 4-byte index slots per record, rounded up to whole steps.
    int64_t steps = (5 * static_cast<int64_t>(pageSize) + indexStep - 1) / indexStep;
    perPage += steps * 4 * indexStep;
  }
  if (perPage <= 0 || perPage > INT32_MAX) return 0;
  int32_t page = static_cast<int32_t>(perPage);

  // A remainder below 256 records is dropped; negative memory also ends here.
  if ((memory % page) / recordSize < 256) {
    return static_cast<int32_t>((memory / page) * static_cast<int64_t>(pageSize));
  }
  // memory > 0 here: the remainder above was positive.
  int shift = 0;
  while (INT32_MAX / (static_cast<int64_t>(memory) << shift) > 4) ++shift;
  // Scaling by 2^shift keeps the fraction of a page: 2000000 bytes in pages of 819200 give shift 8
  // and quotient 625, then 625 << (13 - 8) = 20000 records.
  int32_t quotient = static_cast<int32_t>((static_cast<int64_t>(memory) << shift) / page);
  int log2Page = 0;
  while ((int64_t{1} << log2Page) < pageSize) ++log2Page;
  if (log2Page >= shift) {
    return static_cast<int32_t>(static_cast<uint32_t>(quotient) << (log2Page - shift));
  }
  return quotient >> (shift - log2Page);
}

}  // namespace qm
