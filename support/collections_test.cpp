// collections_test.cpp -- block growth and release, DeleteAt's move of the
// last item, InsertAt's shift across blocks, string storage and the list.
#include "support/collections.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qm {
namespace {

// Exercises the collections and the list through their public methods, comparing counts, block
// figures and contents after each group of changes. Small deltas such as 2, 3 or 4 bring block
// boundaries into play after a few items. Items and Records copy a collection out in index order,
// so its whole contents can be compared with one expected vector.
std::vector<std::string> Items(const StringCollection& c) {
  std::vector<std::string> items;
  for (uint32_t i = 0; i < c.Count(); ++i) items.push_back(c.GetAt(i));
  return items;
}

template <typename T>
std::vector<T> Records(const RecordCollection<T>& c) {
  std::vector<T> items;
  for (uint32_t i = 0; i < c.Count(); ++i) items.push_back(*c.At(i));
  return items;
}

TEST(CollectionsTest, NewCollectionIsEmpty) {
  StringCollection strings(kNoLimit, 8);
  EXPECT_EQ(strings.Count(), 0u);
  EXPECT_EQ(strings.LastBlock(), 0);
  EXPECT_EQ(strings.LastBlockCount(), 0);
  EXPECT_EQ(strings.DirectoryCapacity(), 64);
  EXPECT_TRUE(strings.At(0).empty());
  EXPECT_EQ(strings.GetAt(0), "");
  RecordCollection<uint32_t> numbers(kNoLimit, 8);
  EXPECT_EQ(numbers.At(0), nullptr);
  // A marker value, to show that a failed GetAt leaves dest alone.
  uint32_t untouched = 77;
  EXPECT_FALSE(numbers.GetAt(0, untouched));
  EXPECT_EQ(untouched, 77u);
}

TEST(CollectionsTest, BlocksComeAndGo) {
  constexpr int32_t kDelta = 4;
  RecordCollection<uint32_t> c(kNoLimit, kDelta);
  // The bound is inclusive, so five items go in: four fill block 0 and the fifth opens block 1.
  for (uint32_t i = 0; i <= kDelta; ++i) c.Append(i);
  EXPECT_EQ(c.LastBlock(), 1);
  EXPECT_EQ(c.LastBlockCount(), 1);
  c.DeleteAt(c.Count() - 1);
  EXPECT_EQ(c.LastBlock(), 0);
  // With block 1 released, block 0 is the last block again and counts as full, so the next append
  // has to grow.
  EXPECT_EQ(c.LastBlockCount(), kDelta);
  EXPECT_EQ(c.Count(), static_cast<uint32_t>(kDelta));
}

TEST(CollectionsTest, DirectoryDoublesAndItemsStayPut) {
  constexpr int32_t kDelta = 2;
  RecordCollection<uint32_t> c(kNoLimit, kDelta);
  c.Append(1000);
  const uint32_t* first = c.At(0);
  // Together with the first append this makes 129 items. 128 of them fill blocks 0 to 63, and the
  // last needs block 64, which no longer fits a directory of 64.
  for (uint32_t i = 1; i <= 64 * kDelta; ++i) c.Append(1000 + i);
  EXPECT_EQ(c.DirectoryCapacity(), 128);
  EXPECT_EQ(c.LastBlock(), 64);
  // Doubling the directory moves the owners of the blocks, not the blocks, so the address taken
  // earlier still holds.
  EXPECT_EQ(c.At(0), first);  // appending never moves an item
  for (uint32_t i = 0; i < c.Count(); ++i) ASSERT_EQ(*c.At(i), 1000 + i);
}

TEST(CollectionsTest, InsertShiftsAcrossBlocks) {
  constexpr int32_t kDelta = 4;
  RecordCollection<uint32_t> c(kNoLimit, kDelta);
  for (uint32_t i = 0; i < 3 * kDelta; ++i) c.Append(i);
  // Twelve items fill three blocks exactly, so this insert first opens block 3 and then shifts
  // eleven items up, across every block boundary.
  ASSERT_TRUE(c.InsertAt(1, 99));
  std::vector<uint32_t> want = {0, 99, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  EXPECT_EQ(Records(c), want);
  EXPECT_EQ(c.LastBlock(), 3);
  EXPECT_EQ(c.LastBlockCount(), 1);
  // Inserting inside the last block and past the end.
  ASSERT_TRUE(c.InsertAt(12, 50));
  // The count is 14 here, so index 500 is taken as position 14.
  ASSERT_TRUE(c.InsertAt(500, 60));  // beyond the count: appended
  want = {0, 99, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 50, 11, 60};
  EXPECT_EQ(Records(c), want);
}

TEST(CollectionsTest, DeleteMovesTheLastItemIntoTheHole) {
  StringCollection c;
  for (const char* s : {"a", "b", "c"}) AppendString(&c, s);
  // "c", the last item, fills the hole at 0, so the order becomes c, b.
  c.DeleteAt(0);
  EXPECT_EQ(Items(c), (std::vector<std::string>{"c", "b"}));
  c.DeleteAt(1);  // the last item: the list just gets shorter
  EXPECT_EQ(Items(c), (std::vector<std::string>{"c"}));
  c.DeleteAt(5);  // out of range: nothing
  EXPECT_EQ(c.Count(), 1u);

  // Parallel lists deleted at the same index stay aligned.
  StringCollection tags;
  RecordCollection<int32_t> numbers;
  for (int32_t i = 0; i < 10; ++i) {
    tags.InsertAt(kAppend, "T" + std::to_string(i));
    numbers.Append(i);
  }
  // Starting from 0 to 9, deleting index 3 brings in 9, index 0 brings in 8, index 7 is by then
  // the last item and just goes, and index 2 brings in 6. Both lists end as 8, 1, 6, 9, 4, 5.
  for (uint32_t index : {3u, 0u, 7u, 2u}) {
    tags.DeleteAt(index);
    numbers.DeleteAt(index);
  }
  for (uint32_t i = 0; i < tags.Count(); ++i) {
    EXPECT_EQ(tags.GetAt(i), "T" + std::to_string(*numbers.At(i)));
  }
}

TEST(CollectionsTest, StringStorage) {
  StringCollection c(kNoLimit, 2);
  c.InsertAt(kAppend, "");
  c.InsertAt(kAppend, "abc");
  EXPECT_EQ(c.Count(), 2u);
  EXPECT_TRUE(c.At(0).empty());
  EXPECT_EQ(c.GetAt(0), "");
  EXPECT_EQ(c.ItemLength(1), 3u);
  // The explicit length is needed: built from the literal alone, the string would stop at the zero
  // byte.
  const std::string withNul("a\0b", 3);
  c.PutAt(0, withNul);
  EXPECT_EQ(c.GetAt(0), withNul);
  // Storing the empty text leaves a null slot, but the item still counts.
  c.PutAt(1, "");
  EXPECT_TRUE(c.At(1).empty());
  c.PutAt(9, "nowhere");  // out of range: nothing
  EXPECT_EQ(c.Count(), 2u);
  const std::string longText(1000, 'x');  // not cut
  // Two items fill the block of 2, so this insert also grows the storage before it shifts them.
  c.InsertAt(0, longText);
  EXPECT_EQ(c.GetAt(0), longText);
  EXPECT_EQ(c.GetAt(1), withNul);
  c.Clear();
  EXPECT_EQ(c.Count(), 0u);
}

TEST(CollectionsTest, LimitRefusesInserts) {
  StringCollection c(2, 4);
  EXPECT_TRUE(c.InsertAt(kAppend, "a"));
  EXPECT_TRUE(c.InsertAt(kAppend, "b"));
  // The block of 4 still has room, so it is the limit of 2 that refuses; the check comes before
  // the shift, which leaves a and b in place.
  EXPECT_FALSE(c.InsertAt(0, "c"));
  EXPECT_EQ(Items(c), (std::vector<std::string>{"a", "b"}));
}

TEST(CollectionsTest, FindString) {
  StringCollection c;
  for (const char* s : {"x", "abc", "abc"}) AppendString(&c, s);
  EXPECT_EQ(FindString(&c, 1, "abc"), 2);
  // The start position is itself searched, so 3 finds the second "abc" and passes over the one at
  // 2.
  EXPECT_EQ(FindString(&c, 3, "abc"), 3);
  EXPECT_EQ(FindString(&c, 1, "ABC"), -1);
  EXPECT_EQ(FindString(&c, 1, "ab"), -1);
  EXPECT_EQ(FindString(nullptr, 1, "x"), -1);
  AppendString(nullptr, "ignored");
}

// Counts its own destruction through a pointer, so the total can be read after the object is gone.
struct Tracked {
  explicit Tracked(int* counter) : released(counter) {}
  ~Tracked() { ++*released; }
  int* released;
};

TEST(CollectionsTest, ObjectsAreOwned) {
  // Declared outside the inner scope because the collection's destructor still writes to it.
  int released = 0;
  {
    ObjectCollection<Tracked> c(kNoLimit, 2);
    for (int i = 0; i < 5; ++i) c.Append(std::make_unique<Tracked>(&released));
    Tracked* last = c.At(4);
    c.DeleteAt(1);
    EXPECT_EQ(released, 1);
    // The object from index 4 now sits at index 1 at the same address: the pointer moved, not the
    // object.
    EXPECT_EQ(c.At(1), last);
    EXPECT_EQ(c.At(4), nullptr);
  }
  // One from DeleteAt and four from the collection's destructor.
  EXPECT_EQ(released, 5);
}

struct Record {
  int32_t number = 0;
  char text[20] = {};
};

TEST(CollectionsTest, LargerRecordsAreCopied) {
  RecordCollection<Record> c(kNoLimit, 3);
  Record r;
  r.number = 5;
  c.Append(r);
  r.number = 6;  // the collection holds its own copy
  EXPECT_EQ(c.At(0)->number, 5);
  c.At(0)->number = 7;  // At exposes the stored item
  Record out;
  ASSERT_TRUE(c.GetAt(0, out));
  EXPECT_EQ(out.number, 7);
  // r still holds 6, which replaces the 7 written through At.
  c.PutAt(0, r);
  EXPECT_EQ(c[0].number, 6);
}

TEST(CollectionsTest, StringListKeepsOrderAndReleasesAll) {
  StringList list;
  EXPECT_TRUE(list.Empty());
  // The list gives the empty text a node of its own, where a StringCollection would hold a null
  // slot.
  for (const char* s : {"one", "", "three"}) list.Append(s);
  std::vector<std::string> texts;
  for (StringNode* node = list.Head(); node != nullptr; node = StringListNext(node)) {
    texts.push_back(node->Text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "", "three"}));
  EXPECT_EQ(list.Last()->Text, "three");
  // Two steps back from "three" pass the empty text and reach "one", which checks the Prev links.
  EXPECT_EQ(list.Last()->Prev->Prev, list.Head());
  list.Clear();
  EXPECT_TRUE(list.Empty());
  // Clear must reset the tail too, or the next Append would link to a deleted node.
  EXPECT_EQ(list.Last(), nullptr);
}

}  // namespace
}  // namespace qm
