// jam_older_parents_test.cpp -- a daily (windowed) JAM link with
// LinkOlderParents: new replies to threads weeks or months old are linked,
// and the base ends up as a full relink would leave it.
#include "linking/older_parents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "formats/jam/jam_linker.h"
#include "linking/link_options.h"
#include "support/paths.h"
#include "support/system_services.h"
#include "testing/catalogue_writer.h"
#include "testing/jam_base_writer.h"
#include "testing/link_fixture.h"
#include "testing/older_parent_messages.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

using testing::JamMessageSpec;
using testing::JamReplyFields;
using testing::ReadJamReplyFields;

constexpr int32_t kWholeBase = -1000000;
constexpr int32_t kDailyDepth = 7;
constexpr uint32_t kDefaultOptions = 9;
constexpr int64_t kDay = 86400;

class OlderParentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run_.settings.HeaderExtension = "JHR";
    run_.settings.IndexExtension = "JDX";
    run_.settings.ConsoleTitle = false;
    std::vector<testing::CatalogueEntry> entries;
    for (int n : {1, 2, 7, 8, 15, 16, 18, 19, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 47, 52,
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
    area.BaseType = kBaseJam;
    LinkOptions link;
    link.LinkDepth = depth;
    link.Options = options;
    ForgetAllDirectoryListings();
    LinkContext context = run_.Context("TEST.AREA");
    context.parallelScanEntries = parallelScanEntries_;
    return LinkJamArea(area, LinkMode::kReplyIds, link, context);
  }

  // Writes `older`, links it whole (as an earlier run with /E would), and
  // writes it again with those links followed by `fresh`, unlinked, into
  // both the daily base and its copy for the full relink.
  void Prepare(const std::vector<JamMessageSpec>& older, const std::vector<JamMessageSpec>& fresh,
               uint32_t options) {
    testing::WriteJamBase(Daily(), older);
    ASSERT_EQ(Link(Daily(), kWholeBase, options, false).outcome, LinkOutcome::kDone);
    const std::vector<testing::JamReadMessage> linked = testing::ReadJamBase(Daily()).messages;
    ASSERT_EQ(linked.size(), older.size());
    std::vector<JamMessageSpec> all = older;
    for (size_t i = 0; i < older.size(); ++i) {
      all[i].replyTo = linked[i].header.ReplyTo;
      all[i].reply1st = linked[i].header.Reply1st;
      all[i].replyNext = linked[i].header.ReplyNext;
    }
    all.insert(all.end(), fresh.begin(), fresh.end());
    testing::WriteJamBase(Daily(), all);
    testing::WriteJamBase(Full(), all);
  }

  // The header file without its ModCounter, which counts the runs that wrote.
  static std::string HeaderBytes(const std::string& base) {
    std::string bytes = testing::ReadJamFileBytes(base + ".jhr");
    bytes.replace(kJamBaseModCounterOffset, 4, 4, '\0');
    return bytes;
  }

  testing::ScratchDirectory dir_;
  testing::LinkRun run_;
  int64_t parallelScanEntries_ = kParallelScanEntries;
};

JamMessageSpec Msg(const std::string& msgId, const std::string& replyId, int64_t daysAgo) {
  JamMessageSpec m;
  m.msgId = msgId;
  m.replyId = replyId;
  m.subject = "Topic";
  m.dateProcessed = static_cast<uint32_t>(SecondsNow() - daysAgo * kDay);
  return m;
}

// Threads started 30, 60 and 365 days ago and today's replies to them (see
// OldThreadsWithTodaysReplies).
TEST_F(OlderParentsTest, TodaysRepliesToOldThreadsJoinTheirChains) {
  const testing::OlderAndFresh<JamMessageSpec> set =
      testing::OldThreadsWithTodaysReplies<JamMessageSpec>(Msg);
  const std::vector<JamMessageSpec>& older = set.older;
  const std::vector<JamMessageSpec>& fresh = set.fresh;
  const uint32_t options = set.options;
  Prepare(older, fresh, options);
  const std::vector<JamReplyFields> before = ReadJamReplyFields(Daily());

  // Off: today's behaviour; the replies to old threads stay orphans.
  ASSERT_EQ(Link(Daily(), kDailyDepth, options, false).outcome, LinkOutcome::kDone);
  std::vector<JamReplyFields> off = ReadJamReplyFields(Daily());
  for (size_t i = 0; i < older.size(); ++i) EXPECT_EQ(off[i], before[i]) << i;
  for (uint32_t n : {10u, 11u, 12u, 13u, 15u, 16u}) EXPECT_EQ(off[n - 1].replyTo, 0u) << n;
  EXPECT_EQ(off[13].replyTo, 12u);
  EXPECT_EQ(run_.reporter.lines.find(" m2100"), std::string::npos);

  // On: every reply with a parent in the base is linked, in chain order.
  const LinkResult result = Link(Daily(), kDailyDepth, options, true);
  ASSERT_EQ(result.outcome, LinkOutcome::kDone);
  const std::vector<JamReplyFields> on = ReadJamReplyFields(Daily());
  const std::vector<JamReplyFields> want = {
      {1, 0, 2, 0},   {2, 1, 3, 10},  {3, 2, 0, 0},   {4, 0, 5, 0},   {5, 4, 6, 0},
      {6, 5, 0, 11},  {7, 0, 8, 0},   {8, 7, 9, 12},  {9, 8, 0, 0},   {10, 1, 0, 13},
      {11, 5, 0, 0},  {12, 7, 14, 16}, {13, 1, 0, 0}, {14, 12, 0, 0}, {15, 0, 0, 0},
      {16, 7, 0, 0}};
  // Message 1's chain: 2 (stored), then 10 and 13 today; 3 answers 2, so it
  // is not in 1's chain. 16 reaches message 7 through its RFC reference.
  EXPECT_EQ(on, want);
  EXPECT_NE(run_.reporter.lines.find("TEST.AREA - 5 m2100 1 m2101"), std::string::npos)
      << run_.reporter.lines;

  // The result is the full relink's, byte for byte (ModCounter aside).
  ASSERT_EQ(Link(Full(), kWholeBase, options, false).outcome, LinkOutcome::kDone);
  EXPECT_TRUE(HeaderBytes(Daily()) == HeaderBytes(Full()));

  // The next day's run finds nothing more to do and writes nothing.
  const std::string linked = testing::ReadJamFileBytes(Daily() + ".jhr");
  ASSERT_EQ(Link(Daily(), kDailyDepth, options, true).outcome, LinkOutcome::kDone);
  EXPECT_TRUE(testing::ReadJamFileBytes(Daily() + ".jhr") == linked);
}

std::string Hex(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof(text), "%08x", value);
  return text;
}

// A parent 30 days old with two stored replies, and today's reply to it, on
// bases whose stored links are damaged or not what a relink would make: the
// old links stay as they are; the new reply is linked where that is sound
// and left unlinked where the stored links go round in a circle.
TEST_F(OlderParentsTest, DamagedOrForeignStoredLinksAreLeftAsTheyAre) {
  struct Stored {
    uint32_t replyTo, reply1st, replyNext;
  };
  struct Case {
    const char* name;
    Stored parent, first, second;
    bool secondDeleted;
    std::vector<JamReplyFields> want;
  };
  const std::vector<Case> cases = {
      {"chain as a relink makes it", {0, 2, 0}, {1, 0, 3}, {1, 0, 0}, false,
       {{1, 0, 2, 0}, {2, 1, 0, 3}, {3, 1, 0, 4}, {4, 1, 0, 0}}},
      {"first reply not in the base", {0, 77, 0}, {1, 0, 3}, {1, 0, 0}, false,
       {{1, 0, 4, 0}, {2, 1, 0, 3}, {3, 1, 0, 0}, {4, 1, 0, 77}}},
      {"deleted reply inside the chain", {0, 2, 0}, {1, 0, 3}, {1, 0, 0}, true,
       {{1, 0, 2, 0}, {2, 1, 0, 4}, {4, 1, 0, 3}}},
      {"chain in another order", {0, 3, 0}, {1, 0, 0}, {1, 0, 2}, false,
       {{1, 0, 3, 0}, {2, 1, 0, 4}, {3, 1, 0, 2}, {4, 1, 0, 0}}},
      {"circle of next replies", {0, 2, 0}, {1, 0, 3}, {1, 0, 2}, false,
       {{1, 0, 2, 0}, {2, 1, 0, 3}, {3, 1, 0, 2}, {4, 0, 0, 0}}},
      {"circle of ancestors", {2, 2, 0}, {1, 0, 3}, {1, 0, 0}, false,
       {{1, 2, 2, 0}, {2, 1, 0, 3}, {3, 1, 0, 0}, {4, 0, 0, 0}}},
      {"the reply is the parent's ancestor", {4, 2, 0}, {1, 0, 3}, {1, 0, 0}, false,
       {{1, 4, 2, 0}, {2, 1, 0, 3}, {3, 1, 0, 0}, {4, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    std::vector<JamMessageSpec> base = {Msg("2:5020/1 00000001", "", 30),
                                        Msg("2:5020/2 00000002", "2:5020/1 00000001", 29),
                                        Msg("2:5020/3 00000003", "2:5020/1 00000001", 28),
                                        Msg("2:5020/4 00000004", "2:5020/1 00000001", 0)};
    const Stored stored[] = {c.parent, c.first, c.second};
    for (size_t i = 0; i < 3; ++i) {
      base[i].replyTo = stored[i].replyTo;
      base[i].reply1st = stored[i].reply1st;
      base[i].replyNext = stored[i].replyNext;
    }
    base[2].deleted = c.secondDeleted;
    testing::WriteJamBase(Daily(), base);
    ASSERT_EQ(Link(Daily(), kDailyDepth, kDefaultOptions, true).outcome, LinkOutcome::kDone)
        << c.name;
    EXPECT_EQ(ReadJamReplyFields(Daily()), c.want) << c.name;
  }
}

// Escape pressed while the older headers are read: the area stops and
// nothing is written, not even the window's own links; the same when the
// scan is split between two threads (the second is stopped and waited for).
TEST_F(OlderParentsTest, EscapeWhileReadingOlderHeadersWritesNothing) {
  std::vector<JamMessageSpec> base;
  for (int i = 1; i <= 200; ++i) base.push_back(Msg("2:5020/1 " + Hex(i), "", 30));
  base.push_back(Msg("2:5020/2 00000001", "2:5020/1 " + Hex(190), 0));
  base.push_back(Msg("2:5020/2 00000002", "2:5020/2 00000001", 0));
  for (const int64_t split : {kParallelScanEntries, int64_t{1}}) {
    testing::WriteJamBase(Daily(), base);
    const std::string before = testing::ReadJamFileBytes(Daily() + ".jhr");
    // past the window's messages, inside the older ones
    testing::LateEscapeKeyboard keyboard(50);
    run_.settings.EscapeAction = 1;
    run_.settings.EscapeCheckEvery = 1;
    run_.escape.reset();   // a new poll, asking this keyboard
    run_.keyboardInput = &keyboard;
    parallelScanEntries_ = split;
    EXPECT_EQ(Link(Daily(), kDailyDepth, kDefaultOptions, true).outcome, LinkOutcome::kEscape)
        << split;
    EXPECT_TRUE(testing::ReadJamFileBytes(Daily() + ".jhr") == before) << split;
    EXPECT_TRUE(keyboard.given) << split;
  }
}

// A random base linked whole by an earlier run, then today's messages (see
// RandomOlderAndFresh): the daily run with LinkOlderParents leaves what a
// full relink leaves. Every other seed splits the older scan between two
// threads at its middle, where a MSGID's twin in the first half must still
// win over one in the second.
TEST_F(OlderParentsTest, DailyRunEqualsFullRelinkOnRandomBases) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    parallelScanEntries_ = seed % 2 == 0 ? 1 : kParallelScanEntries;
    const testing::OlderAndFresh<JamMessageSpec> set =
        testing::RandomOlderAndFresh<JamMessageSpec>(seed, Msg);
    const uint32_t options = set.options;
    const std::vector<JamMessageSpec>& older = set.older;
    const std::vector<JamMessageSpec>& fresh = set.fresh;
    Prepare(older, fresh, options);
    ASSERT_EQ(Link(Daily(), kDailyDepth, options, true).outcome, LinkOutcome::kDone);
    ASSERT_EQ(Link(Full(), kWholeBase, options, false).outcome, LinkOutcome::kDone);
    const std::vector<JamReplyFields> daily = ReadJamReplyFields(Daily());
    const std::vector<JamReplyFields> full = ReadJamReplyFields(Full());
    ASSERT_EQ(daily.size(), full.size());
    for (size_t i = 0; i < daily.size(); ++i) {
      EXPECT_EQ(daily[i], full[i]) << "seed " << seed << ", message " << full[i].number << ": "
                                   << daily[i].replyTo << "/" << daily[i].reply1st << "/"
                                   << daily[i].replyNext << " instead of " << full[i].replyTo
                                   << "/" << full[i].reply1st << "/" << full[i].replyNext;
    }
    EXPECT_TRUE(HeaderBytes(Daily()) == HeaderBytes(Full())) << "seed " << seed;
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace qm
