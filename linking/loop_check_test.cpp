// loop_check_test.cpp -- the loop check: circles among the ancestors (refused
// and reported), circles in the next-reply chain (reported, not refused), a
// message under its own descendant, the descent when the ancestors leave the
// list, and the parent handed to parentless next replies.
#include "linking/loop_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/catalogue_writer.h"
#include "testing/link_fixture.h"
#include "testing/link_list_builder.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

using testing::LinkFixture;
using testing::MessageDesc;
using testing::Msg;

// Builds small lists of linked messages, runs the loop check or the descent on them, and compares
// the answer, the reported lines, the loop tree file and the reply fields left behind. A test
// describes its messages with Msg, makes a LinkFixture of them and finds positions with At. The
// test class ties scratch directory, reporter and context together, and its small catalogue fixes
// the expected texts.
const char kCircleText[] = " - circle of reply links!";
const char kNumbersText[] = "Messages of the circle:";

class LoopCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These two entries are the texts the circle report asks for. A failed ASSERT here keeps the
    // test body from running.
    ASSERT_TRUE(testing::WriteCatalogue(scratch_.File("test.lng"),
                                        {{48, kCircleText}, {49, kNumbersText}}));
    ASSERT_TRUE(run_.catalogue.Init(scratch_.File("test.lng")));
    context_.loopTreePath = scratch_.File("looptree.lst");
  }

  // The texts of the reported lines.
  std::vector<std::string> LogTexts() const {
    std::vector<std::string> texts;
    for (const ReportEvent& event : run_.reporter.events) texts.push_back(event.text);
    return texts;
  }

  // The qm:: below is needed: inside the class the plain name finds this member, not the free
  // function.
  bool WouldLoop(LinkList& list, int32_t c, int32_t p, WalkBudget* budget = nullptr) {
    return qm::WouldLoop(list, c, p, context_, budget);
  }

  testing::ScratchDirectory scratch_;
  testing::LinkRun run_;
  LinkContext context_ = run_.Context("FIDO.LOOP");
};

// A number missing from the list gives -1, which WouldLoop answers with true, so a mistyped number
// could make an EXPECT_TRUE pass for the wrong reason.
int32_t At(const LinkFixture& f, int32_t number) { return FindPosition(f.list, number); }

TEST_F(LoopCheckTest, CircleAmongTheAncestorsIsReportedAndRefused) {
  // r = 100, p = 101; p's parent 108 and 109 name each other as parent.
  std::vector<MessageDesc> messages;
  for (int32_t n = 100; n < 120; ++n) messages.push_back(Msg(n));
  messages[1].To(108);
  messages[8].To(109);
  messages[9].To(108);
  LinkFixture fixture(messages);
  // The walk alternates 108 and 109, with 109 at the even steps, so the numbers kept from step 20
  // start with 109. The marker is 100, which the circle does not hold, so step 44 ends the walk,
  // past 2 x 19 + 5. Fifteen numbers take 59 characters, so a sixteenth still joins the line.
  EXPECT_TRUE(WouldLoop(fixture.list, At(fixture, 100), At(fixture, 101)));

  // 20 records: limit 19. The numbers of steps 20 to 43 are logged, in lines
  // that are let grow past 60 characters once.
  const std::vector<std::string> expected = {
      std::string("FIDO.LOOP") + kCircleText,
      kNumbersText,
      "109 108 109 108 109 108 109 108 109 108 109 108 109 108 109 108",
      "109 108 109 108 109 108 109 108",
  };
  EXPECT_EQ(LogTexts(), expected);
  EXPECT_EQ(scratch_.ReadFile("looptree.lst"), "FIDO.LOOP\r\n");

  EXPECT_TRUE(WouldLoop(fixture.list, At(fixture, 100), At(fixture, 101)));
  EXPECT_EQ(scratch_.ReadFile("looptree.lst"), "FIDO.LOOP\r\nFIDO.LOOP\r\n");  // appended
}

TEST_F(LoopCheckTest, MessageUnderItsOwnDescendantIsRefusedWithoutReport) {
  LinkFixture fixture({Msg(5).First(6), Msg(6).To(5).First(7), Msg(7).To(6)});
  // The walk goes 7, 6, 5 in two steps, not past the limit of 2, and ends at r itself.
  EXPECT_TRUE(WouldLoop(fixture.list, At(fixture, 5), At(fixture, 7)));
  EXPECT_TRUE(LogTexts().empty());
  EXPECT_FALSE(scratch_.Exists("looptree.lst"));
}

TEST_F(LoopCheckTest, ParentlessNextRepliesTakeTheNewParent) {
  LinkFixture fixture({Msg(5), Msg(10).Next(11), Msg(11).Next(12), Msg(12).Next(13),
                       Msg(13).To(3)});
  // The walk visits 11, 12 and 13. The new parent is stored as plain 5, while the link that 13
  // came with is held as -3.
  EXPECT_FALSE(WouldLoop(fixture.list, At(fixture, 10), At(fixture, 5)));
  EXPECT_EQ(fixture.list[At(fixture, 11)].replyTo, 5);
  EXPECT_EQ(fixture.list[At(fixture, 12)].replyTo, 5);
  EXPECT_EQ(fixture.list[At(fixture, 13)].replyTo, -3);  // had a parent of its own
  EXPECT_EQ(fixture.list[At(fixture, 10)].replyTo, 0);   // r itself is linked by the caller
  EXPECT_TRUE(LogTexts().empty());
}

TEST_F(LoopCheckTest, CircleOfNextRepliesIsReportedButNotRefused) {
  LinkFixture fixture({Msg(19), Msg(20).Next(21), Msg(21).Next(22), Msg(22).Next(21)});
  // Four records give limit 3. Step 4 reaches 22, reports and makes it the marker; step 5 adds 21;
  // step 6 meets 22 again and ends the walk.
  EXPECT_FALSE(WouldLoop(fixture.list, At(fixture, 20), At(fixture, 19)));
  const std::vector<std::string> expected = {
      std::string("FIDO.LOOP") + kCircleText,
      kNumbersText,
      "22 21",
  };
  EXPECT_EQ(LogTexts(), expected);
  EXPECT_EQ(fixture.list[At(fixture, 21)].replyTo, 19);
  EXPECT_EQ(fixture.list[At(fixture, 22)].replyTo, 19);
}

TEST_F(LoopCheckTest, CircleOfNextRepliesThroughTwinsEnds) {
  // Twin steps count too, so the step count can pass the report point
  // without landing on it; the walk must still report and come to an end.
  LinkFixture fixture({Msg(29), Msg(30).Next(31), Msg(31).Next(32), Msg(31).Next(32),
                       Msg(32).Next(31)});
  // With limit 4, the move to the second 31 takes the count from 4 to 5 between two checks, and
  // the next check sees 6.
  EXPECT_FALSE(WouldLoop(fixture.list, At(fixture, 30), At(fixture, 29)));
  std::vector<std::string> texts = LogTexts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], std::string("FIDO.LOOP") + kCircleText);
  EXPECT_EQ(texts[1], kNumbersText);
}

TEST_F(LoopCheckTest, LoopTreeFileThatCannotBeOpenedIsSkipped) {
  context_.loopTreePath = scratch_.File("missing/dir/looptree.lst");
  LinkFixture fixture({Msg(19), Msg(20).Next(21), Msg(21).Next(22), Msg(22).Next(21)});
  EXPECT_FALSE(WouldLoop(fixture.list, At(fixture, 20), At(fixture, 19)));
  EXPECT_EQ(LogTexts().size(), 3u);
}

TEST_F(LoopCheckTest, AncestorsLeavingTheListNeedAClosedDescent) {
  const struct {
    const char* name;
    std::vector<MessageDesc> messages;
    bool expected;
  } cases[] = {
      {"reply below r continues the descent",
       {Msg(5).To(3), Msg(10).First(11), Msg(11)}, true},
      {"descent into a circle of the list's records",
       {Msg(5).To(3), Msg(10).First(11), Msg(11).First(12), Msg(12).First(11)}, false},
      {"first reply older than the list",
       {Msg(5).To(3), Msg(10).First(2)}, true},
      {"first reply is p itself",
       {Msg(5).To(3), Msg(10).First(5)}, true},
  };
  for (const auto& c : cases) {
    LinkFixture fixture(c.messages);
    // Parent 3 of message 5 is outside the list, so the answer rests on the descent from 10; a
    // closed circle there lets the link be made.
    EXPECT_EQ(WouldLoop(fixture.list, At(fixture, 10), At(fixture, 5)), c.expected) << c.name;
  }
}

TEST_F(LoopCheckTest, DescendsCleanly) {
  const struct {
    const char* name;
    std::vector<MessageDesc> messages;
    int32_t c;
    bool expected;
  } cases[] = {
      {"no links: the path ends", {Msg(10)}, 0, false},
      {"one reply: the path ends", {Msg(10).First(11), Msg(11)}, 0, false},
      {"the path covers the whole list and ends",
       {Msg(10).First(11), Msg(11).Next(12), Msg(12)}, 0, false},
      {"first reply and next reply: branched", {Msg(10).First(11).Next(12), Msg(11), Msg(12)}, 0,
       false},
      {"leaves the list", {Msg(10).First(99)}, 0, false},
      {"first reply below r is followed, not trusted", {Msg(4), Msg(10).First(4)}, 1, false},
      {"first reply below the list's first record leaves it", {Msg(4), Msg(10).First(2)}, 1,
       false},
      {"circle of first replies", {Msg(10).First(11), Msg(11).First(10)}, 0, true},
      {"circle of next replies", {Msg(10).Next(11), Msg(11).Next(12), Msg(12).Next(11)}, 0, true},
      {"circle through twins", {Msg(10).Next(11), Msg(11).Next(10), Msg(11).Next(10)}, 0, true},
      {"position past the list", {Msg(10)}, 1, false},
      {"negative position", {Msg(10)}, -1, false},
  };
  for (const auto& c : cases) {
    LinkFixture fixture(c.messages);
    // Here c is a position, not a message number. In the twins case the walk passes three records,
    // and the fourth step exceeds the count of 3, which proves the circle.
    EXPECT_EQ(DescendsCleanly(fixture.list, c.c), c.expected) << c.name;
  }
}

TEST_F(LoopCheckTest, ExhaustedBudgetRefusesTheLink) {
  std::vector<MessageDesc> messages;
  messages.push_back(Msg(1));
  for (int32_t n = 2; n <= 50; ++n) messages.push_back(Msg(n).To(n - 1));
  messages.push_back(Msg(60).First(61));
  messages.push_back(Msg(61));
  LinkFixture fixture(messages);
  // The walk from 50 up to 1 takes 49 steps, within the limit of 51; the second call differs just
  // in its budget, which runs out on the way.
  EXPECT_FALSE(WouldLoop(fixture.list, At(fixture, 60), At(fixture, 50)));
  WalkBudget budget = WalkBudget::OfSteps(10);
  EXPECT_TRUE(WouldLoop(fixture.list, At(fixture, 60), At(fixture, 50), &budget));
}

}  // namespace
}  // namespace qm
