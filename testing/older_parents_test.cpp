// older_parents_test.cpp -- a daily (windowed) link with LinkOlderParents
// on JAM and Squish bases: new replies to threads weeks or months old are
// linked (JAM: joined to their parents' chains; Squish: given their replyto
// and a place in their parent's replies[]), and the base ends up as a full
// relink would leave it. What both formats promise runs over both; what
// only one reply model can say has a test of its format.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "formats/jam/jam_format.h"
#include "formats/jam/jam_linker.h"
#include "formats/squish/squish_linker.h"
#include "linking/link_options.h"
#include "support/paths.h"
#include "support/system_services.h"
#include "testing/catalogue_writer.h"
#include "testing/jam_base_writer.h"
#include "testing/link_fixture.h"
#include "testing/older_parent_messages.h"
#include "testing/program_runner.h"
#include "testing/squish_base_writer.h"

namespace qm::testing {
namespace {

constexpr int32_t kWholeBase = -1000000;
constexpr int32_t kDailyDepth = 7;
constexpr uint32_t kDefaultOptions = 9;
constexpr int64_t kDay = 86400;

std::string Id(int n) { return "2:5020/" + std::to_string(n) + " " + HexNumber(static_cast<uint32_t>(n)); }

// ---- The two formats, as the tests over both see them ----

// A message of the thread tests: these identifiers, subject "Topic",
// written `daysAgo` days ago.
template <class Format>
typename Format::Desc Message(const std::string& msgId, const std::string& replyId,
                              int64_t daysAgo) {
  typename Format::Desc m;
  m.msgId = msgId;
  m.replyId = replyId;
  m.subject = "Topic";
  Format::Date(m, SecondsNow() - daysAgo * kDay);
  return m;
}

struct JamBases {
  using Desc = JamMessageSpec;
  static constexpr BaseTypeCode kType = kBaseJam;

  static void Date(Desc& m, int64_t when) { m.dateProcessed = static_cast<uint32_t>(when); }
  static void Write(const std::string& base, const std::vector<Desc>& messages) {
    WriteJamBase(base, messages);
  }
  static constexpr auto kLinkArea = &LinkJamArea;
  // The older messages with the links a run wrote into the base.
  static void TakeLinks(const std::string& base, std::vector<Desc>& older) {
    const std::vector<JamReadMessage> linked = ReadJamBase(base).messages;
    ASSERT_EQ(linked.size(), older.size());
    for (size_t i = 0; i < older.size(); ++i) {
      older[i].replyTo = linked[i].header.ReplyTo;
      older[i].reply1st = linked[i].header.Reply1st;
      older[i].replyNext = linked[i].header.ReplyNext;
    }
  }
  // Every link, message by message.
  static std::string Links(const std::string& base) {
    std::string text;
    for (const JamReplyFields& m : ReadJamReplyFields(base)) {
      text += " " + std::to_string(m.number) + ">" + std::to_string(m.replyTo) + ":" +
              std::to_string(m.reply1st) + "/" + std::to_string(m.replyNext);
    }
    return text;
  }
  // What a full relink leaves: the header file without its ModCounter,
  // which counts the runs that wrote.
  static std::string Relinked(const std::string& base) {
    std::string bytes = ReadJamFileBytes(base + ".jhr");
    bytes.replace(kJamBaseModCounterOffset, 4, 4, '\0');
    return bytes;
  }
  // The bytes a run must leave alone when it has nothing to write.
  static std::string Bytes(const std::string& base) { return ReadJamFileBytes(base + ".jhr"); }

  // Old threads and today's replies to them (OldThreadsWithTodaysReplies):
  // with the setting off, and with it on.
  static void ExpectOff(const std::string& base, const std::string& before, const LinkResult&) {
    // The nine older messages keep their links.
    const std::vector<std::string> was = Words(before);
    const std::vector<std::string> now = Words(Links(base));
    ASSERT_EQ(now.size(), was.size());
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(now[i], was[i]) << i;
    const std::vector<JamReplyFields> off = ReadJamReplyFields(base);
    for (uint32_t n : {10u, 11u, 12u, 13u, 15u, 16u}) EXPECT_EQ(off[n - 1].replyTo, 0u) << n;
    EXPECT_EQ(off[13].replyTo, 12u);
  }
  static void ExpectOn(const std::string& base, const LinkResult&) {
    const std::vector<JamReplyFields> want = {
        {1, 0, 2, 0},   {2, 1, 3, 10},  {3, 2, 0, 0},   {4, 0, 5, 0},   {5, 4, 6, 0},
        {6, 5, 0, 11},  {7, 0, 8, 0},   {8, 7, 9, 12},  {9, 8, 0, 0},   {10, 1, 0, 13},
        {11, 5, 0, 0},  {12, 7, 14, 16}, {13, 1, 0, 0}, {14, 12, 0, 0}, {15, 0, 0, 0},
        {16, 7, 0, 0}};
    // Message 1's chain: 2 (stored), then 10 and 13 today; 3 answers 2, so
    // it is not in 1's chain. 16 reaches message 7 through its RFC
    // reference.
    EXPECT_EQ(ReadJamReplyFields(base), want);
  }


 private:
  static std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    for (size_t at = 0; at < text.size();) {
      const size_t end = std::min(text.find(' ', at + 1), text.size());
      words.push_back(text.substr(at, end - at));
      at = end;
    }
    return words;
  }
};

struct SquishBases {
  using Desc = SquishMessageSpec;
  static constexpr BaseTypeCode kType = kBaseSquish;

  static void Date(Desc& m, int64_t when) { m.dateWritten = when; }
  static void Write(const std::string& base, const std::vector<Desc>& messages) {
    WriteSquishBase(base, messages);
  }
  static constexpr auto kLinkArea = &LinkSquishArea;
  static void TakeLinks(const std::string& base, std::vector<Desc>& older) {
    const std::vector<SquishLinks> linked = ReadSquishLinks(base);
    ASSERT_EQ(linked.size(), older.size());
    for (size_t i = 0; i < older.size(); ++i) {
      older[i].replyTo = linked[i].replyTo;
      older[i].replies = linked[i].replies;
    }
  }
  static std::string Links(const std::string& base) {
    return DescribeSquishLinks(ReadSquishLinks(base));
  }
  static std::string Relinked(const std::string& base) { return Bytes(base); }
  static std::string Bytes(const std::string& base) {
    return ReadJamFileBytes(base + ".sqd") + ReadJamFileBytes(base + ".sqi");
  }

  static void ExpectOff(const std::string& base, const std::string& before,
                        const LinkResult& result) {
    const std::string stored = "1>0:2 2>1:3 3>2 4>0:5 5>4:6 6>5 7>0:8 8>7:9 9>8";
    EXPECT_EQ(before, stored + " 10>0 11>0 12>0 13>0 14>0 15>0 16>0");
    EXPECT_EQ(Links(base), stored + " 10>0 11>0 12>0:14 13>0 14>12 15>0 16>0");
    EXPECT_EQ(result.links, 2);
  }
  // Listed in index order behind their parents' older replies.
  static void ExpectOn(const std::string& base, const LinkResult& result) {
    EXPECT_EQ(Links(base),
              "1>0:2,10,13 2>1:3 3>2 4>0:5 5>4:6,11 6>5 7>0:8,12,16 8>7:9 9>8 "
              "10>1 11>5 12>7:14 13>1 14>12 15>0 16>7");
    EXPECT_EQ(result.links, 5);   // the window's own links were in place
  }
};

// ---- The fixture ----

template <class Format>
class OlderParentsTest : public ::testing::Test {
 protected:
  using Desc = typename Format::Desc;

  void SetUp() override {
    run_.settings.HeaderExtension = "JHR";
    run_.settings.IndexExtension = "JDX";
    run_.settings.ConsoleTitle = false;
    std::vector<CatalogueEntry> entries;
    for (int n : {1, 2, 7, 8, 15, 16, 18, 19, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 47, 52,
                  2040, 2041, 2100, 2101}) {
      entries.push_back({n, " m" + std::to_string(n)});
    }
    ASSERT_TRUE(WriteCatalogue(dir_.File("test.lng"), entries));
    ASSERT_TRUE(run_.catalogue.Init(dir_.File("test.lng")));
  }

  std::string Daily() const { return dir_.File("daily"); }
  std::string Full() const { return dir_.File("full"); }

  LinkResult Link(const std::string& base, int32_t depth, uint32_t options, bool older) {
    run_.settings.LinkOlderParents = older;
    AreaRecord area;
    area.Tag = "TEST.AREA";
    area.Path = base;
    area.BaseType = Format::kType;
    LinkOptions link;
    link.LinkDepth = depth;
    link.Options = options;
    ForgetAllDirectoryListings();
    LinkContext context = run_.Context("TEST.AREA");
    context.parallelScanEntries = parallelScanEntries_;
    return Format::kLinkArea(area, LinkMode::kReplyIds, link, context);
  }

  // Writes `older`, links it whole (as an earlier run with /E would), and
  // writes it again with those links followed by `fresh`, unlinked, into
  // both the daily base and its copy for the full relink.
  void Prepare(const std::vector<Desc>& older, const std::vector<Desc>& fresh, uint32_t options) {
    Format::Write(Daily(), older);
    ASSERT_EQ(Link(Daily(), kWholeBase, options, false).outcome, LinkOutcome::kDone);
    std::vector<Desc> all = older;
    Format::TakeLinks(Daily(), all);
    all.insert(all.end(), fresh.begin(), fresh.end());
    Format::Write(Daily(), all);
    Format::Write(Full(), all);
  }

  ScratchDirectory dir_;
  LinkRun run_;
  int64_t parallelScanEntries_ = kParallelScanEntries;
};

class FormatNames {
 public:
  template <class Format>
  static std::string GetName(int) {
    return Format::kType == kBaseJam ? "Jam" : "Squish";
  }
};

using BothFormats = ::testing::Types<JamBases, SquishBases>;
TYPED_TEST_SUITE(OlderParentsTest, BothFormats, FormatNames);

// ---- Both formats ----

// Threads started 30, 60 and 365 days ago and today's replies to them (see
// OldThreadsWithTodaysReplies).
TYPED_TEST(OlderParentsTest, TodaysRepliesToOldThreadsAreLinked) {
  using Format = TypeParam;
  const OlderAndFresh<typename Format::Desc> set =
      OldThreadsWithTodaysReplies<typename Format::Desc>(Message<Format>);
  const uint32_t options = set.options;
  this->Prepare(set.older, set.fresh, options);
  const std::string daily = this->Daily();
  const std::string before = Format::Links(daily);

  // Off: today's behaviour; the replies to old threads stay orphans.
  LinkResult result = this->Link(daily, kDailyDepth, options, false);
  ASSERT_EQ(result.outcome, LinkOutcome::kDone);
  Format::ExpectOff(daily, before, result);
  EXPECT_EQ(this->run_.reporter.lines.find(" m2100"), std::string::npos);

  // On: every reply with a parent in the base is linked, in index order
  // behind its parent's older replies.
  result = this->Link(daily, kDailyDepth, options, true);
  ASSERT_EQ(result.outcome, LinkOutcome::kDone);
  Format::ExpectOn(daily, result);
  EXPECT_NE(this->run_.reporter.lines.find("TEST.AREA - 5 m2100 1 m2101"), std::string::npos)
      << this->run_.reporter.lines;

  // The result is the full relink's, byte for byte.
  ASSERT_EQ(this->Link(this->Full(), kWholeBase, options, false).outcome, LinkOutcome::kDone);
  EXPECT_TRUE(Format::Relinked(daily) == Format::Relinked(this->Full()));

  // The next day's run finds nothing more to do and writes nothing.
  const std::string linked = Format::Bytes(daily);
  ASSERT_EQ(this->Link(daily, kDailyDepth, options, true).outcome, LinkOutcome::kDone);
  EXPECT_TRUE(Format::Bytes(daily) == linked);
}

// Escape pressed while the older messages are read: the area stops and
// nothing is written, not even the window's own links; the same when the
// scan is split between two threads (the second is stopped and waited for).
TYPED_TEST(OlderParentsTest, EscapeWhileReadingOlderMessagesWritesNothing) {
  using Format = TypeParam;
  std::vector<typename Format::Desc> base;
  for (int i = 1; i <= 200; ++i) base.push_back(Message<Format>(Id(i), "", 30));
  base.push_back(Message<Format>("2:5020/999 00000001", Id(190), 0));
  base.push_back(Message<Format>("2:5020/999 00000002", "2:5020/999 00000001", 0));
  for (const int64_t split : {kParallelScanEntries, int64_t{1}}) {
    Format::Write(this->Daily(), base);
    const std::string before = Format::Bytes(this->Daily());
    // past the window's messages, inside the older ones
    LateEscapeKeyboard keyboard(50);
    this->run_.settings.EscapeAction = 1;
    this->run_.settings.EscapeCheckEvery = 1;
    this->run_.escape.reset();   // a new poll, asking this keyboard
    this->run_.keyboardInput = &keyboard;
    this->parallelScanEntries_ = split;
    EXPECT_EQ(this->Link(this->Daily(), kDailyDepth, kDefaultOptions, true).outcome,
              LinkOutcome::kEscape)
        << split;
    EXPECT_TRUE(Format::Bytes(this->Daily()) == before) << split;
    EXPECT_TRUE(keyboard.given) << split;
  }
}

// A random base linked whole by an earlier run, then today's messages (see
// RandomOlderAndFresh): the daily run with LinkOlderParents leaves what a
// full relink leaves. Every other seed splits the older scan between two
// threads at its middle, where a MSGID's twin in the first half must still
// win over one in the second.
TYPED_TEST(OlderParentsTest, DailyRunEqualsFullRelinkOnRandomBases) {
  using Format = TypeParam;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    this->parallelScanEntries_ = seed % 2 == 0 ? 1 : kParallelScanEntries;
    const OlderAndFresh<typename Format::Desc> set =
        RandomOlderAndFresh<typename Format::Desc>(seed, Message<Format>);
    const uint32_t options = set.options;
    this->Prepare(set.older, set.fresh, options);
    ASSERT_EQ(this->Link(this->Daily(), kDailyDepth, options, true).outcome, LinkOutcome::kDone);
    ASSERT_EQ(this->Link(this->Full(), kWholeBase, options, false).outcome, LinkOutcome::kDone);
    EXPECT_EQ(Format::Links(this->Daily()), Format::Links(this->Full())) << "seed " << seed;
    EXPECT_TRUE(Format::Relinked(this->Daily()) == Format::Relinked(this->Full()))
        << "seed " << seed;
    if (this->HasFailure()) return;
  }
}

// ---- JAM: the reply chain ----

using JamOlderParentsTest = OlderParentsTest<JamBases>;

// A parent 30 days old with two stored replies, and today's reply to it, on
// bases whose stored links are damaged or not what a relink would make: the
// old links stay as they are; the new reply is linked where that is sound
// and left unlinked where the stored links go round in a circle.
TEST_F(JamOlderParentsTest, DamagedOrForeignStoredLinksAreLeftAsTheyAre) {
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
    std::vector<JamMessageSpec> base = {Message<JamBases>("2:5020/1 00000001", "", 30),
                                        Message<JamBases>("2:5020/2 00000002", "2:5020/1 00000001", 29),
                                        Message<JamBases>("2:5020/3 00000003", "2:5020/1 00000001", 28),
                                        Message<JamBases>("2:5020/4 00000004", "2:5020/1 00000001", 0)};
    const Stored stored[] = {c.parent, c.first, c.second};
    for (size_t i = 0; i < 3; ++i) {
      base[i].replyTo = stored[i].replyTo;
      base[i].reply1st = stored[i].reply1st;
      base[i].replyNext = stored[i].replyNext;
    }
    base[2].deleted = c.secondDeleted;
    WriteJamBase(Daily(), base);
    ASSERT_EQ(Link(Daily(), kDailyDepth, kDefaultOptions, true).outcome, LinkOutcome::kDone)
        << c.name;
    EXPECT_EQ(ReadJamReplyFields(Daily()), c.want) << c.name;
  }
}

// A run whose only writes are the links to older parents (the window's own
// links were in place) raises ModCounter once, before them, as every run
// that writes; the next run writes nothing and leaves it.
TEST_F(JamOlderParentsTest, LinksToOlderParentsAloneRaiseModCounterOnce) {
  const std::vector<JamMessageSpec> base = {
      Message<JamBases>(Id(1), "", 30), Message<JamBases>(Id(2), "", 29), Message<JamBases>(Id(3), Id(1), 0)};
  WriteJamBase(Daily(), base);
  const uint32_t before = ReadJamModCounter(Daily());
  ASSERT_EQ(Link(Daily(), kDailyDepth, kDefaultOptions, true).outcome, LinkOutcome::kDone);
  EXPECT_EQ(JamBases::Links(Daily()), " 1>0:3/0 2>0:0/0 3>1:0/0");
  EXPECT_EQ(ReadJamModCounter(Daily()), before + 1);
  const std::string linked = JamBases::Bytes(Daily());
  ASSERT_EQ(Link(Daily(), kDailyDepth, kDefaultOptions, true).outcome, LinkOutcome::kDone);
  EXPECT_TRUE(JamBases::Bytes(Daily()) == linked);
}

// ---- Squish: the replies[] list ----

using SquishOlderParentsTest = OlderParentsTest<SquishBases>;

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
  const auto Msg = Message<SquishBases>;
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
    WriteSquishBase(Daily(), c.base);
    WriteSquishBase(Full(), c.base);
    ASSERT_EQ(Link(Daily(), kDailyDepth, kDefaultOptions, true).outcome, LinkOutcome::kDone)
        << c.name;
    EXPECT_EQ(SquishBases::Links(Daily()), c.want) << c.name;
    if (c.asFullRelink) {
      ASSERT_EQ(Link(Full(), kWholeBase, kDefaultOptions, false).outcome, LinkOutcome::kDone);
      EXPECT_TRUE(SquishBases::Bytes(Daily()) == SquishBases::Bytes(Full())) << c.name;
    }
  }
}

}  // namespace
}  // namespace qm::testing
