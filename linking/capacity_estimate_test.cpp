// capacity_estimate_test.cpp -- how many records the memory report and the
// linkers count into a memory amount.
#include "linking/capacity_estimate.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(CapacityEstimate, Examples) {
  struct Case {
    int32_t memory, recordSize, pageSize, indexStep, expected;
  };
  const Case cases[] = {
      {1000000, 74, 512, 0, 11776},  // 23 whole pages: remainder 10816 / 74 = 146 < 256
      {1000000, 83, 8192, 0, 10000}, // shifted: s = 9, q = 625, 625 << 4
      {1000000, 83, 8192, 1024, 8192},  // index adds 40 * 4 * 1024 per page
      {2147483647, 83, 8192, 0, 2621 << 13},  // s = 0: q = 2621
      {0, 83, 8192, 0, 0},
      {819199, 83, 8192, 0, 8184},  // s = 10: q = 1023, shifted left by 3
      {100, 83, 8192, 0, 0},
      {-5, 74, 512, 0, 0},
      {1000, 0, 512, 0, 0},  // nonsense sizes give nothing rather than a fault
      {1000, 74, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CapacityEstimate(c.memory, c.recordSize, c.pageSize, c.indexStep), c.expected)
        << c.memory << " " << c.recordSize << " " << c.pageSize << " " << c.indexStep;
  }
}

}  // namespace
}  // namespace qm
