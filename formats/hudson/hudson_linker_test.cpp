// hudson_linker_test.cpp -- linking boards of Hudson bases: threads stored as
// chains, boards kept apart, deleted and damaged records left out and
// reported, kludges read across text records, the shared lock, and writes
// that touch nothing but ReplyTo and SeeAlso (and nothing at all the second
// time).
#include "formats/hudson/hudson_linker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "config/log.h"
#include "config/messages.h"
#include "linking/link_options.h"
#include "testing/file_checks.h"
#include "testing/foreign_lock.h"
#include "testing/hudson_base_writer.h"
#include "testing/link_fixture.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

using testing::HudsonBaseShape;
using testing::HudsonDeletion;
using testing::HudsonLinks;
using testing::HudsonMessageDesc;

HudsonMessageDesc Msg(uint16_t board, std::string msgId, std::string replyId = "") {
  HudsonMessageDesc m;
  m.board = board;
  m.msgId = std::move(msgId);
  m.replyId = std::move(replyId);
  return m;
}

class HudsonLinkerTest : public ::testing::Test {
 protected:
  HudsonLinkerTest() { options.LinkDepth = INT32_MIN; }

  LinkResult Link(uint16_t board, LinkMode mode = LinkMode::kReplyIds,
                  HudsonLayout layout = HudsonLayout::kHudson) {
    LinkContext context = run.Context("BOARD" + std::to_string(board));
    return LinkHudsonArea(dir.Path(), layout, board, mode, options, context);
  }
  std::string Links(uint16_t board = 0, HudsonLayout layout = HudsonLayout::kHudson) {
    return testing::HudsonLinkText(testing::ReadHudsonLinks(dir.Path(), layout), board);
  }
  std::string File(const char* name, HudsonLayout layout = HudsonLayout::kHudson) {
    return testing::ReadWholeFile(testing::HudsonPath(dir.Path(), layout, name));
  }
  int Reports(Message message) const {
    int n = 0;
    for (const ReportEvent& e : run.reporter.events) n += e.message == message ? 1 : 0;
    return n;
  }

  testing::ScratchDirectory dir;
  testing::LinkRun run;
  LinkOptions options;
};

TEST_F(HudsonLinkerTest, AThreadIsStoredAsOneChainInTreeOrder) {
  HudsonBaseShape shape;
  shape.messages = {Msg(1, "1:1/1 a"), Msg(1, "1:1/1 b", "1:1/1 a"), Msg(1, "1:1/1 c", "1:1/1 a"),
                   Msg(1, "1:1/1 d", "1:1/1 b"), Msg(1, "1:1/1 e")};
  testing::WriteHudsonBase(dir.Path(), shape);
  const LinkResult result = Link(1);
  EXPECT_EQ(result.outcome, LinkOutcome::kDone);
  EXPECT_TRUE(result.linked);
  EXPECT_EQ(result.messages, 5);
  // Links made count the messages that hold a link, answered ones too.
  EXPECT_EQ(result.links, 4);
  // 1 answered by 2 and 3, 2 answered by 4: the chain 1, 2, 4, 3.
  EXPECT_EQ(Links(), "1>0:2 2>1:4 3>4:0 4>2:3 5>0:0");
}

TEST_F(HudsonLinkerTest, BoardsOfOneBaseAreLinkedApart) {
  HudsonBaseShape shape;
  // Both boards carry the same identifiers; records interleave.
  shape.messages = {Msg(1, "1:1/1 a"), Msg(2, "1:1/1 a"), Msg(2, "1:1/1 b", "1:1/1 a"),
                   Msg(1, "1:1/1 b", "1:1/1 a"),
                   // A reply on board 3 to a message only board 1 has, and
                   // a stored link into board 1 that the linker drops.
                   Msg(3, "1:1/1 x", "1:1/1 a")};
  shape.messages[4].replyTo = 1;
  testing::WriteHudsonBase(dir.Path(), shape);
  HudsonBase base;
  LinkContext context = run.Context("ALL");
  ASSERT_TRUE(OpenHudsonBase(base, dir.Path(), HudsonLayout::kHudson, context));
  for (uint16_t board : {1, 2, 3}) {
    EXPECT_EQ(LinkHudsonBoard(base, board, LinkMode::kReplyIds, options, context).outcome,
              LinkOutcome::kDone);
  }
  base.Close();
  EXPECT_EQ(Links(1), "1>0:4 4>1:0");
  EXPECT_EQ(Links(2), "2>0:3 3>2:0");
  EXPECT_EQ(Links(3), "5>0:0");
}

TEST_F(HudsonLinkerTest, DeletedRecordsAreSkippedWhateverMarksThem) {
  for (const HudsonDeletion deletion :
       {HudsonDeletion::kHeaderBit, HudsonDeletion::kIndexMarker, HudsonDeletion::kIndexZero}) {
    SCOPED_TRACE(static_cast<int>(deletion));
    HudsonBaseShape shape;
    shape.messages = {Msg(1, "1:1/1 a"), Msg(1, "1:1/1 b", "1:1/1 a"), Msg(1, "1:1/1 c", "1:1/1 b")};
    shape.messages[1].deletion = deletion;
    shape.messages[1].replyTo = 77;  // a deleted header is never written
    testing::WriteHudsonBase(dir.Path(), shape);
    const LinkResult result = Link(1);
    EXPECT_EQ(result.messages, 2);
    EXPECT_EQ(result.links, 0);
    EXPECT_EQ(Links(), "1>0:0 2>77:0 3>0:0");
  }
  for (const ReportEvent& e : run.reporter.events) {
    EXPECT_EQ(e.levels & LOG_ERROR, 0u) << e.text;
  }
}

TEST_F(HudsonLinkerTest, AKludgeRunningAcrossTextRecordsIsRead) {
  HudsonBaseShape shape;
  shape.messages = {Msg(1, ""), Msg(1, "", "2:5020/1 12345678")};
  // A long kludge first: the MSGID line starts at byte 250 of the text
  // and runs on into the second record.
  shape.messages[0].kludges =
      "\x01PID: " + std::string(243, 'p') + "\r\x01MSGID: 2:5020/1 12345678\r";
  testing::WriteHudsonBase(dir.Path(), shape);
  ASSERT_EQ(File(kHudsonTextName).substr(256 + 1, 10), "D: 2:5020/") << "the MSGID straddles";
  EXPECT_EQ(Link(1).outcome, LinkOutcome::kDone);
  EXPECT_EQ(Links(), "1>0:2 2>1:0");
}

TEST_F(HudsonLinkerTest, ALockedBaseIsWaitedForReportedAndLeftAlone) {
  HudsonBaseShape shape;
  shape.messages = {Msg(1, "1:1/1 a"), Msg(1, "1:1/1 b", "1:1/1 a")};
  testing::WriteHudsonBase(dir.Path(), shape);
  const std::string before = File(kHudsonHeaderName);
  testing::ForeignLock lock(testing::HudsonPath(dir.Path(), HudsonLayout::kHudson, kHudsonInfoName),
                            std::chrono::minutes(1), 407);
  ASSERT_TRUE(lock.Held());
  const auto started = std::chrono::steady_clock::now();
  const LinkResult result = Link(1);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
  EXPECT_EQ(result.outcome, LinkOutcome::kNotLinked);
  EXPECT_FALSE(result.linked);
  EXPECT_EQ(Reports(Message::kAccessDenied), 1) << run.reporter.lines;
  EXPECT_EQ(File(kHudsonHeaderName), before);
  EXPECT_FALSE(dir.Exists("MBUNLOCK.NOW"));
  EXPECT_FALSE(dir.Exists("mbunlock.now"));
}

TEST_F(HudsonLinkerTest, ALockOnAnotherByteDoesNotKeepTheLinkerOut) {
  HudsonBaseShape shape;
  shape.messages = {Msg(1, "1:1/1 a"), Msg(1, "1:1/1 b", "1:1/1 a")};
  testing::WriteHudsonBase(dir.Path(), shape);
  // Byte 406 is where programs built on the MK library lock.
  testing::ForeignLock lock(testing::HudsonPath(dir.Path(), HudsonLayout::kHudson, kHudsonInfoName),
                            std::chrono::minutes(1), 406);
  ASSERT_TRUE(lock.Held());
  EXPECT_EQ(Link(1).outcome, LinkOutcome::kDone);
  EXPECT_EQ(Links(), "1>0:2 2>1:0");
}

TEST_F(HudsonLinkerTest, ADamagedBaseIsReportedAndTheRestLinked) {
  HudsonBaseShape shape;
  shape.messages = {Msg(1, "1:1/1 a"), Msg(1, "1:1/1 b", "1:1/1 a"),
                   // Two records with number 9: the first is linked, the
                   // later one is reported and left alone.
                   Msg(1, "1:1/1 c", "1:1/1 a"), Msg(1, "1:1/1 d", "1:1/1 a"),
                   // Text records past the end of MSGTXT.
                   Msg(1, "1:1/1 e", "1:1/1 a"),
                   // A board that cannot be.
                   Msg(0, "1:1/1 f", "1:1/1 a"), Msg(1, "1:1/1 g", "1:1/1 b")};
  shape.messages[2].number = 9;
  shape.messages[3].number = 9;
  shape.messages[3].replyTo = 55;
  shape.messages[4].number = 10;
  shape.messages[4].startRec = 60000;
  shape.messages[5].number = 11;
  shape.messages[6].number = 12;
  shape.extraIndexEntries = 2;  // MSGIDX holds two records more than MSGHDR
  testing::WriteHudsonBase(dir.Path(), shape);
  const LinkResult result = Link(1);
  EXPECT_EQ(result.outcome, LinkOutcome::kDone);
  EXPECT_EQ(Reports(Message::kHudsonCountsDiffer), 1) << run.reporter.lines;
  EXPECT_EQ(Reports(Message::kHudsonRepeatedNumber), 1);
  EXPECT_NE(run.reporter.lines.find("#4 MSGHDR.BBS: (message number 9 is carried by records #3, #4)"),
            std::string::npos)
      << run.reporter.lines;
  EXPECT_EQ(Reports(Message::kHudsonDamagedMessage), 2);
  EXPECT_NE(run.reporter.lines.find("#5 MSGHDR.BBS: (StartRec at offset 8"), std::string::npos)
      << run.reporter.lines;
  EXPECT_NE(run.reporter.lines.find("(Board at offset 26: 0 is not a board)"), std::string::npos);
  EXPECT_EQ(Links(), "1>0:2 2>1:12 9>12:0 9>55:0 10>0:0 11>0:0 12>2:9");
}

TEST_F(HudsonLinkerTest, OnlyTheLinkWordsChangeAndASecondRunWritesNothing) {
  HudsonBaseShape shape;
  shape.messages = {Msg(1, "1:1/1 a"), Msg(2, "1:1/1 x"), Msg(1, "1:1/1 b", "1:1/1 a"),
                   Msg(2, "1:1/1 y", "1:1/1 x"), Msg(1, "1:1/1 c", "1:1/1 b")};
  shape.messages[0].seeAlso = 3;  // stored by an editor: the newest reply
  shape.messages[0].kludges = "\x01PID: test\r";
  shape.messages[0].subject = "Subject";
  testing::WriteHudsonBase(dir.Path(), shape);
  const char* others[] = {kHudsonInfoName, kHudsonIndexName, kHudsonToIndexName, kHudsonTextName};
  std::vector<std::string> before;
  for (const char* name : others) before.push_back(File(name));
  const std::string headersBefore = File(kHudsonHeaderName);

  EXPECT_EQ(Link(1).outcome, LinkOutcome::kDone);
  EXPECT_EQ(Link(2).outcome, LinkOutcome::kDone);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(File(others[i]), before[i]) << others[i];
  const std::string headers = File(kHudsonHeaderName);
  ASSERT_EQ(headers.size(), headersBefore.size());
  for (size_t at = 0; at < headers.size(); ++at) {
    if (at % 187 >= 2 && at % 187 < 6) continue;
    ASSERT_EQ(headers[at], headersBefore[at]) << "byte " << at % 187 << " of record " << at / 187;
  }
  EXPECT_EQ(Links(), "1>0:3 2>0:4 3>1:5 4>2:0 5>3:0");

  const auto stamp = std::filesystem::last_write_time(
      testing::HudsonPath(dir.Path(), HudsonLayout::kHudson, kHudsonHeaderName));
  const LinkResult again = Link(1);
  EXPECT_EQ(again.links, 3);
  EXPECT_EQ(Link(2).outcome, LinkOutcome::kDone);
  EXPECT_EQ(File(kHudsonHeaderName), headers);
  EXPECT_EQ(std::filesystem::last_write_time(
                testing::HudsonPath(dir.Path(), HudsonLayout::kHudson, kHudsonHeaderName)),
            stamp);
}

TEST_F(HudsonLinkerTest, AWindowKeepsTheChainsOfOlderMessages) {
  HudsonBaseShape shape;
  shape.messages = {Msg(1, "1:1/1 a"), Msg(1, "1:1/1 b", "1:1/1 a"), Msg(1, "1:1/1 c", "1:1/1 a"),
                   Msg(1, "1:1/1 d", "1:1/1 b"), Msg(1, "1:1/1 e", "1:1/1 a")};
  testing::WriteHudsonBase(dir.Path(), shape);
  EXPECT_EQ(Link(1).outcome, LinkOutcome::kDone);
  const std::string whole = Links();
  EXPECT_EQ(whole, "1>0:2 2>1:4 3>4:5 4>2:3 5>3:0");
  // Only the last three messages: 3 and 5 answer 1, which lies before the
  // window; they stay where the chain of 1 had them.
  for (const int32_t depth : {-4, -3, -2, -1}) {
    SCOPED_TRACE(depth);
    options.LinkDepth = depth;
    EXPECT_EQ(Link(1).outcome, LinkOutcome::kDone);
    EXPECT_EQ(Links(), whole);
  }
}

TEST_F(HudsonLinkerTest, LinkDepthInDaysStartsAtTheFirstRecentMessage) {
  const int64_t now = SecondsNow();
  HudsonBaseShape shape;
  shape.messages = {Msg(1, "1:1/1 a"), Msg(1, "1:1/1 b", "1:1/1 a"), Msg(1, "1:1/1 c", "1:1/1 b"),
                   Msg(1, "1:1/1 d", "1:1/1 c")};
  shape.messages[0].date = now - 40 * 86400;
  shape.messages[1].date = now - 30 * 86400;
  shape.messages[2].date = now - 3600;
  shape.messages[3].date = now - 60;
  testing::WriteHudsonBase(dir.Path(), shape);
  options.LinkDepth = 7;
  const LinkResult result = Link(1);
  // The search ends on the last message older than the day asked (as for
  // JAM): 2, 3 and 4 are read; 1 is not.
  EXPECT_EQ(result.messages, 3);
  EXPECT_EQ(Links(), "1>0:0 2>0:3 3>2:4 4>3:0");
  ASSERT_TRUE(result.startCache.has_value());
  EXPECT_EQ(result.startCache->cachedPosition, 1);
  EXPECT_EQ(result.startCache->cachedEntryKey, 2);

  options.LinkDepth = 0;
  for (auto& m : shape.messages) m.date = now - 50 * 86400;
  testing::WriteHudsonBase(dir.Path(), shape);
  EXPECT_FALSE(Link(1).linked);
  EXPECT_EQ(Reports(Message::kNothingRecent), 1);
  // A board without messages is linked as an empty base is: from its start.
  const LinkResult empty = Link(7);
  EXPECT_TRUE(empty.linked);
  EXPECT_EQ(empty.messages, 0);
}

TEST_F(HudsonLinkerTest, WithLinkOlderParentsAWindowLinksAsAFullRelink) {
  const int64_t now = SecondsNow();
  HudsonBaseShape shape;
  shape.messages = {Msg(1, "1:1/1 a"), Msg(2, "1:1/1 a"), Msg(1, "1:1/1 b", "1:1/1 a"),
                   Msg(1, "1:1/1 c", "1:1/1 a"), Msg(1, "1:1/1 d", "1:1/1 c"),
                   Msg(1, "1:1/1 e", "1:1/1 b"), Msg(1, "1:1/1 f", "1:1/1 none")};
  for (size_t i = 0; i < shape.messages.size(); ++i) {
    shape.messages[i].date = now - (i < 3 ? 40 * 86400 : 60);
  }
  testing::WriteHudsonBase(dir.Path(), shape);
  EXPECT_EQ(Link(1).outcome, LinkOutcome::kDone);
  const std::string full = Links();
  EXPECT_EQ(full, "1>0:3 2>0:0 3>1:6 4>6:5 5>4:0 6>3:4 7>0:0");

  // The older messages were never linked; the window's replies find their
  // parents among them, and the older ones are chained as well.
  testing::WriteHudsonBase(dir.Path(), shape);
  options.LinkDepth = 7;
  run.settings.LinkOlderParents = true;
  const LinkResult windowed = Link(1);
  EXPECT_EQ(windowed.outcome, LinkOutcome::kDone);
  // A chain cannot be hung into an older thread one reply at a time: the
  // board is read from its first message, as a full relink reads it.
  EXPECT_EQ(windowed.messages, 6);
  EXPECT_EQ(Links(), full);
  const std::string headers = File(kHudsonHeaderName);
  EXPECT_EQ(Link(1).outcome, LinkOutcome::kDone);
  EXPECT_EQ(File(kHudsonHeaderName), headers) << "the second run wrote";

  // Without it the window keeps to itself.
  testing::WriteHudsonBase(dir.Path(), shape);
  run.settings.LinkOlderParents = false;
  EXPECT_EQ(Link(1).outcome, LinkOutcome::kDone);
  EXPECT_EQ(Links(), "1>0:0 2>0:0 3>0:6 4>0:5 5>4:0 6>3:0 7>0:0");
}

TEST_F(HudsonLinkerTest, SubjectModeChainsEqualSubjects) {
  // The third message may hold a ReplyTo already (an editor linked it to
  // "Other"): as in every format, only Relink links such a message again.
  const struct {
    uint32_t storedReplyTo;
    bool relink;
    const char* links;
  } cases[] = {
      {0, false, "1>0:3 2>0:0 3>1:4 4>3:0"},
      {2, false, "1>0:0 2>0:0 3>2:4 4>3:0"},
      {2, true, "1>0:3 2>0:0 3>1:4 4>3:0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.storedReplyTo) + (c.relink ? " relink" : ""));
    HudsonBaseShape shape;
    for (const char* subject : {"Hello", "Other", "Re: Hello", "Re: Hello"}) {
      HudsonMessageDesc m;
      m.subject = subject;
      shape.messages.push_back(m);
    }
    shape.messages[2].replyTo = c.storedReplyTo;
    testing::WriteHudsonBase(dir.Path(), shape);
    options.Relink = c.relink;
    const LinkResult result = Link(1, LinkMode::kSubject);
    EXPECT_EQ(result.links, 2);
    EXPECT_EQ(Links(), c.links);
  }
}

TEST_F(HudsonLinkerTest, AGoldbaseIsLinkedInItsOwnFilesWithWideFields) {
  HudsonBaseShape shape;
  shape.layout = HudsonLayout::kGoldbase;
  shape.messages = {Msg(450, "1:1/1 a"), Msg(450, "1:1/1 b", "1:1/1 a"), Msg(3, "1:1/1 c")};
  shape.messages[0].number = 70000;
  shape.messages[1].number = 70001;
  testing::WriteHudsonBase(dir.Path(), shape);
  const std::string before = File(kHudsonHeaderName, HudsonLayout::kGoldbase);
  EXPECT_EQ(Link(450, LinkMode::kReplyIds, HudsonLayout::kGoldbase).links, 2);
  EXPECT_EQ(Links(0, HudsonLayout::kGoldbase), "70000>0:70001 70001>70000:0 70002>0:0");
  const std::string after = File(kHudsonHeaderName, HudsonLayout::kGoldbase);
  for (size_t at = 0; at < after.size(); ++at) {
    if (at % 198 >= 4 && at % 198 < 12) continue;
    ASSERT_EQ(after[at], before[at]) << at;
  }
  EXPECT_FALSE(dir.Exists("MSGHDR.BBS"));
}

TEST_F(HudsonLinkerTest, FilesAreFoundInAnyCaseAndAMissingOneIsReported) {
  HudsonBaseShape shape;
  shape.lowerCaseNames = true;
  shape.messages = {Msg(1, "1:1/1 a"), Msg(1, "1:1/1 b", "1:1/1 a")};
  testing::WriteHudsonBase(dir.Path(), shape);
  EXPECT_EQ(Link(1).outcome, LinkOutcome::kDone);
  EXPECT_EQ(testing::HudsonLinkText(
                testing::ReadHudsonLinks(dir.Path(), HudsonLayout::kHudson, true)),
            "1>0:2 2>1:0");

  EXPECT_EQ(Link(1, LinkMode::kReplyIds, HudsonLayout::kGoldbase).outcome,
            LinkOutcome::kNotLinked);
  EXPECT_EQ(Reports(Message::kHudsonBaseUnusable), 1);
  EXPECT_NE(run.reporter.lines.find("MSGINFO.DAT: not found"), std::string::npos)
      << run.reporter.lines;
}

}  // namespace
}  // namespace qm
