// keyed_string_list_test.cpp -- finding strings by CRC, with strings forged
// to share one CRC, and the stale index after an insertion in the middle.
#include "linking/keyed_string_list.h"

#include <gtest/gtest.h>

#include <string>

#include "linking/crc32.h"
#include "testing/link_list_builder.h"

namespace qm {
namespace {

TEST(KeyedStringListTest, FindsEveryStringAndNothingElse) {
  KeyedStringList list(4);
  const std::string subjects[] = {"Hello", "hello", "HELLO WORLD", "none", "", "x"};
  // Six strings exceed the room for 4 asked for above, so the list also has to grow.
  for (const std::string& s : subjects) list.Append(s);
  ASSERT_EQ(list.Count(), 6);
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(list.Find(subjects[i]), i) << subjects[i];
    EXPECT_EQ(list.At(i), subjects[i]);
  }
  EXPECT_EQ(list.Find("Hello "), -1);
  EXPECT_EQ(list.Find("Hell"), -1);
}

TEST(KeyedStringListTest, StringsWithEqualCrcAreToldApart) {
  const uint32_t crc = Crc32Of("plumless");
  const std::string forged = testing::WithCrc32("Re: thread", crc);
  const std::string stranger = testing::WithCrc32("another subject", crc);
  // These checks confirm that the CRCs really collide; without that the lookups below would pass
  // without comparing any text.
  ASSERT_EQ(Crc32Of("buckeroo"), crc);
  ASSERT_EQ(Crc32Of(forged), crc);
  ASSERT_EQ(Crc32Of(stranger), crc);

  KeyedStringList list(128);
  list.Append("first");
  list.Append("plumless");
  list.Append("buckeroo");
  list.Append(forged);
  EXPECT_EQ(list.Find("plumless"), 1);
  EXPECT_EQ(list.Find("buckeroo"), 2);
  EXPECT_EQ(list.Find(forged), 3);
  // The stranger's CRC leads to a chain of three entries, and comparing the text turns all three
  // down.
  EXPECT_EQ(list.Find(stranger), -1);
  EXPECT_EQ(list.Find("first"), 0);
}

TEST(KeyedStringListTest, UniqueCrcIsTakenWithoutComparing) {
  // A different text with the single stored string's CRC is taken for it:
  // the list trusts a unique CRC.
  KeyedStringList list;
  list.Append("plumless");
  EXPECT_EQ(list.Find("buckeroo"), 0);
}

TEST(KeyedStringListTest, DuplicateStringsFindTheFirst) {
  KeyedStringList list;
  list.Append("same");
  list.Append("other");
  list.Append("same");
  // Entries 0 and 2 share a chain that yields 0 first.
  EXPECT_EQ(list.Find("same"), 0);
}

TEST(KeyedStringListTest, InsertionInTheMiddleMakesTheIndexStale) {
  KeyedStringList list;
  list.Append("a");
  list.Append("c");
  EXPECT_FALSE(list.stale());
  // Index 1 is below the count of 2, so "c" moves to position 2 while the trie still has it at 1.
  list.InsertAt(1, "b");
  EXPECT_TRUE(list.stale());
  // An append to a stale list adds no CRC, so the index does not recover.
  list.Append("d");
  EXPECT_TRUE(list.stale());
  const char* expected[] = {"a", "b", "c", "d"};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(list.At(i), expected[i]);
    EXPECT_EQ(list.Find(expected[i]), i);
  }
  EXPECT_EQ(list.Find("e"), -1);
}

TEST(KeyedStringListTest, DoneEmptiesTheList) {
  KeyedStringList list;
  list.Append("one");
  list.Done();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Find("one"), -1);
  // Index 0 is out of range after Done, and At answers with an empty view.
  EXPECT_EQ(list.At(0), "");
  // The next string takes index 0 again and is found through the emptied trie, refilled by this
  // append.
  list.Append("two");
  EXPECT_EQ(list.Find("two"), 0);
}

}  // namespace
}  // namespace qm
