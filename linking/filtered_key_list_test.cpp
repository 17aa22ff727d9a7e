// filtered_key_list_test.cpp -- searching a key list block by block.
#include "linking/filtered_key_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace qm {
namespace {

// Exercises the filtered key list through appends, replacement and searches, comparing positions
// with hand-worked values or a plain scan. The cases cover starts before, inside and past the
// list, keys that share a filter bit, a long fill with distinct keys, and a list emptied by Done.
// Here blocks of four put nine keys into three blocks, the last holding one.
TEST(FilteredKeyListTest, SearchFromAPosition) {
  FilteredKeyList list(4);  // blocks of four positions
  // position:           0   1   2   3    4   5   6   7    8
  const uint32_t keys[] = {10, 20, 30, 20, 40, 50, 20, 60, 70};
  for (uint32_t k : keys) list.Append(k);
  const struct {
    int32_t from;
    uint32_t key;
    int32_t expected;
  } cases[] = {
      {0, 20, 1},  {1, 20, 1},  {2, 20, 3},   // inside the first block
      {4, 20, 6},  {5, 20, 6},  {7, 20, -1},  // later blocks only
      {0, 70, 8},  {8, 70, 8},  {9, 70, -1},  // the short last block
      {0, 99, -1}, {-5, 10, 0}, {100, 10, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list.Search(c.from, c.key), c.expected) << "from " << c.from << " key " << c.key;
  }
}

TEST(FilteredKeyListTest, KeysSharingAFilterBitAreStillToldApart) {
  FilteredKeyList list(32);
  // Same bits 16..25, so the same filter bit; different low bits.
  const uint32_t a = 0x01230001u;
  const uint32_t b = 0x01230002u;
  list.Append(a);
  EXPECT_EQ(list.Search(0, b), -1);
  list.Append(b);
  // Both keys map to word 1, bit 3 of block 0, so the filter lets the block through and comparing
  // whole keys has to pass over position 0.
  EXPECT_EQ(list.Search(0, b), 1);
  EXPECT_EQ(list.Search(0, a), 0);
}

TEST(FilteredKeyListTest, GroupsLookedForBeforeEachAppend) {
  // The orphan tables' use: search for the key, append it when absent.
  FilteredKeyList list(32);
  for (uint32_t i = 0; i < 20000; ++i) {
    // The multiplier is odd, so the products modulo 2^32 differ for different i and each search
    // before an append must miss.
    const uint32_t key = i * 2654435761u;
    ASSERT_EQ(list.Search(0, key), -1);
    list.Append(key);
  }
  EXPECT_EQ(list.Search(0, 19999u * 2654435761u), 19999);
  EXPECT_EQ(list.Search(100, 50u * 2654435761u), -1);
}

TEST(FilteredKeyListTest, PutAtReplacesAndEmptyListFindsNothing) {
  FilteredKeyList list(32);
  EXPECT_EQ(list.Search(0, 1), -1);
  list.Append(1);
  list.Append(2);
  // Replacing retires the trie, so the searches below go through the filter, where 1, 2 and 3
  // share one bit and the key comparison decides.
  list.PutAt(0, 3);
  EXPECT_EQ(list.At(0), 3u);
  EXPECT_EQ(list.Search(0, 3), 0);
  EXPECT_EQ(list.Search(0, 1), -1);
  list.Done();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Search(0, 2), -1);
}

TEST(FilteredKeyListTest, AgreesWithAPlainScan) {
  std::mt19937 random(7);
  FilteredKeyList list(32);
  std::vector<uint32_t> plain;
  for (int i = 0; i < 5000; ++i) {
    // Keys at i = 3, 6, 9 and so on repeat earlier ones, so the first match at or after from
    // matters.
    uint32_t key = (i % 3 == 0 && !plain.empty()) ? plain[random() % plain.size()] : random();
    list.Append(key);
    plain.push_back(key);
  }
  for (int i = 0; i < 3000; ++i) {
    int32_t from = static_cast<int32_t>(random() % plain.size());
    uint32_t key = i % 3 == 0 ? static_cast<uint32_t>(random()) : plain[random() % plain.size()];
    int32_t expected = -1;
    for (size_t p = static_cast<size_t>(from); p < plain.size(); ++p) {
      if (plain[p] == key) {
        expected = static_cast<int32_t>(p);
        break;
      }
    }
    ASSERT_EQ(list.Search(from, key), expected);
  }
}

}  // namespace
}  // namespace qm
