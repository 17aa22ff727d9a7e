// chain_builder_test.cpp -- BuildChains on small described bases: the three
// link values of every record after the main pass and the subject pass, the
// Escape check, and crafted stored links that must neither hang the builder
// nor leave a circle of next replies behind.
#include "linking/chain_builder.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

#include "config/settings.h"
#include "linking/escape_poll.h"
#include "linking/link_options.h"
#include "testing/link_fixture.h"
#include "testing/link_list_builder.h"

namespace qm {
namespace {

using testing::LinkFixture;
using testing::Links;
using testing::MessageDesc;
using testing::Msg;

// Keys typed into the Escape poll: pressed after a number of polls.
class FakeKeyboard : public KeyboardInput {
 public:
  std::deque<int> keys;
  int pollsUntilKeys = 0;  // KeyPressed answers false this many times first
  // Counts the calls of KeyPressed, those answered false included, so that a test can check how
  // often the keyboard was asked.
  int polls = 0;

  // Queued keys stay hidden until the countdown has run out: with pollsUntilKeys at 6, calls one
  // to six answer false and the seventh reports whatever is queued. A test can so place a key
  // press at an exact poll.
  bool KeyPressed() override {
    ++polls;
    if (pollsUntilKeys > 0) {
      --pollsUntilKeys;
      return false;
    }
    return !keys.empty();
  }
  // Needs a waiting key, because front() on an empty deque is undefined; KeyPressed has to have
  // answered true first.
  int ReadKey() override {
    int key = keys.front();
    keys.pop_front();
    return key;
  }
};

// Builds the chains of the fixture's list with a context of `run` (one with
// Escape switched off when none is given).
LinkOutcome Build(LinkFixture& fixture, uint32_t options, bool relink, bool fast,
                  testing::LinkRun* run = nullptr) {
  testing::LinkRun quiet;
  LinkContext context = (run != nullptr ? *run : quiet).Context("TEST");
  return BuildChains(fixture, fixture.list, options, relink, fast, context);
}

class ChainBuilderTest : public ::testing::Test {
 protected:
  // Only a Build that is given &run_ can reach this keyboard; without it Build makes a LinkRun of
  // its own.
  void SetUp() override { run_.keyboardInput = &keyboard_; }

  FakeKeyboard keyboard_;
  testing::LinkRun run_;
};

// One described base and the links it must end with. A link value is a message number: positive
// when this run set it, negative when it is a stored link left standing, 0 for none. The order is
// reply to, first reply, next reply, so {-1, 0, 3} is a stored link up to message 1 and a new one
// on to message 3.
struct Scenario {
  const char* name;
  // In list order, which need not be number order; two neighbours with one number are two records
  // of the same message.
  std::vector<MessageDesc> messages;
  uint32_t options;
  bool relink;
  std::vector<Links> expected;  // per position
};

TEST_F(ChainBuilderTest, Scenarios) {
  const uint32_t kBySubject = kLinkUnlinkedBySubject;
  // Three of the orphan cases share one base. With kChainOrphans alone, messages 2 and 3, both
  // answering the missing "gone", are joined as next replies. Adding kBySubject hangs 2 under
  // message 1, and 3 comes along with reply to 1. With kNoOrphanChains as well, each is linked by
  // itself, and 3 goes under 2, the latest earlier message with subject S.
  const Scenario scenarios[] = {
      {"three replies in list order",
       {Msg(1).Id("p"), Msg(2).Reply("p"), Msg(3).Reply("p"), Msg(4).Reply("p")},
       0, false,
       {{0, 2, 0}, {1, 0, 3}, {1, 0, 4}, {1, 0, 0}}},
      {"stored first reply is a deleted message",
       {Msg(1).Id("p").First(5), Msg(2).Reply("p")},
       0, false,
       {{0, 2, 0}, {1, 0, 5}}},
      {"a message that answers itself",
       {Msg(1).Id("x").Reply("x")},
       0, false,
       {{0, 0, 0}}},
      {"reply found only through the RFC twin",
       {Msg(1).Id("p"), Msg(1).Id("<rfc-p>"), Msg(2).Id("r").Reply("unknown"),
        Msg(2).Id("<rfc-r>").Reply("<rfc-p>")},
       kUseRfcIds, false,
       {{0, 0, 0}, {0, 2, 0}, {0, 0, 0}, {1, 0, 0}}},
      {"without UseRfcIds each record of a pair stands alone",
       {Msg(1).Id("p"), Msg(1).Id("<rfc-p>"), Msg(2).Id("r").Reply("unknown"),
        Msg(2).Id("<rfc-r>").Reply("<rfc-p>")},
       0, false,
       {{0, 0, 0}, {0, 2, 0}, {0, 0, 0}, {1, 0, 0}}},
      {"orphans answering one missing message are chained",
       {Msg(1).Subject("S"), Msg(2).Reply("gone").Subject("S"),
        Msg(3).Reply("gone").Subject("S")},
       kChainOrphans, false,
       {{0, 0, 0}, {0, 0, 3}, {0, 0, 0}}},
      {"orphan chain moves under the first orphan's subject parent",
       {Msg(1).Subject("S"), Msg(2).Reply("gone").Subject("S"),
        Msg(3).Reply("gone").Subject("S")},
       kChainOrphans | kBySubject, false,
       {{0, 2, 0}, {1, 0, 3}, {1, 0, 0}}},
      {"without orphan chains both orphans go to the subject pass",
       {Msg(1).Subject("S"), Msg(2).Reply("gone").Subject("S"),
        Msg(3).Reply("gone").Subject("S")},
       kChainOrphans | kNoOrphanChains | kBySubject, false,
       {{0, 2, 0}, {1, 3, 0}, {2, 0, 0}}},
      {"orphans answering different messages stay apart",
       {Msg(1).Reply("gone"), Msg(2).Reply("lost"), Msg(3).Reply("gone")},
       kChainOrphans, false,
       {{0, 0, 3}, {0, 0, 0}, {0, 0, 0}}},
      {"unconfirmed stored link stays without subject linking",
       {Msg(1).Id("p").First(2).Subject("T"), Msg(2).To(1).Next(3).Subject("T"),
        Msg(3).Reply("p").To(1).Subject("T")},
       0, false,
       {{0, -2, 0}, {-1, 0, -3}, {-1, 0, 0}}},
      {"unconfirmed stored link is taken out and linked by subject",
       {Msg(1).Id("p").First(2).Subject("T"), Msg(2).To(1).Next(3).Subject("T"),
        Msg(3).Reply("p").To(1).Subject("T")},
       kBySubject, false,
       {{0, 3, 0}, {1, 0, 0}, {-1, 0, 2}}},
      {"unconfirmed link in the middle of a stored chain",
       {Msg(1).Id("p").First(2).Subject("A"), Msg(2).Reply("p").To(1).Next(3).Subject("B"),
        Msg(3).To(1).Next(4).Subject("C"), Msg(4).Reply("p").To(1).Subject("D")},
       kBySubject, false,
       {{0, -2, 0}, {-1, 0, 4}, {0, 0, 0}, {-1, 0, 0}}},
      {"subject pass takes the latest earlier message with the subject",
       {Msg(1).Subject("S"), Msg(2).Subject("S"), Msg(3).Subject("Other"), Msg(4).Subject("S")},
       kBySubject, false,
       {{0, 2, 0}, {1, 4, 0}, {0, 0, 0}, {2, 0, 0}}},
      {"unsorted list: the stored first reply is found through the number filter",
       {Msg(5).Reply("p"), Msg(3).Id("p").First(4), Msg(4).Reply("p").To(3)},
       0, false,
       {{3, 0, 0}, {0, 4, 0}, {3, 0, 5}}},
      {"confirmed stored links stand",
       {Msg(1).Id("p").First(2), Msg(2).Reply("p").To(1).Next(3), Msg(3).Reply("p").To(1)},
       0, false,
       {{0, -2, 0}, {-1, 0, -3}, {-1, 0, 0}}},
      {"relink sets confirmed stored links again",
       {Msg(1).Id("p").First(2), Msg(2).Reply("p").To(1).Next(3), Msg(3).Reply("p").To(1)},
       0, true,
       {{0, 2, 0}, {1, 0, 3}, {1, 0, 0}}},
      {"RebuildChains acts as relink",
       {Msg(1).Id("p").First(2), Msg(2).Reply("p").To(1).Next(3), Msg(3).Reply("p").To(1)},
       kRebuildChains, false,
       {{0, 2, 0}, {1, 0, 3}, {1, 0, 0}}},
      {"new reply after a stored one that stands",
       {Msg(1).Id("p").First(2), Msg(2).Reply("p").To(1), Msg(3).Reply("p")},
       0, false,
       {{0, -2, 0}, {-1, 0, 3}, {1, 0, 0}}},
      {"stored first reply answering something else is linked afresh",
       {Msg(1).Id("p").First(3), Msg(2).Reply("p"), Msg(3).Reply("q").To(1)},
       0, false,
       {{0, 2, 0}, {1, 0, 0}, {0, 0, 0}}},
      {"reversed stored chain leaves no circle",
       {Msg(1).Id("p").First(3), Msg(2).Reply("p"), Msg(3).Reply("p").To(1).Next(2)},
       0, false,
       {{0, 2, 0}, {1, 0, 3}, {1, 0, 0}}},
      {"message whose twin answers its own first record",
       {Msg(1).Reply("x"), Msg(1).Reply("x")},
       kUseRfcIds | kChainOrphans, false,
       {{0, 0, 0}, {0, 0, 0}}},
  };
  for (const Scenario& s : scenarios) {
    // Both ways of finding a parent must give the same links, so one expectation serves the two
    // runs.
    for (bool fast : {false, true}) {
      SCOPED_TRACE(std::string(s.name) + (fast ? " (fast)" : " (linear)"));
      // Built anew for each run, because BuildChains changes the link values in the list and the
      // second run would otherwise start from the links of the first.
      LinkFixture fixture(s.messages);
      ASSERT_EQ(Build(fixture, s.options, s.relink, fast), LinkOutcome::kDone);
      // Has to stop the test on a mismatch, as the loop below indexes expected by list position.
      ASSERT_EQ(s.expected.size(), static_cast<size_t>(fixture.list.Count()));
      for (int32_t p = 0; p < fixture.list.Count(); ++p) {
        EXPECT_EQ(fixture.LinksAt(p), s.expected[static_cast<size_t>(p)])
            << "position " << p << ": " << testing::ToString(fixture.LinksAt(p));
      }
    }
  }
}

// Message 4 finds message 1 through subject A. Message 3 is linked to 2 by identifier x and needs
// no subject parent, yet it is among the five reads.
TEST_F(ChainBuilderTest, SubjectPassReadsEachSubjectOnce) {
  LinkFixture fixture({Msg(1).Subject("A"), Msg(2).Id("x").Subject("B"), Msg(3).Reply("x"),
                       Msg(4).Subject("A"), Msg(5).Subject("C")});
  ASSERT_EQ(Build(fixture, kLinkUnlinkedBySubject, false, false), LinkOutcome::kDone);
  EXPECT_EQ(fixture.LinksOf(4), (Links{1, 0, 0}));
  EXPECT_EQ(fixture.LinksOf(3), (Links{2, 0, 0}));  // by identifier
  // Records up to the last queued one (5) are read once each.
  EXPECT_EQ(fixture.subjectReads, 5);
}

TEST_F(ChainBuilderTest, NothingQueuedMeansNoSubjectPass) {
  LinkFixture fixture({Msg(1).Id("p").Subject("S"), Msg(2).Reply("p").Subject("S")});
  // Both messages have subject S, but kLinkUnlinkedBySubject is not among the options, so not one
  // subject may be read.
  ASSERT_EQ(Build(fixture, kChainOrphans, false, false), LinkOutcome::kDone);
  EXPECT_EQ(fixture.subjectReads, 0);
  LinkFixture empty({});
  // With no records at all the builder has to finish normally even when subject linking is on.
  EXPECT_EQ(Build(empty, kLinkUnlinkedBySubject, false, false), LinkOutcome::kDone);
}

// Pressed empties the key queue and answers whether Escape, code 27, was in it. With 'a', 27, 'b'
// and 'c' waiting it answers true, and the two keys behind Escape are gone as well.
TEST_F(ChainBuilderTest, EscapePressedReadsAllWaitingKeys) {
  const struct {
    std::vector<int> keys;
    bool expected;
    size_t left;
  } cases[] = {
      {{}, false, 0},
      {{'a', 'b'}, false, 0},
      {{'a', 27, 'b', 'c'}, true, 0},
      {{27}, true, 0},
  };
  EscapePoll escape(keyboard_, 1, 1);
  for (const auto& c : cases) {
    keyboard_.keys.assign(c.keys.begin(), c.keys.end());
    EXPECT_EQ(escape.Pressed(), c.expected);
    EXPECT_EQ(keyboard_.keys.size(), c.left);
  }
}

// A poll falls on each every-th call of CheckDue: with every at 3, ten calls poll at the third,
// sixth and ninth; with every at 10, nine calls do not get that far. An action or an interval of 0
// turns polling off.
TEST_F(ChainBuilderTest, EscapeIsPolledEveryNthRecordWhenEnabled) {
  const struct {
    int32_t action;
    int32_t every;
    int calls;
    int expectedPolls;
  } cases[] = {
      {0, 1, 10, 0},
      {1, 0, 10, 0},
      {1, 1, 10, 10},
      {2, 3, 10, 3},
      {1, 10, 9, 0},
  };
  for (const auto& c : cases) {
    // A new poll object per case starts its count of calls afresh; the keyboard is shared between
    // the cases, so its counter is reset by hand.
    EscapePoll escape(keyboard_, c.action, c.every);
    keyboard_.polls = 0;
    for (int i = 0; i < c.calls; ++i) EXPECT_FALSE(escape.CheckDue());
    EXPECT_EQ(keyboard_.polls, c.expectedPolls) << c.action << "/" << c.every;
  }
}

// Message 2 already hangs under message 1 when Escape comes. A full run would go on to put 3 under
// 2 and 4 under 3, so the zeros expected below show that the third turn was not begun.
TEST_F(ChainBuilderTest, EscapeInTheSubjectPassEndsItAndKeepsWhatWasDone) {
  run_.settings.EscapeAction = 1;
  run_.settings.EscapeCheckEvery = 1;
  LinkFixture fixture({Msg(1).Subject("S"), Msg(2).Subject("S"), Msg(3).Subject("S"),
                       Msg(4).Subject("S")});
  // Four polls in the main pass, then one per queued record: Escape comes
  // at the check before the third queued record.
  keyboard_.pollsUntilKeys = 4 + 2;
  keyboard_.keys = {27};
  EXPECT_EQ(Build(fixture, kLinkUnlinkedBySubject, false, false, &run_), LinkOutcome::kEscape);
  EXPECT_EQ(fixture.LinksOf(1), (Links{0, 2, 0}));
  EXPECT_EQ(fixture.LinksOf(2), (Links{1, 0, 0}));
  EXPECT_EQ(fixture.LinksOf(3), (Links{0, 0, 0}));
  EXPECT_EQ(fixture.LinksOf(4), (Links{0, 0, 0}));
  EXPECT_EQ(fixture.subjectReads, 2);
}

// With an interval of 2 the polls fall on records 2 and 4; the first is answered false and the
// second finds Escape. Message 3 keeps the link it got in between, while message 4, which shares
// subject S with message 1, stays unlinked because the subject pass is not entered.
TEST_F(ChainBuilderTest, EscapeInTheMainPassSkipsTheSubjectPass) {
  run_.settings.EscapeAction = 2;
  run_.settings.EscapeCheckEvery = 2;
  LinkFixture fixture({Msg(1).Id("p").Subject("S"), Msg(2).Reply("p"), Msg(3).Reply("p"),
                       Msg(4).Subject("S")});
  keyboard_.pollsUntilKeys = 1;  // the poll at record 4 finds the key
  keyboard_.keys = {27};
  EXPECT_EQ(Build(fixture, kLinkUnlinkedBySubject, false, false, &run_), LinkOutcome::kEscape);
  EXPECT_EQ(fixture.LinksOf(3), (Links{1, 0, 0}));
  EXPECT_EQ(fixture.LinksOf(4), (Links{0, 0, 0}));
  EXPECT_EQ(fixture.subjectReads, 0);
}

// ---- Crafted stored links ---------------------------------------------------

// True when a chain of next replies through the records written back comes
// round to itself with at least one link made in this run.
bool HasNewCircle(const LinkList& list) {
  const int32_t count = list.Count();
  // A message with several neighbouring records counts by its last one: for the numbers 1, 1, 2
  // these are positions 1 and 2. The last record of the list always qualifies, which bounds the
  // forward step over twins further down.
  auto written = [&](int32_t p) {
    return p + 1 >= count || list[p + 1].number != list[p].number;
  };
  // Each such record is tried as a start, because a circle need not be reachable from the others.
  for (int32_t start = 0; start < count; ++start) {
    if (!written(start)) continue;
    std::vector<int32_t> path;
    std::vector<bool> seen(static_cast<size_t>(count), false);
    int32_t cur = start;
    // Each round marks one new record, so the walk ends after at most count rounds even on a
    // circle.
    while (!seen[static_cast<size_t>(cur)]) {
      seen[static_cast<size_t>(cur)] = true;
      path.push_back(cur);
      int32_t next = list[cur].replyNext;
      if (next == 0) break;
      // Stored links are negative, so the message number is taken out of the value before the
      // search. A number that the list does not hold ends the chain.
      int32_t y = FindPosition(list, LinkedNumber(next));
      if (y == -1) break;
      while (!written(y)) ++y;
      // Back at a visited record, the circle is the part of path from y on. For a path 0, 2, 4
      // that returns to 2, the link of 0 only leads in and is not looked at.
      if (seen[static_cast<size_t>(y)]) {
        size_t from = 0;
        while (path[from] != y) ++from;
        for (size_t i = from; i < path.size(); ++i) {
          if (list[path[i]].replyNext > 0) return true;
        }
        // A circle of stored links alone belongs to the base and is allowed, so the search goes on
        // from the next start.
        break;
      }
      cur = y;
    }
  }
  return false;
}

TEST_F(ChainBuilderTest, CraftedBasesEndAndLeaveNoNewCircle) {
  // The fixed seed gives the same bases on each run, so a failure can be found again by the round
  // number it prints.
  std::mt19937 random(2024);
  const uint32_t optionSets[] = {
      0,
      kLinkUnlinkedBySubject,
      kChainOrphans,
      kChainOrphans | kLinkUnlinkedBySubject,
      kChainOrphans | kNoOrphanChains | kLinkUnlinkedBySubject,
      kUseRfcIds | kChainOrphans | kLinkUnlinkedBySubject,
      kUseRfcIds | kRebuildChains | kLinkUnlinkedBySubject,
  };
  // Few identifiers for up to 31 messages, so that duplicates, shared parents and messages
  // answering themselves can come up often.
  const char* ids[] = {"a", "b", "c", "d", "e", "f"};
  const char* subjects[] = {"S", "T", "U"};
  for (int round = 0; round < 400; ++round) {
    const int32_t size = 2 + static_cast<int32_t>(random() % 30);
    // Gives 0 to size + 3: 0 stands for no link, and other values may name a message that is not
    // in the list.
    auto anyNumber = [&]() { return static_cast<int32_t>(random() % (size + 4)); };
    std::vector<MessageDesc> messages;
    int32_t number = 1;
    for (int32_t i = 0; i < size; ++i) {
      // Mostly ascending, with repeats (twins and duplicates) and drops.
      uint32_t step = random() % 10;
      if (step < 2 && !messages.empty()) {
        number = messages.back().number;
      } else if (step == 2) {
        // The jump may go backwards, which leaves the list unsorted; adding 1 keeps message
        // numbers above 0.
        number = 1 + anyNumber();
      } else {
        ++number;
      }
      MessageDesc message = Msg(number).Subject(subjects[random() % 3]);
      if (random() % 3) message.Id(ids[random() % 6]);
      if (random() % 2) message.Reply(ids[random() % 6]);
      // The three stored links are drawn independently of each other and of the identifiers, so
      // they may contradict one another, point at their own message or form circles before the
      // builder starts.
      if (random() % 2) message.To(anyNumber());
      if (random() % 2) message.First(anyNumber());
      if (random() % 2) message.Next(anyNumber());
      messages.push_back(message);
    }
    // The divisor is the length of optionSets and has to change with it, as do the 6 and 3 used
    // for ids and subjects.
    const uint32_t options = optionSets[random() % 7];
    const bool relink = random() % 4 == 0;
    for (bool fast : {false, true}) {
      LinkFixture fixture(messages);
      ASSERT_EQ(Build(fixture, options, relink, fast), LinkOutcome::kDone) << "round " << round;
      ASSERT_FALSE(HasNewCircle(fixture.list)) << "round " << round << " options " << options;
    }
  }
}

TEST_F(ChainBuilderTest, LongReversedStoredChainStaysBounded) {
  // Every message claims the parent and the stored chain runs backwards, so
  // each message sits at the far end of the chain from its own turn.
  const int32_t kSize = 3000;
  std::vector<MessageDesc> messages;
  messages.push_back(Msg(1).First(kSize));
  // Message 3000 leads to 2999 and so on down to 2, which gets 0 and ends the chain, since message
  // 1 is the parent and not a reply. No message has an identifier, so none can confirm these
  // links.
  for (int32_t n = 2; n <= kSize; ++n) messages.push_back(Msg(n).To(1).Next(n - 1 > 1 ? n - 1 : 0));
  LinkFixture fixture(messages);
  ASSERT_EQ(Build(fixture, kLinkUnlinkedBySubject, false, false), LinkOutcome::kDone);
  EXPECT_FALSE(HasNewCircle(fixture.list));
  // The first ones were taken out of the chain and linked by subject.
  EXPECT_EQ(fixture.LinksOf(2).replyTo, 1);
}

}  // namespace
}  // namespace qm
