// link_list_test.cpp -- the lookups over a link list: positions by number,
// parents by identifier, orphan groups and predecessors in stored chains.
#include "linking/link_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string_view>
#include <vector>

#include "testing/link_list_builder.h"

namespace qm {
namespace {

using testing::LinkFixture;
using testing::MessageDesc;
using testing::Msg;

std::vector<MessageDesc> Numbers(const std::vector<int32_t>& numbers) {
  std::vector<MessageDesc> messages;
  for (int32_t n : numbers) messages.push_back(Msg(n));
  return messages;
}

TEST(FindPositionTest, SortedLists) {
  LinkFixture dense(Numbers({1, 2, 3, 4, 5, 6, 7, 8}));
  LinkFixture sparse(Numbers({5, 9, 10, 20, 1000, 1001, 5000}));
  LinkFixture single(Numbers({42}));
  LinkFixture empty(Numbers({}));
  const struct {
    const LinkFixture* fixture;
    int32_t number;
    int32_t expected;
  } cases[] = {
      {&dense, 1, 0},     {&dense, 8, 7},     {&dense, 5, 4},      {&dense, 0, -1},
      {&dense, 9, -1},    {&dense, -3, -1},   {&sparse, 5, 0},     {&sparse, 9, 1},
      {&sparse, 20, 3},   {&sparse, 1000, 4}, {&sparse, 1001, 5},  {&sparse, 5000, 6},
      {&sparse, 6, -1},   {&sparse, 4, -1},   {&sparse, 999, -1},  {&sparse, 6000, -1},
      {&single, 42, 0},   {&single, 41, -1},  {&single, 43, -1},   {&empty, 1, -1},
      {&sparse, INT32_MAX, -1}, {&sparse, INT32_MIN, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindPosition(c.fixture->list, c.number), c.expected) << c.number;
  }
}

TEST(FindPositionTest, TwinsAreFoundThroughEitherRecord) {
  LinkFixture fixture(Numbers({1, 2, 2, 3, 3, 4}));
  for (int32_t number : {2, 3}) {
    int32_t position = FindPosition(fixture.list, number);
    ASSERT_NE(position, -1);
    EXPECT_EQ(fixture.list[position].number, number);
  }
  EXPECT_EQ(fixture.list.TwinOf(1), 2);
  EXPECT_EQ(fixture.list.TwinOf(2), 2);
  EXPECT_EQ(fixture.list.TwinOf(5), 5);
}

TEST(FindPositionTest, LargeListWithGapsFindsEveryNumber) {
  std::mt19937 random(99);
  std::vector<int32_t> numbers;
  int32_t n = 100;
  for (int i = 0; i < 100000; ++i) {
    n += 1 + static_cast<int32_t>(random() % (i % 1000 == 0 ? 5000 : 3));
    numbers.push_back(n);
  }
  LinkFixture fixture(Numbers(numbers));
  for (size_t i = 0; i < numbers.size(); i += 7) {
    ASSERT_EQ(FindPosition(fixture.list, numbers[i]), static_cast<int32_t>(i));
  }
  for (int i = 0; i < 5000; ++i) {
    int32_t probe = 100 + static_cast<int32_t>(random() % static_cast<uint32_t>(n));
    bool present = std::binary_search(numbers.begin(), numbers.end(), probe);
    int32_t found = FindPosition(fixture.list, probe);
    ASSERT_EQ(found != -1, present) << probe;
  }
}

TEST(FindPositionTest, UnsortedListsUseTheNumberFilter) {
  // Three blocks of 8192 records; numbers descend, with a stray small one
  // in the last block.
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < 3 * 8192; ++i) numbers.push_back(100000 - i);
  numbers[2 * 8192 + 17] = 5;
  LinkFixture fixture(Numbers(numbers));
  ASSERT_TRUE(fixture.list.unsorted);
  EXPECT_EQ(FindPosition(fixture.list, 100000), -1);  // no filter yet
  fixture.list.BuildNumberFilter();
  const struct {
    int32_t number;
    int32_t expected;
  } cases[] = {
      {100000, 0}, {100000 - 8191, 8191}, {100000 - 8192, 8192}, {5, 2 * 8192 + 17},
      {100000 - (2 * 8192 + 17), -1},  // replaced by 5
      {100001, -1}, {6, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(FindPosition(fixture.list, c.number), c.expected);
  fixture.list.ReleaseNumberFilter();
  EXPECT_EQ(FindPosition(fixture.list, 5), -1);
}

// A list of records numbered 1.. with explicit identifiers: (key, text) pairs
// that need not be each other's CRC, as forged identifiers are.
struct Ids {
  MessageKey id;
  MessageKey reply;
};
MessageKey Key(uint32_t key, std::string_view text) {
  MessageKey k;
  k.key = key;
  k.text.Assign(text);
  return k;
}
void FillList(LinkList& list, const std::vector<Ids>& records) {
  for (size_t i = 0; i < records.size(); ++i) {
    LinkRecord r;
    r.number = static_cast<int32_t>(i + 1);
    list.Append(r, records[i].id, records[i].reply);
  }
  list.Seal();
}

TEST(FindParentTest, LinearSearchStartsAtTheLastHitAndWraps) {
  LinkFixture fixture({
      Msg(1).Id("a"), Msg(2).Id("b"), Msg(3).Id("dup"),
      Msg(4).Id("c"), Msg(5).Id("d"), Msg(6).Id("e"),
      Msg(7).Id("f"), Msg(8).Id("dup"), Msg(9).Reply("dup"), Msg(10).Reply("zzz"),
  });
  fixture.list.Seal();
  const struct {
    int32_t lastHit;
    int32_t expected;
  } cases[] = {
      {0, 2}, {2, 2}, {3, 7}, {7, 7}, {8, 2}, {100, 2}, {-4, 2},
  };
  for (const auto& c : cases) {
    int32_t lastHit = c.lastHit;
    EXPECT_EQ(FindParent(fixture.list, 8, false, lastHit), c.expected) << "from " << c.lastHit;
    EXPECT_EQ(lastHit, c.expected);
    // The fast search always gives the first record with the identifier.
    EXPECT_EQ(FindParent(fixture.list, 8, true, lastHit), 2);
    EXPECT_EQ(lastHit, c.expected);
  }
  int32_t lastHit = 5;
  EXPECT_EQ(FindParent(fixture.list, 9, false, lastHit), -1);
  EXPECT_EQ(lastHit, 5);
}

// A key is no match without its text, nor a text without its key, for a
// lone record as among several: another text with the same CRC-32 is an
// unrelated message.
TEST(FindParentTest, ComparesKeyAndText) {
  const uint32_t shared = 0x12345678u;
  const MessageKey lone = Key(0x11111111u, "lone");
  const MessageKey one = Key(shared, "shared one");
  const MessageKey two = Key(shared, "shared two");
  LinkList list;
  FillList(list, {
                     {lone, {}},
                     {one, {}},
                     {two, {}},
                     {{}, lone},                               // 3
                     {{}, Key(lone.key, "other text")},        // 4
                     {{}, two},                                // 5
                     {{}, one},                                // 6
                     {{}, Key(shared, "other text")},          // 7
                     {{}, Key(0x0BADF00Du, "other text")},     // 8
                     {{}, Key(shared, "lone")},                // 9
                 });
  const int32_t expected[] = {-1, -1, -1, 0, -1, 2, 1, -1, -1, -1};
  for (bool fast : {false, true}) {
    for (int32_t p = 0; p < list.Count(); ++p) {
      int32_t lastHit = 0;
      EXPECT_EQ(FindParent(list, p, fast, lastHit), expected[p]) << p << (fast ? " fast" : "");
    }
  }
}

// Answers are resolved as records come in and, for an identifier a later
// record carries, when the list is sealed; the list gives each record's
// identifiers back.
TEST(LinkListTest, ResolvesAnswersToTheFirstCarrierWhereverItLies) {
  const MessageKey early = Key(1, "early");
  const MessageKey late = Key(2, "late");
  const MessageKey gone = Key(3, "gone");
  LinkList list;
  FillList(list, {
                     {early, late},   // answers a later message
                     {{}, early},
                     {late, gone},
                     {late, {}},      // carries late again: not the parent
                     {{}, gone},
                     {Key(4, "self"), Key(4, "self")},
                 });
  EXPECT_EQ(list[0].Parent(), 2);
  EXPECT_EQ(list[1].Parent(), 0);
  EXPECT_EQ(list[2].Parent(), -1);
  EXPECT_EQ(list[2].MissingClass(), 0);
  EXPECT_EQ(list[4].answer, list[2].answer);  // the same missing message
  EXPECT_FALSE(list[3].Answers());
  EXPECT_EQ(list[5].Parent(), 5);
  EXPECT_EQ(list.MissingClasses(), 1);
  EXPECT_EQ(list.Reply(0).key, late.key);
  EXPECT_EQ(list.Reply(0).text, late.text);
  EXPECT_EQ(list.Reply(4).key, gone.key);
  EXPECT_EQ(list.Reply(4).text, gone.text);
  EXPECT_EQ(list.Reply(3).key, kNoKey);
  EXPECT_EQ(list.Id(3).text, late.text);

  // A record appended after sealing may carry what was missing.
  LinkRecord r;
  r.number = 7;
  list.Append(r, gone, MessageKey{});
  list.Seal();
  EXPECT_EQ(list[2].Parent(), 6);
  EXPECT_EQ(list[4].Parent(), 6);
  EXPECT_EQ(list.MissingClasses(), 0);
}

TEST(FindOrphanSiblingTest, GroupsByReplyIdentifier) {
  LinkFixture fixture({
      Msg(1).Reply("gone"),
      Msg(2).Reply("lost"),
      Msg(3).Reply("gone"),
      Msg(4).Reply("other"),
      Msg(4).Reply("other"),  // the RFC twin of 4
      Msg(5).Reply("lost"),
  });
  fixture.list.Seal();
  OrphanTables tables;
  EXPECT_EQ(FindOrphanSibling(fixture.list, 0, tables, true), -1);
  EXPECT_EQ(FindOrphanSibling(fixture.list, 1, tables, true), -1);
  EXPECT_EQ(FindOrphanSibling(fixture.list, 2, tables, true), 0);
  EXPECT_EQ(tables.lastGroup, 0);
  EXPECT_EQ(FindOrphanSibling(fixture.list, 3, tables, true), -1);
  EXPECT_EQ(FindOrphanSibling(fixture.list, 5, tables, true), 1);
  EXPECT_EQ(tables.lastGroup, 1);
  ASSERT_EQ(tables.orphanFirst, (std::vector<int32_t>{0, 1, 3}));
  EXPECT_EQ(tables.orphanLatest, (std::vector<int32_t>{0, 1, 4}));  // 4's twin

  OrphanTables plain;
  FindOrphanSibling(fixture.list, 3, plain, false);
  EXPECT_EQ(plain.orphanLatest, (std::vector<int32_t>{3}));
}

// An identifier with gone's key but another text is another missing message.
TEST(FindOrphanSiblingTest, TextDecidesAmongOneKey) {
  LinkList list;
  FillList(list, {{{}, Key(9, "gone")}, {{}, Key(9, "same crc")}, {{}, Key(9, "gone")}});
  OrphanTables tables;
  EXPECT_EQ(FindOrphanSibling(list, 0, tables, false), -1);
  EXPECT_EQ(FindOrphanSibling(list, 1, tables, false), -1);
  EXPECT_EQ(FindOrphanSibling(list, 2, tables, false), 0);
}

TEST(FindPredecessorTest, WalksTheStoredChain) {
  LinkFixture fixture({
      Msg(10).First(11),
      Msg(11).To(10).Next(12),
      Msg(12).To(10).Next(13),
      Msg(13).To(10),
      Msg(20),
      Msg(30).First(31),
      Msg(31).Next(32),
      Msg(32).Next(31),  // a looping chain
      Msg(40).First(41),
      Msg(41).Next(99),  // leaves the list
      Msg(50).First(51),
      Msg(50).First(52),   // the twin carries the links
      Msg(52).Next(53),
      Msg(53),
  });
  auto at = [&](int32_t number) { return FindPosition(fixture.list, number); };
  const struct {
    int32_t storedReplyTo;
    int32_t number;
    bool takeTwins;
    int32_t expected;
  } cases[] = {
      {-10, 11, true, at(10)},  // comes first: the parent itself
      {-10, 12, true, at(11)},
      {-10, 13, true, at(12)},
      {10, 13, true, at(12)},   // a confirmed value reads the same
      {-10, 77, true, at(13)},  // not in the chain: its last record
      {-20, 21, true, at(20)},  // the parent has no first reply
      {-99, 5, true, -1},       // the parent is not in the list
      {-30, 32, true, at(31)},
      {-30, 77, true, -1},      // the chain loops
      {-40, 77, true, -1},      // the chain leaves the list
      {-50, 53, true, 12},      // through the twin's first reply
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindPredecessor(fixture.list, c.storedReplyTo, c.number, c.takeTwins), c.expected)
        << c.storedReplyTo << " " << c.number;
  }
}

TEST(FindPredecessorTest, BudgetEndsAWalkAsALoopDoes) {
  std::vector<MessageDesc> messages;
  messages.push_back(Msg(1).First(2));
  for (int32_t n = 2; n <= 200; ++n) messages.push_back(Msg(n).Next(n + 1));
  messages.back().replyNext = 0;
  LinkFixture fixture(messages);
  EXPECT_EQ(FindPredecessor(fixture.list, -1, 150, true), FindPosition(fixture.list, 149));
  WalkBudget small = WalkBudget::OfSteps(50);
  EXPECT_EQ(FindPredecessor(fixture.list, -1, 150, true, &small), -1);
  EXPECT_TRUE(small.Exhausted());
}

TEST(LinkRecordTest, LinkedNumberIsTheMagnitude) {
  EXPECT_EQ(LinkedNumber(-17), 17);
  EXPECT_EQ(LinkedNumber(17), 17);
  EXPECT_EQ(LinkedNumber(0), 0);
  EXPECT_EQ(LinkedNumber(INT32_MIN), INT32_MIN);  // no positive counterpart
}

}  // namespace
}  // namespace qm
