// squish_older_parents_test.cpp -- a daily (windowed) Squish link with
// LinkOlderParents: new replies to threads weeks or months old get their
// replyto and a place in their parent's replies[], and the base ends up as
// a full relink would leave it.
#include "linking/older_parents.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "linking/link_options.h"
#include "formats/squish/squish_linker.h"
#include "support/system_services.h"
#include "testing/catalogue_writer.h"
#include "testing/jam_base_writer.h"
#include "testing/link_fixture.h"
#include "testing/older_parent_messages.h"
#include "testing/program_runner.h"
#include "testing/squish_base_writer.h"

namespace qm {
namespace {

using testing::SquishMessageSpec;

constexpr int32_t kWholeBase = -1000000;
constexpr int32_t kDailyDepth = 7;
constexpr uint32_t kDefaultOptions = 9;
constexpr int64_t kDay = 86400;

class SquishOlderParentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run_.settings.ConsoleTitle = false;
    std::vector<testing::CatalogueEntry> entries;
    for (int n : {1, 2, 7, 8, 15, 16, 19, 36, 37, 38, 39, 42, 43, 44, 45, 47, 52, 2040, 2041,
                  2100, 2101}) {
      entries.push_back({n, " m" + std::to_string(n)});
    }
    ASSERT_TRUE(testing::WriteCatalogue(dir_.File("test.lng"), entries));
    ASSERT_TRUE(run_.catalogue.Init(dir_.File("test.lng")));
  }

  std::string Daily() const { return dir_.File("daily"); }
  std::string Full() const { return dir_.File("full"); }

  LinkResult Link(const std::string& base, int32_t depth, uint32_t options, bool older) {
    run_.settings.LinkOlderParents = older;
    AreaRecord area;
    area.Tag = "TEST.AREA";
    area.Path = base;
    area.BaseType = kBaseSquish;
    LinkOptions link;
    link.LinkDepth = depth;
    link.Options = options;
    LinkContext context = run_.Context("TEST.AREA");
    context.parallelScanEntries = parallelScanEntries_;
    return LinkSquishArea(area, LinkMode::kReplyIds, link, context);
  }

  // Writes `older`, links it whole (as an earlier run with /E would), and
  // writes it again with those links followed by `fresh`, unlinked, into
  // both the daily base and its copy for the full relink.
  void Prepare(const std::vector<SquishMessageSpec>& older,
               const std::vector<SquishMessageSpec>& fresh, uint32_t options) {
    testing::WriteSquishBase(Daily(), older);
    ASSERT_EQ(Link(Daily(), kWholeBase, options, false).outcome, LinkOutcome::kDone);
    const std::vector<testing::SquishLinks> linked = testing::ReadSquishLinks(Daily());
    ASSERT_EQ(linked.size(), older.size());
    std::vector<SquishMessageSpec> all = older;
    for (size_t i = 0; i < older.size(); ++i) {
      all[i].replyTo = linked[i].replyTo;
      all[i].replies = linked[i].replies;
    }
    all.insert(all.end(), fresh.begin(), fresh.end());
    testing::WriteSquishBase(Daily(), all);
    testing::WriteSquishBase(Full(), all);
  }

  static std::string Files(const std::string& base) {
    return testing::ReadJamFileBytes(base + ".sqd") + testing::ReadJamFileBytes(base + ".sqi");
  }
  static std::string Links(const std::string& base) {
    return testing::DescribeSquishLinks(testing::ReadSquishLinks(base));
  }

  testing::ScratchDirectory dir_;
  testing::LinkRun run_;
  int64_t parallelScanEntries_ = kParallelScanEntries;
};

SquishMessageSpec Msg(const std::string& msgId, const std::string& replyId, int64_t daysAgo) {
  SquishMessageSpec m;
  m.msgId = msgId;
  m.replyId = replyId;
  m.subject = "Topic";
  m.dateWritten = SecondsNow() - daysAgo * kDay;
  return m;
}

std::string Id(int n) {
  return "2:5020/" + std::to_string(n) + " " + testing::HexNumber(static_cast<uint32_t>(n));
}

// Old threads and today's replies to them (see OldThreadsWithTodaysReplies).
TEST_F(SquishOlderParentsTest, TodaysRepliesToOldThreadsAreListedByTheirParents) {
  const testing::OlderAndFresh<SquishMessageSpec> set =
      testing::OldThreadsWithTodaysReplies<SquishMessageSpec>(Msg);
  const uint32_t options = set.options;
  Prepare(set.older, set.fresh, options);
  const std::string stored = "1>0:2 2>1:3 3>2 4>0:5 5>4:6 6>5 7>0:8 8>7:9 9>8";
  ASSERT_EQ(Links(Daily()), stored + " 10>0 11>0 12>0 13>0 14>0 15>0 16>0");

  // Off: today's behaviour; the replies to old threads stay orphans.
  LinkResult result = Link(Daily(), kDailyDepth, options, false);
  ASSERT_EQ(result.outcome, LinkOutcome::kDone);
  EXPECT_EQ(Links(Daily()), stored + " 10>0 11>0 12>0:14 13>0 14>12 15>0 16>0");
  EXPECT_EQ(result.links, 2);
  EXPECT_EQ(run_.reporter.lines.find(" m2100"), std::string::npos);

  // On: every reply with a parent in the base is linked, listed in index
  // order behind its parent's older replies. 16 reaches message 7 through
  // its RFC reference.
  result = Link(Daily(), kDailyDepth, options, true);
  ASSERT_EQ(result.outcome, LinkOutcome::kDone);
  EXPECT_EQ(Links(Daily()),
            "1>0:2,10,13 2>1:3 3>2 4>0:5 5>4:6,11 6>5 7>0:8,12,16 8>7:9 9>8 "
            "10>1 11>5 12>7:14 13>1 14>12 15>0 16>7");
  EXPECT_EQ(result.links, 5);   // the window's own links were in place
  EXPECT_NE(run_.reporter.lines.find("TEST.AREA - 5 m2100 1 m2101"), std::string::npos)
      << run_.reporter.lines;

  // The result is the full relink's, byte for byte.
  ASSERT_EQ(Link(Full(), kWholeBase, options, false).outcome, LinkOutcome::kDone);
  EXPECT_TRUE(Files(Daily()) == Files(Full()));

  // The next day's run finds nothing more to do and writes nothing.
  const std::string linked = Files(Daily());
  ASSERT_EQ(Link(Daily(), kDailyDepth, options, true).outcome, LinkOutcome::kDone);
  EXPECT_TRUE(Files(Daily()) == linked);
}

// A parent 30 days old with stored replies, and today's replies to it:
// where the new one goes in replies[], what nine slots hold, and links
// refused because the reply would become its own ancestor.
TEST_F(SquishOlderParentsTest, RepliesListsAndRefusedCircles) {
  struct Case {
    const char* name;
    std::vector<SquishMessageSpec> base;
    std::string want;
    bool asFullRelink;   // the full relink of the same base gives the same
  };
  // The window of a daily run starts at the last message older than its
  // depth: this one, between the older messages and today's.
  const SquishMessageSpec filler = Msg("", "", 20);
  // Message 1 (30 days old) answered by `listed` older messages it lists,
  // the filler, then today's messages.
  const auto thread = [&](int listed, std::vector<SquishMessageSpec> today) {
    std::vector<SquishMessageSpec> base = {Msg(Id(1), "", 30)};
    for (int i = 2; i <= listed + 1; ++i) {
      base.push_back(Msg(Id(i), Id(1), 29));
      base.back().replyTo = 1;
      base[0].replies[static_cast<size_t>(i - 2)] = static_cast<uint32_t>(i);
    }
    base.push_back(filler);
    base.insert(base.end(), today.begin(), today.end());
    return base;
  };
  // The base with message 1 listing `replies`.
  const auto listing = [](std::array<uint32_t, kSquishReplyCount> replies,
                          std::vector<SquishMessageSpec> base) {
    base[0].replies = replies;
    return base;
  };
  const auto stored = [](SquishMessageSpec m, uint32_t replyTo) {
    m.replyTo = replyTo;
    return m;
  };
  const auto numbered = [](SquishMessageSpec m, uint32_t umsgid) {
    m.umsgid = umsgid;
    return m;
  };
  const std::vector<Case> cases = {
      {"eight listed: the new reply takes the ninth slot",
       thread(8, {Msg(Id(11), Id(1), 0)}),
       "1>0:2,3,4,5,6,7,8,9,11 2>1 3>1 4>1 5>1 6>1 7>1 8>1 9>1 10>0 11>1", true},
      {"nine listed: the new reply only gets its replyto",
       thread(9, {Msg(Id(12), Id(1), 0), Msg(Id(13), Id(12), 0)}),
       "1>0:2,3,4,5,6,7,8,9,10 2>1 3>1 4>1 5>1 6>1 7>1 8>1 9>1 10>1 11>0 12>1:13 13>12", true},
      {"listed before a later reply of the window",
       listing({2, 5}, thread(1, {Msg(Id(4), Id(1), 0), stored(Msg(Id(5), Id(1), 0), 1)})),
       "1>0:2,4,5 2>1 3>0 4>1 5>1", true},
      {"listed already: only the replyto is written",
       listing({2, 4}, thread(1, {Msg(Id(4), Id(1), 0)})), "1>0:2,4 2>1 3>0 4>1", true},
      {"the parent answers the reply",
       {stored(Msg(Id(1), "", 30), 3), filler, Msg(Id(3), Id(1), 0)}, "1>3 2>0 3>0", false},
      {"the reply is an ancestor through the window",
       {stored(Msg(Id(1), "", 30), 4), filler, Msg(Id(3), Id(1), 0), stored(Msg(Id(4), "", 0), 3)},
       "1>4 2>0 3>0 4>3", false},
      {"the reply is an ancestor through an older message",
       {stored(Msg(Id(1), "", 31), 4), stored(Msg(Id(2), "", 30), 1), filler,
        Msg(Id(4), Id(2), 0)},
       "1>4 2>1 3>0 4>0", false},
      {"the parent's ancestors go round in a circle",
       {stored(Msg(Id(1), "", 31), 2), stored(Msg(Id(2), "", 30), 1), filler,
        Msg(Id(4), Id(2), 0)},
       "1>2 2>1 3>0 4>0", false},
      {"an ancestor not in the base ends the walk",
       {stored(Msg(Id(1), "", 31), 99), stored(Msg(Id(2), "", 30), 1), filler,
        Msg(Id(4), Id(2), 0)},
       "1>99 2>1:4 3>0 4>2", false},
      // Bisection over the index misses message 3; it is searched entry by
      // entry since the index was seen out of order.
      {"the reply is an ancestor, in an index out of UMSGID order",
       {numbered(stored(Msg(Id(3), "", 30), 5), 3), numbered(Msg(Id(1), "", 30), 1),
        numbered(stored(Msg(Id(2), "", 30), 3), 2), numbered(filler, 4),
        numbered(Msg(Id(5), Id(2), 0), 5)},
       "3>5 1>0 2>3 4>0 5>0", false},
  };
  for (const Case& c : cases) {
    testing::WriteSquishBase(Daily(), c.base);
    testing::WriteSquishBase(Full(), c.base);
    ASSERT_EQ(Link(Daily(), kDailyDepth, kDefaultOptions, true).outcome, LinkOutcome::kDone)
        << c.name;
    EXPECT_EQ(Links(Daily()), c.want) << c.name;
    if (c.asFullRelink) {
      ASSERT_EQ(Link(Full(), kWholeBase, kDefaultOptions, false).outcome, LinkOutcome::kDone);
      EXPECT_TRUE(Files(Daily()) == Files(Full())) << c.name;
    }
  }
}

// Escape pressed while the older messages are read: the area stops and
// nothing is written, not even the window's own links.
TEST_F(SquishOlderParentsTest, EscapeWhileReadingOlderMessagesWritesNothing) {
  std::vector<SquishMessageSpec> base;
  for (int i = 1; i <= 200; ++i) base.push_back(Msg(Id(i), "", 30));
  base.push_back(Msg("2:5020/999 00000001", Id(190), 0));
  base.push_back(Msg("2:5020/999 00000002", "2:5020/999 00000001", 0));
  // Read by one thread, then split between two (the second is stopped and
  // waited for).
  for (const int64_t split : {kParallelScanEntries, int64_t{1}}) {
    testing::WriteSquishBase(Daily(), base);
    const std::string before = Files(Daily());
    // past the window's messages, inside the older ones
    testing::LateEscapeKeyboard keyboard(50);
    run_.settings.EscapeAction = 1;
    run_.settings.EscapeCheckEvery = 1;
    run_.escape.reset();   // a new poll, asking this keyboard
    run_.keyboardInput = &keyboard;
    parallelScanEntries_ = split;
    EXPECT_EQ(Link(Daily(), kDailyDepth, kDefaultOptions, true).outcome, LinkOutcome::kEscape)
        << split;
    EXPECT_TRUE(Files(Daily()) == before) << split;
    EXPECT_TRUE(keyboard.given) << split;
  }
}

// A random base linked whole by an earlier run, then today's messages (see
// RandomOlderAndFresh): the daily run with LinkOlderParents leaves what a
// full relink leaves. Every other seed splits the older scan between two
// threads at its middle, where a MSGID's twin in the first half must still
// win over one in the second.
TEST_F(SquishOlderParentsTest, DailyRunEqualsFullRelinkOnRandomBases) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    parallelScanEntries_ = seed % 2 == 0 ? 1 : kParallelScanEntries;
    const testing::OlderAndFresh<SquishMessageSpec> set =
        testing::RandomOlderAndFresh<SquishMessageSpec>(seed, Msg);
    const uint32_t options = set.options;
    Prepare(set.older, set.fresh, options);
    ASSERT_EQ(Link(Daily(), kDailyDepth, options, true).outcome, LinkOutcome::kDone);
    ASSERT_EQ(Link(Full(), kWholeBase, options, false).outcome, LinkOutcome::kDone);
    EXPECT_EQ(Links(Daily()), Links(Full())) << "seed " << seed;
    EXPECT_TRUE(Files(Daily()) == Files(Full())) << "seed " << seed;
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace qm
