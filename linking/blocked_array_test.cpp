// blocked_array_test.cpp -- the blocked array across its heap blocks and the
// large blocks that follow them, moved and emptied.
#include "linking/blocked_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace qm {
namespace {

struct Pair {
  uint32_t key;
  int32_t value;
};

TEST(BlockedArrayTest, ElementsStayPutAcrossHeapAndLargeBlocks) {
  // 8 KB blocks: the first 2 MB come from the heap, the rest (about 22 MB)
  // out of large blocks, three of them.
  BlockedArray<Pair, 10> array;
  constexpr size_t kCount = 3'000'000;
  const Pair* first = nullptr;
  for (size_t i = 0; i < kCount; ++i) {
    ASSERT_EQ(array.push_back(Pair{static_cast<uint32_t>(i * 7), static_cast<int32_t>(i)}), i);
    if (i == 0) first = &array[0];
  }
  EXPECT_EQ(&array[0], first) << "growing moves nothing";
  EXPECT_EQ(array.MemoryUsed(), (kCount + 1023) / 1024 * 1024 * sizeof(Pair));

  BlockedArray<Pair, 10> moved(std::move(array));
  EXPECT_TRUE(array.empty());
  ASSERT_EQ(moved.size(), kCount);
  for (size_t i = 0; i < kCount; i += 997) {
    ASSERT_EQ(moved[i].key, i * 7);
    ASSERT_EQ(moved[i].value, static_cast<int32_t>(i));
  }
  EXPECT_EQ(moved[kCount - 1].value, static_cast<int32_t>(kCount - 1));

  moved.clear();
  EXPECT_EQ(moved.MemoryUsed(), 0u);
  EXPECT_EQ(moved.push_back(Pair{1, 2}), 0u);
  EXPECT_EQ(moved[0].value, 2);

  array = std::move(moved);  // the moved-from array is usable again
  EXPECT_EQ(array.size(), 1u);
  EXPECT_EQ(array[0].key, 1u);
}

// Room reserved ahead comes in one large block; an array that outgrows it
// goes on in ordinary slabs, and one that stays below it leaves the rest
// untouched. Reserving a small array, or a filled one, changes nothing.
TEST(BlockedArrayTest, ReservedRoomAndWhatLiesBeyondIt) {
  for (size_t count : {size_t{100}, size_t{600'000}, size_t{2'500'000}}) {
    SCOPED_TRACE(count);
    BlockedArray<Pair, 10> array;
    array.Reserve(1'000'000);
    array.Reserve(5);  // ignored: room is there
    for (size_t i = 0; i < count; ++i) {
      ASSERT_EQ(array.push_back(Pair{static_cast<uint32_t>(i), static_cast<int32_t>(i * 3)}), i);
    }
    for (size_t i = 0; i < count; i += 331) ASSERT_EQ(array[i].value, static_cast<int32_t>(i * 3));
    EXPECT_EQ(array[count - 1].key, count - 1);
    EXPECT_EQ(array.MemoryUsed(), (count + 1023) / 1024 * 1024 * sizeof(Pair));
    array.clear();
    array.Reserve(3000);  // within the heap blocks
    EXPECT_EQ(array.push_back(Pair{4, 5}), 0u);
    EXPECT_EQ(array[0].value, 5);
  }
}

}  // namespace
}  // namespace qm
