// link_circles_test.cpp -- no run writes a circle of reply links: messages
// whose identifiers answer each other (in pairs, in longer circles, with
// stored links) keep the links that came first, the closing one is refused
// and reported, and a JAM base linked twice stays free of circles.
#include "linking/link_circles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "areas/area_record.h"
#include "linking/chain_builder.h"
#include "formats/jam/jam_linker.h"
#include "linking/link_options.h"
#include "linking/loop_check.h"
#include "support/system_services.h"
#include "testing/catalogue_writer.h"
#include "testing/jam_base_writer.h"
#include "testing/link_fixture.h"
#include "testing/link_list_builder.h"
#include "testing/program_runner.h"
#include "testing/reply_circles.h"

namespace qm {
namespace {

using testing::LinkFixture;
using testing::Links;
using testing::MessageDesc;
using testing::Msg;

// Builds small link lists, runs the chain builder or the circle breaker over them and compares the
// links at each position with the expected ones. A negative link is one the base already stored, a
// positive one was made in this run, and the breaker starts its searches from positive links only.
// Reports are read back from the reporter's lines and from looptree.lst. The JAM test goes through
// a base on disk and links it twice, so its second run meets the links the first one stored.
const char kCircleText[] = " - circle refused";
const char kNumbersText[] = "circle noted";

// GoogleTest makes a new fixture for each test, but the rounds of a loop inside one test share
// run_ and scratch_.
class LinkCirclesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run_.settings.ConsoleOutput = 2;
    run_.settings.ConsoleTitle = false;
    // The catalogue file has to exist before Init reads it. A failed ASSERT here in SetUp also
    // keeps the test body from running.
    ASSERT_TRUE(testing::WriteCatalogue(scratch_.File("test.lng"),
                                        {{48, kCircleText}, {49, kNumbersText}}));
    ASSERT_TRUE(run_.catalogue.Init(scratch_.File("test.lng")));
  }

  // Every context made here names the same looptree.lst, so a test with several rounds must empty
  // that file between them.
  LinkContext Context() {
    LinkContext context = run_.Context("FIDO.CIRCLE");
    context.loopTreePath = scratch_.File("looptree.lst");
    return context;
  }

  LinkOutcome Build(LinkFixture& fixture, uint32_t options, bool fast) {
    LinkContext context = Context();
    return BuildChains(fixture, fixture.list, options, false, fast, context);
  }

  const std::string& Log() const { return run_.reporter.lines; }
  std::string LoopTree() const { return scratch_.ReadFile("looptree.lst"); }

  testing::ScratchDirectory scratch_;
  testing::LinkRun run_;
};

TEST_F(LinkCirclesTest, TheLinkThatClosesACircleIsRefused) {
  struct Scenario {
    const char* name;
    std::vector<MessageDesc> messages;
    // Each triple is ReplyTo, Reply1st, ReplyNext: {2, 0, 3} means parent 2, no first reply, next
    // reply 3. {-2, 0, 0} means a parent 2 that was already stored.
    std::vector<Links> expected;  // per position
    bool reported;
  };
  const std::vector<Scenario> scenarios = {
      {"two messages answer each other: 2 stays the root",
       {Msg(1).Id("a").Reply("b"), Msg(2).Id("b").Reply("a")},
       {{2, 0, 0}, {0, 1, 0}},
       true},
      {"a third reply to 2 follows 1",
       {Msg(1).Id("a").Reply("b"), Msg(2).Id("b").Reply("a"), Msg(3).Id("c").Reply("b")},
       {{2, 0, 3}, {0, 1, 0}, {2, 0, 0}},
       true},
      {"three messages answer round: the last link is refused",
       {Msg(1).Id("a").Reply("b"), Msg(2).Id("b").Reply("c"), Msg(3).Id("c").Reply("a")},
       {{2, 0, 0}, {3, 1, 0}, {0, 2, 0}},
       true},
      {"a message that answers itself",
       {Msg(1).Id("a").Reply("a"), Msg(2).Id("b").Reply("a")},
       {{0, 2, 0}, {1, 0, 0}},
       false},
      {"a stored link the other way round stays, the new one is refused",
       {Msg(1).Id("a").To(2), Msg(2).Id("b").Reply("a").First(1)},
       {{-2, 0, 0}, {0, -1, 0}},
       true},
      {"both stored and both confirmed by identifiers: the newer link goes",
       {Msg(1).Id("a").Reply("b").To(2), Msg(2).Id("b").Reply("a").First(1)},
       {{-2, 0, 0}, {0, -1, 0}},
       true},
      {"a stored circle of first replies is the base's own",
       {Msg(1).Id("a").First(2), Msg(2).Id("b").First(1)},
       {{0, -2, 0}, {0, -1, 0}},
       false},
  };
  for (const Scenario& s : scenarios) {
    // Both values of fast must lead to the same links and the same reports.
    for (bool fast : {false, true}) {
      SCOPED_TRACE(std::string(s.name) + (fast ? " (trie)" : " (linear)"));
      // Empties what the previous round reported; otherwise an old report would make a scenario
      // that expects none fail, or hide a missing one.
      run_.reporter.lines.clear();
      scratch_.WriteFile("looptree.lst", "");
      LinkFixture fixture(s.messages);
      ASSERT_EQ(Build(fixture, 9, fast), LinkOutcome::kDone);
      // Stops before the loop below could index past the end of expected.
      ASSERT_EQ(s.expected.size(), static_cast<size_t>(fixture.list.Count()));
      for (int32_t p = 0; p < fixture.list.Count(); ++p) {
        EXPECT_EQ(fixture.LinksAt(p), s.expected[static_cast<size_t>(p)])
            << "position " << p << ": " << testing::ToString(fixture.LinksAt(p));
      }
      // Comparing with s.reported checks both directions: a missing report fails, and so does one
      // for a circle that may stay.
      EXPECT_EQ(Log().find("FIDO.CIRCLE - circle refused") != std::string::npos, s.reported)
          << Log();
      // The whole file is compared, so a circle noted twice in one round fails as well.
      EXPECT_EQ(LoopTree(), s.reported ? "FIDO.CIRCLE\r\n" : "");
    }
  }
}

TEST_F(LinkCirclesTest, BreakerReportsTheNumbersOfTheCircle) {
  LinkFixture fixture({Msg(7).To(9), Msg(8).To(7), Msg(9).To(8)});
  // The positive value replaces the stored link and makes the circle one of this run. The walk
  // goes from 7 to 9, 8 and back to 7; only the link of 7 is positive, so that is the one cut.
  fixture.list[0].replyTo = 9;  // made in this run
  EXPECT_EQ(BreakLinkCircles(fixture.list, Context()), 1);
  EXPECT_EQ(fixture.LinksOf(7), (Links{0, 0, 0}));
  EXPECT_NE(Log().find("circle noted"), std::string::npos);
  // The numbers come in the order the walk met them, starting at the record where the circle
  // closes, not in list order.
  EXPECT_NE(Log().find("7 9 8"), std::string::npos) << Log();
}

// Links the base keeps beside Reply1st and ReplyNext (Squish's replies[1..8]
// in subject mode) are followed but never cut: a circle through one is cut
// at a stored link of its own, else at this run's link.
TEST_F(LinkCirclesTest, KeptLinksAreFollowedButNeverCut) {
  struct Case {
    const char* name;
    std::vector<MessageDesc> messages;
    // Position counts from 0 while the number is a message number: {2, 1} says that message 3, at
    // position 2, keeps message 1.
    std::vector<KeptLink> kept;
    bool linkNow;                  // this run gives 1 the first reply 2
    int32_t cuts;
    std::vector<Links> expected;   // per position, after the break
  };
  const std::vector<Case> cases = {
      // 1 gets 2 as first reply now; 2 keeps 1 as a later reply.
      {"closed through a kept link: the new link goes",
       {Msg(1), Msg(2)}, {{1, 1}}, true, 1, {{0, 0, 0}, {0, 0, 0}}},
      // 1 -> 2 now, 2 -> 3 stored first reply, 3 keeps 1: the stored link goes.
      {"closed through a kept and a stored link: the stored one goes",
       {Msg(1), Msg(2).First(3), Msg(3)}, {{2, 1}}, true, 1,
       {{0, 2, 0}, {0, 0, 0}, {0, 0, 0}}},
      {"kept links alone close nothing of this run",
       {Msg(1), Msg(2)}, {{0, 2}, {1, 1}}, false, 0, {{0, 0, 0}, {0, 0, 0}}},
      {"a kept link to a message outside the list leads nowhere",
       {Msg(1), Msg(2)}, {{1, 7}}, true, 0, {{0, 2, 0}, {0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkFixture fixture(c.messages);
    // A positive value marks the link as made now. Without it no record has a link the child
    // search would start from, so the kept links are never followed.
    if (c.linkNow) fixture.list[0].reply1st = 2;
    EXPECT_EQ(BreakLinkCircles(fixture.list, Context(), c.kept), c.cuts);
    for (int32_t p = 0; p < fixture.list.Count(); ++p) {
      EXPECT_EQ(fixture.LinksAt(p), c.expected[static_cast<size_t>(p)])
          << "position " << p << ": " << testing::ToString(fixture.LinksAt(p));
    }
  }
}

// The base from the field: 1 and 2 name each other in REPLY, 3 answers 2.
TEST_F(LinkCirclesTest, JamBaseWhoseMessagesAnswerEachOtherGetsNoCircle) {
  run_.settings.HeaderExtension = "jhr";
  run_.settings.IndexExtension = "jdx";
  const std::string base = scratch_.File("echo");
  AreaRecord area;
  area.Path = base;
  area.BaseType = kBaseJam;
  auto msg = [](const char* id, const char* reply) {
    testing::JamMessageSpec m;
    m.msgId = id;
    m.replyId = reply;
    m.subject = "Topic";
    m.dateProcessed = static_cast<uint32_t>(SecondsNow());
    return m;
  };
  testing::WriteJamBase(base, {msg("2:5020/1 00000001", "2:5020/1 00000002"),
                               msg("2:5020/1 00000002", "2:5020/1 00000001"),
                               msg("2:5020/1 00000003", "2:5020/1 00000002")});
  // The base is written once, before the loop, so the second depth links a base that already holds
  // the reply fields of the first run and must end with the same ones.
  for (int32_t depth : {-100000, 30}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    LinkOptions link;
    link.Options = 9;
    link.LinkDepth = depth;
    LinkContext context = Context();
    ASSERT_EQ(LinkJamArea(area, LinkMode::kReplyIds, link, context).outcome, LinkOutcome::kDone);
    const auto fields = testing::ReadJamReplyFields(base);
    EXPECT_EQ(testing::NewReplyCircle({}, fields), std::vector<uint32_t>{});
    // Message number first, then ReplyTo, Reply1st and ReplyNext: 2 is the root, 1 its first
    // reply, and 3 follows 1 as the next reply.
    const std::vector<testing::JamReplyFields> want = {{1, 2, 0, 3}, {2, 0, 1, 0}, {3, 2, 0, 0}};
    EXPECT_EQ(fields, want);
  }
  // Checked after both runs, so a note from either of them is enough.
  EXPECT_NE(LoopTree().find("FIDO.CIRCLE\r\n"), std::string::npos);
}

}  // namespace
}  // namespace qm
