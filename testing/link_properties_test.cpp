// link_properties_test.cpp -- the promises of every linker, held over the
// same seeded message sets written as a JAM base, a Squish base, a *.MSG
// directory and two boards of a Hudson base, linked through LinkJamArea,
// LinkSquishArea, LinkMsgArea and the Hudson board linker:
// no circle through a link a run wrote, nothing changed but the link
// fields, a second run writes nothing, and replies answer the same parent
// in every format. The faults these promises once missed are cases of
// their own below.
#include "testing/link_properties.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "support/system_services.h"
#include "testing/catalogue_writer.h"
#include "testing/jam_base_writer.h"
#include "testing/link_fixture.h"
#include "testing/message_sets.h"
#include "testing/program_runner.h"

namespace qm::testing {
namespace {

// Enough seeds to meet every shape a scenario draws, few enough for seconds.
constexpr uint32_t kSeeds = 6;

class LinkPropertyBase {
 protected:
  void Prepare() {
    run_.settings.ConsoleTitle = false;
    run_.settings.HeaderExtension = "jhr";
    run_.settings.IndexExtension = "jdx";
    std::vector<CatalogueEntry> entries;
    for (int n = 1; n < 100; ++n) entries.push_back({n, " m" + std::to_string(n)});
    for (int n : {2090, 2091, 2150}) entries.push_back({n, " m" + std::to_string(n)});
    ASSERT_TRUE(WriteCatalogue(dir_.File("test.lng"), entries));
    ASSERT_TRUE(run_.catalogue.Init(dir_.File("test.lng")));
  }

  // A fresh place for a base of the format: *.MSG and Hudson a directory,
  // the others a path without extension in one.
  std::string NewBase(BaseFormat format) {
    const std::string folder = dir_.File("b" + std::to_string(++bases_));
    std::filesystem::create_directories(folder);
    return format == BaseFormat::kMsg || format == BaseFormat::kHudson ? folder + "/"
                                                                        : folder + "/base";
  }

  LinkResult Link(BaseFormat format, LinkWay way, const std::string& path, uint32_t options) {
    run_.escape.reset();
    return LinkBase(run_, format, way, path, options, dir_.File("looptree.lst"));
  }

  // Writes the set, links it, and holds the run to its promises: no new
  // circle, nothing but link fields changed, a second run writes nothing.
  // Returns the links as read back after the first run.
  std::vector<LinkNode> LinkAndCheck(BaseFormat format, LinkWay way, const MessageSet& set) {
    const std::string path = NewBase(format);
    WriteSet(format, path, set);
    const std::vector<LinkNode> stored = ReadLinkNodes(format, path);
    const BaseFiles before = SnapshotBase(format, path);
    EXPECT_EQ(Link(format, way, path, set.options).outcome, LinkOutcome::kDone) << run_.reporter.lines;
    const std::vector<LinkNode> linked = ReadLinkNodes(format, path);
    const std::vector<uint32_t> circle = NewCircle(stored, linked);
    EXPECT_TRUE(circle.empty()) << "a written link closes the circle "
                                << ::testing::PrintToString(circle)
                                << DescribeLinks(stored, linked, circle);
    const BaseFiles after = SnapshotBase(format, path);
    EXPECT_EQ(ChangedOutsideLinks(format, before, after), "");
    if (format == BaseFormat::kHudson) {
      EXPECT_EQ(CrossBoardLink(stored, linked), "") << "a link into the other board";
    }

    AgeBase(format, path);
    const BaseFiles settled = SnapshotBase(format, path);
    EXPECT_EQ(Link(format, way, path, set.options).outcome, LinkOutcome::kDone);
    EXPECT_EQ(Difference(settled, SnapshotBase(format, path)), "") << "the second run wrote";
    return linked;
  }

  ScratchDirectory dir_;
  LinkRun run_;
  int bases_ = 0;
};

// ---- Every scenario, format and way of linking ----

using Case = std::tuple<Scenario, BaseFormat, LinkWay>;

class LinkPropertyTest : public LinkPropertyBase, public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { Prepare(); }
};

TEST_P(LinkPropertyTest, HoldsForEverySeed) {
  const auto [scenario, format, way] = GetParam();
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    LinkAndCheck(format, way, MakeMessageSet(scenario, seed));
    if (HasFailure()) break;
  }
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (Scenario scenario : AllScenarios()) {
    for (BaseFormat format :
         {BaseFormat::kJam, BaseFormat::kSquish, BaseFormat::kMsg, BaseFormat::kHudson}) {
      for (LinkWay way : {LinkWay::kKludge, LinkWay::kSubject, LinkWay::kSubjectRelink,
                          LinkWay::kOlderParents}) {
        // *.MSG has no dated start and so no older parents.
        if (format == BaseFormat::kMsg && way == LinkWay::kOlderParents) continue;
        cases.emplace_back(scenario, format, way);
      }
    }
  }
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  const auto [scenario, format, way] = info.param;
  return std::string(ScenarioName(scenario)) + "_" + FormatName(format) + "_" + WayName(way);
}

INSTANTIATE_TEST_SUITE_P(Linkers, LinkPropertyTest, ::testing::ValuesIn(AllCases()), CaseName);

// ---- The same parents in every format ----
//
// Compared only where the formats can all say the same thing:
// - sets with damage, stored links or one number twice are left out: the
//   formats store links in different models (Squish lists a parent's
//   replies, *.MSG chains a thread by number), so the same stored state is
//   not the same input, and a *.MSG directory cannot hold two files of one
//   number or an index at all;
// - JAM and Squish are compared reply by reply (ReplyTo, replyto). Squish
//   lists at most nine replies of a parent, so Reply1st/ReplyNext chains are
//   not compared with replies[], only parents;
// - *.MSG keeps one chain per thread whose reply-to number is the message
//   before in the chain, not the parent, so it is compared by threads (the
//   messages joined by links); in subject mode its chain runs in number
//   order, not index order, so it is left out for shuffled indexes; and it
//   has no LinkOlderParents;
// - Hudson keeps the same chains by record (= index) order, so it is
//   compared by threads in every case; with LinkOlderParents it links its
//   board as a full relink does, so it is compared with a full JAM link.
//   Its second board holds the same messages and must give the same
//   threads, apart from the first.

using CrossCase = std::tuple<Scenario, LinkWay>;

class SameParentsTest : public LinkPropertyBase, public ::testing::TestWithParam<CrossCase> {
 protected:
  void SetUp() override { Prepare(); }
};

TEST_P(SameParentsTest, InEveryFormat) {
  const auto [scenario, way] = GetParam();
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const MessageSet set = MakeMessageSet(scenario, seed);
    ASSERT_TRUE(set.sameInEveryFormat);
    const std::vector<LinkNode> jam = LinkAndCheck(BaseFormat::kJam, way, set);
    const std::vector<LinkNode> squish = LinkAndCheck(BaseFormat::kSquish, way, set);
    EXPECT_EQ(ParentsByNumber(jam), ParentsByNumber(squish));
    const bool msgExpresses = way != LinkWay::kOlderParents &&
                              !(way != LinkWay::kKludge && scenario == Scenario::kShuffledIndex);
    if (msgExpresses) {
      const std::vector<LinkNode> msg = LinkAndCheck(BaseFormat::kMsg, way, set);
      EXPECT_EQ(ThreadsByNumber(jam), ThreadsByNumber(msg));
    }
    const std::vector<LinkNode> hudson = LinkAndCheck(BaseFormat::kHudson, way, set);
    const std::vector<LinkNode> whole =
        way == LinkWay::kOlderParents ? LinkAndCheck(BaseFormat::kJam, LinkWay::kKludge, set) : jam;
    const std::vector<LinkNode> first = BoardNodes(hudson, kFirstBoard);
    EXPECT_EQ(ThreadsByNumber(whole), ThreadsByNumber(first));
    EXPECT_EQ(ThreadsByNumber(first), ThreadsByNumber(BoardNodes(hudson, kSecondBoard)));
    if (HasFailure()) break;
  }
}

std::vector<CrossCase> CrossCases() {
  std::vector<CrossCase> cases;
  for (Scenario scenario : AllScenarios()) {
    if (!MakeMessageSet(scenario, 1).sameInEveryFormat) continue;
    for (LinkWay way : {LinkWay::kKludge, LinkWay::kSubject, LinkWay::kSubjectRelink,
                        LinkWay::kOlderParents}) {
      cases.emplace_back(scenario, way);
    }
  }
  return cases;
}

std::string CrossName(const ::testing::TestParamInfo<CrossCase>& info) {
  const auto [scenario, way] = info.param;
  return std::string(ScenarioName(scenario)) + "_" + WayName(way);
}

INSTANTIATE_TEST_SUITE_P(Linkers, SameParentsTest, ::testing::ValuesIn(CrossCases()), CrossName);

// ---- Bases that once made a linker break a promise ----

class LinkFaultTest : public LinkPropertyBase, public ::testing::Test {
 protected:
  void SetUp() override { Prepare(); }
};

SetMessage Message(uint32_t number, const std::string& subject, uint32_t replyTo = 0) {
  SetMessage m;
  m.number = number;
  m.subject = subject;
  m.replyTo = replyTo;
  return m;
}

MessageSet SetOf(std::vector<SetMessage> messages) {
  MessageSet set;
  set.options = 9;
  set.messages = std::move(messages);
  set.sameInEveryFormat = false;
  return set;
}

// Subject mode gave "Re: Topic" the parent "Topic" although "Topic" stored
// the reply as its own parent: 1 <-> 2. Squish did it with and without
// relink, with the index in number order and out of it.
TEST_F(LinkFaultTest, SubjectLinkNeverClosesAStoredReplyTo) {
  const struct {
    const char* name;
    std::vector<SetMessage> messages;
  } cases[] = {
      {"in number order", {Message(1, "Topic", 2), Message(2, "Re: Topic")}},
      {"index out of number order", {Message(119, "Topic", 79), Message(79, "Re: Topic")}},
      {"a longer way round",
       {Message(5, "Topic", 7), Message(6, "Other", 0), Message(7, "Other Topic", 8),
        Message(8, "Re: Topic")}},
  };
  for (const auto& c : cases) {
    for (BaseFormat format : {BaseFormat::kJam, BaseFormat::kSquish}) {
      for (LinkWay way : {LinkWay::kSubject, LinkWay::kSubjectRelink}) {
        SCOPED_TRACE(std::string(c.name) + " " + FormatName(format) + " " + WayName(way));
        LinkAndCheck(format, way, SetOf(c.messages));
      }
    }
  }
}

// A damaged .sqi whose first entry repeats the UMSGID of the last: the
// replies read through the first were linked by that number, and the last
// answered the end of the chain, so 2 -> 183 -> 121 -> 54 -> 4 -> 2 was
// written while the log said the circle was refused. The same with one
// MessageNumber in two JAM headers, and one number in two Hudson records.
TEST_F(LinkFaultTest, TwoEntriesWithOneNumberNeverMakeACircle) {
  auto id = [](uint32_t n) { return "2:5020/1 " + std::to_string(10000 + n); };
  std::vector<SetMessage> messages(183);
  for (uint32_t p = 0; p < messages.size(); ++p) {
    messages[p].number = p + 1;
    messages[p].msgId = id(p + 1);
    messages[p].subject = "Subject " + std::to_string(p);
  }
  messages[0].number = 183;
  const auto answers = [&](uint32_t child, uint32_t parentPosition) {
    messages[child - 1].replyId = messages[parentPosition].msgId;
  };
  answers(2, 0);
  answers(4, 1);
  answers(54, 3);
  answers(121, 53);
  answers(183, 120);
  std::vector<SetMessage> small = {messages[0], messages[1], messages[3], messages[53],
                                   messages[120], messages[182]};
  // With LinkOlderParents: an older message carries the number of today's
  // 12, and today's 11 answers it; 12 answers 11.
  std::vector<SetMessage> older(12);
  for (uint32_t p = 0; p < older.size(); ++p) {
    older[p].number = p + 1;
    older[p].msgId = id(p + 1);
    older[p].subject = "Older " + std::to_string(p);
  }
  older[0].number = 12;
  older[10].replyId = older[0].msgId;
  older[11].replyId = older[10].msgId;
  for (const auto& set : {SetOf(messages), SetOf(small), SetOf(older)}) {
    for (BaseFormat format : {BaseFormat::kSquish, BaseFormat::kJam, BaseFormat::kHudson}) {
      for (LinkWay way : {LinkWay::kKludge, LinkWay::kSubject, LinkWay::kOlderParents}) {
        SCOPED_TRACE(std::to_string(set.messages.size()) + " " + FormatName(format) + " " +
                     WayName(way));
        LinkAndCheck(format, way, set);
        // The later entry is left out, and said so (the older part of the
        // base is only searched for parents; Hudson says it in its own
        // words).
        if (way != LinkWay::kOlderParents && format != BaseFormat::kHudson) {
          const std::string report = " m2150 " + std::to_string(set.messages[0].number) + " m39";
          EXPECT_NE(run_.reporter.lines.find(report), std::string::npos)
              << run_.reporter.lines;
        }
        run_.reporter.lines.clear();
      }
    }
  }
}

// A damaged .jdx whose entry points 27 bytes before the header of "Re:
// Topic", into the subfields of "Topic": the bytes there have no JAM
// signature, and their MessageNumber is the ReplyTo of "Re: Topic". Subject
// mode linked that non-header as a message, so writing "Re: Topic"'s
// ReplyTo renumbered it, and every /SBN run changed the .jhr again. The
// same with the entry 64 bytes into the header, its number in the subfields
// of "Re: Topic".
TEST_F(LinkFaultTest, SubjectRelinkOfAnIndexIntoAHeaderSettles) {
  for (const int32_t shift : {-27, -25, 64, 66}) {
    for (const bool entryFirst : {false, true}) {
      SCOPED_TRACE("entry at the header " + std::to_string(shift) +
                   (entryFirst ? ", listed first" : ""));
      std::vector<JamMessageSpec> specs(4);
      const char* subjects[] = {"Topic", "Re: Topic", "Zed", ""};
      for (uint32_t i = 0; i < specs.size(); ++i) {
        specs[i].number = i + 1;
        specs[i].subject = subjects[i];
        specs[i].dateWritten = specs[i].dateProcessed = static_cast<uint32_t>(SecondsNow() - 100);
      }
      // The third entry points into the base instead of at "Zed".
      const int64_t reHeader =
          1024 + static_cast<int64_t>(EncodeJamMessageHeader(specs[0], 1, 0).size());
      specs[2].hdrOffset = static_cast<int32_t>(reHeader + shift);
      if (entryFirst) std::swap(specs[0], specs[2]);
      const std::string path = NewBase(BaseFormat::kJam);
      WriteJamBase(path, specs);
      const BaseFiles before = SnapshotBase(BaseFormat::kJam, path);
      ASSERT_EQ(Link(BaseFormat::kJam, LinkWay::kSubjectRelink, path, 9).outcome,
                LinkOutcome::kDone);
      const BaseFiles first = SnapshotBase(BaseFormat::kJam, path);
      EXPECT_EQ(ChangedOutsideLinks(BaseFormat::kJam, before, first), "");
      AgeBase(BaseFormat::kJam, path);
      const BaseFiles settled = SnapshotBase(BaseFormat::kJam, path);
      ASSERT_EQ(Link(BaseFormat::kJam, LinkWay::kSubjectRelink, path, 9).outcome,
                LinkOutcome::kDone);
      EXPECT_EQ(Difference(settled, SnapshotBase(BaseFormat::kJam, path)), "")
          << "the second run wrote";
    }
  }
}

}  // namespace
}  // namespace qm::testing
