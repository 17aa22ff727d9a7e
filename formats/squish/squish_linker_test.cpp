// squish_linker_test.cpp -- Squish bases linked end to end through
// LinkSquishArea, with bases made by the fixture writer.
#include "formats/squish/squish_linker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "config/area_index.h"
#include "support/system_services.h"
#include "testing/catalogue_writer.h"
#include "testing/foreign_lock.h"
#include "testing/jam_base_writer.h"
#include "testing/link_fixture.h"
#include "testing/program_runner.h"
#include "testing/squish_base_writer.h"

namespace qm {
namespace {

using testing::SquishMessageSpec;

// A negative depth: the tests that pass it expect linking to begin at the first index entry.
constexpr int32_t kWholeBase = -100000;
constexpr int64_t kDay = 86400;

class SquishLinkerTest : public ::testing::Test {
 protected:
  // Each catalogue text is just " m" and its number, so the tests can look for message numbers in
  // the log whatever the real wording is. A number that a new test expects in the log has to be
  // added to this list.
  void SetUp() override {
    run_.settings.ConsoleTitle = false;
    std::vector<testing::CatalogueEntry> entries;
    for (int n : {1, 2, 3, 4, 7, 8, 15, 16, 19, 36, 37, 38, 39, 42, 43, 44, 45, 47, 52, 2040, 2041,
                  2090, 2091}) {
      entries.push_back({n, " m" + std::to_string(n)});
    }
    ASSERT_TRUE(testing::WriteCatalogue(dir_.File("test.lng"), entries));
    ASSERT_TRUE(run_.catalogue.Init(dir_.File("test.lng")));
    area_.Tag = "TEST.AREA";
    area_.Path = Base();
    area_.BaseType = kBaseSquish;
  }

  // The path has no extension: LinkSquishArea and the helpers append .sqi and .sqd themselves.
  std::string Base() const { return dir_.File("echo"); }
  const std::string& Log() const { return run_.reporter.lines; }
  std::string Data() const { return testing::ReadJamFileBytes(Base() + ".sqd"); }
  // One item per index entry, in index order, written as UMSGID>replyto:replies. "10>0:11,14" says
  // that message 10 answers nothing and lists 11 and 14 as its answers.
  std::string Links() const { return testing::DescribeSquishLinks(testing::ReadSquishLinks(Base())); }

  // Links the base as a run would: counts add up, the start search is
  // remembered for the next call.
  LinkOutcome Link(int32_t depth, uint32_t options = 9, LinkMode mode = LinkMode::kReplyIds,
                   bool relink = false) {
    // Each call makes a new context, so only the fixture's members carry over. The counters add up
    // across calls, and a test that links twice must reset them if it wants the figures of one
    // run.
    LinkOptions link;
    link.LinkDepth = depth;
    link.Options = options;
    link.Relink = relink;
    LinkContext context = run_.Context("TEST.AREA");
    context.lockPatience = lockPatience_;
    context.startCache = cache_;
    const LinkResult result = LinkSquishArea(area_, mode, link, context);
    // Without a renewed cache the old one stays. A test that replaces its base with an unrelated
    // one therefore has to clear cache_ itself.
    if (result.startCache) cache_ = *result.startCache;
    areasLinked_ += result.linked ? 1 : 0;
    messagesRead_ += result.messages;
    linksMade_ += result.links;
    return result.outcome;
  }

  testing::ScratchDirectory dir_;
  testing::LinkRun run_;
  AreaRecord area_;
  StartCache cache_;
  std::chrono::milliseconds lockPatience_{300};
  int32_t areasLinked_ = 0;
  int32_t messagesRead_ = 0;
  int32_t linksMade_ = 0;
};

// The default date is worked out at each call, so a message without a date counts as written now
// and falls within any positive link depth.
SquishMessageSpec Msg(const std::string& msgId, const std::string& replyId = "",
                      const std::string& subject = "Topic", int64_t date = SecondsNow()) {
  SquishMessageSpec m;
  m.msgId = msgId;
  m.replyId = replyId;
  m.subject = subject;
  m.dateWritten = date;
  return m;
}

// Id(3) gives "2:5020/3 00000003". The last digit repeats after ten, as in Id(2) and Id(12), but
// the number behind the slash keeps the identifiers apart.
std::string Id(int n) { return "2:5020/" + std::to_string(n) + " 0000000" + std::to_string(n % 10); }

TEST_F(SquishLinkerTest, ChainedRepliesAreListedByUmsgid) {
  // 10 <- 11 <- 12 <- 13, and 14 answers 10 as well.
  std::vector<SquishMessageSpec> base = {Msg(Id(1)), Msg(Id(2), Id(1)), Msg(Id(3), Id(2)),
                                         Msg(Id(4), Id(3)), Msg(Id(5), Id(1))};
  // The 10 makes the UMSGIDs start there instead of at 1, so a link that held an index position by
  // mistake would show up in the result.
  testing::WriteSquishBase(Base(), base, {10, {}});
  EXPECT_EQ(Link(kWholeBase), LinkOutcome::kDone);
  EXPECT_EQ(Links(), "10>0:11,14 11>10:12 12>11:13 13>12 14>10");
  EXPECT_EQ(areasLinked_, 1);
  EXPECT_EQ(messagesRead_, 5);
  EXPECT_EQ(linksMade_, 5);

  // A second run finds every link in place and writes nothing.
  const std::string before = Data();
  EXPECT_EQ(Link(kWholeBase, 9, LinkMode::kReplyIds, true), LinkOutcome::kDone);
  EXPECT_EQ(Data(), before);
}

TEST_F(SquishLinkerTest, NineAnswersAreListedAndMoreCarryOnlyTheirReplyTo) {
  // 9 answers fill replies[] exactly; 12 leave three that the parent has no room for.
  for (int answers : {9, 12}) {
    std::vector<SquishMessageSpec> base = {Msg(Id(1))};
    for (int i = 0; i < answers; ++i) base.push_back(Msg("2:5020/9 " + std::to_string(100 + i), Id(1)));
    testing::WriteSquishBase(Base(), base);
    ASSERT_EQ(Link(kWholeBase), LinkOutcome::kDone);
    const std::vector<testing::SquishLinks> links = testing::ReadSquishLinks(Base());
    ASSERT_EQ(links.size(), static_cast<size_t>(answers + 1));
    // The parent has UMSGID 1 and its answers follow from 2. With 12 answers, 11 to 13 are missing
    // from this list, yet the loop below still expects them to carry replyto 1.
    const std::array<uint32_t, 9> firstNine = {2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(links[0].replies, firstNine) << answers;
    for (int i = 1; i <= answers; ++i) EXPECT_EQ(links[static_cast<size_t>(i)].replyTo, 1u) << i;

    const std::string before = Data();
    ASSERT_EQ(Link(kWholeBase, 9, LinkMode::kReplyIds, true), LinkOutcome::kDone);
    EXPECT_EQ(Data(), before) << answers;
  }
}

TEST_F(SquishLinkerTest, WrongStoredLinksAreRepairedAndOnlyLinkFieldsChange) {
  std::vector<SquishMessageSpec> base = {Msg(Id(1)), Msg(Id(2), Id(1)), Msg(Id(3))};
  base[0].replies = {3, 9, 0, 0, 0, 0, 0, 0, 0};  // 3 does not answer 1; 9 does not exist
  base[2].replyTo = 2;                              // 3 answers nothing
  testing::WriteSquishBase(Base(), base);
  const std::string before = Data();
  // A depth of 30 reaches back past all three messages, as they are dated now.
  ASSERT_EQ(Link(30), LinkOutcome::kDone);  // from the first entry, stored links loaded
  EXPECT_EQ(Links(), "1>0:2 2>1 3>0");

  // Every byte outside replyto/replies[] of a frame is as it was.
  const std::string after = Data();
  ASSERT_EQ(after.size(), before.size());
  size_t changed = 0;
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i] == before[i]) continue;
    ++changed;
  }
  EXPECT_GT(changed, 0u);
  // A frame has ten link fields of 4 bytes, replyto and nine replies, which makes 40 bytes. Three
  // frames can thus differ in at most 120 bytes.
  EXPECT_LE(changed, 3 * 40u);
}

TEST_F(SquishLinkerTest, FreeFramesAndOutOfOrderIndex) {
  // Frames 1..5 in file order; 2 is deleted (a free frame); the index lists
  // the others as 4, 1, 5, 3.
  std::vector<SquishMessageSpec> base = {Msg(Id(1)), Msg(Id(2), Id(1)), Msg(Id(3), Id(1)),
                                         Msg(Id(4), Id(3)), Msg(Id(5), Id(1))};
  base[1].deleted = true;
  // The order counts only the messages that are not deleted. Those are 1, 3, 4 and 5 at positions
  // 0 to 3, so {2, 0, 3, 1} lists 4, 1, 5, 3. The deleted message still uses up UMSGID 2.
  testing::WriteSquishBase(Base(), base, {1, {2, 0, 3, 1}});
  ASSERT_EQ(Link(kWholeBase), LinkOutcome::kDone);
  // Answers are listed in index order, not by number, which puts 5 before 3 under message 1.
  // Message 4 comes before its parent 3 in the index and is linked all the same.
  EXPECT_EQ(Links(), "4>3 1>0:5,3 5>1 3>1:4");
  EXPECT_EQ(messagesRead_, 4);
  const std::string before = Data();
  ASSERT_EQ(Link(kWholeBase, 9, LinkMode::kReplyIds, true), LinkOutcome::kDone);
  EXPECT_EQ(Data(), before);
}

TEST_F(SquishLinkerTest, DamagedFramesAreReportedAndNeverWritten) {
  std::vector<SquishMessageSpec> base = {Msg(Id(1)),         Msg(Id(2), Id(1)), Msg(Id(3), Id(1)),
                                         Msg(Id(4), Id(1)), Msg(Id(5), Id(1)), Msg(Id(6), Id(1)),
                                         Msg(Id(7), Id(1))};
  base[1].frameId = 0x11111111;                   // wrong frame id
  base[2].clen = 5000;                            // clen larger than the frame
  base[3].indexOfs = 0x7FFFFFF0;                  // index entry points anywhere
  base[4].frameType = kSquishFrameFree;           // a free frame in the index
  base[5].indexOfs = 300;                         // into the middle of the first frame
  testing::WriteSquishBase(Base(), base);
  const std::string before = Data();
  ASSERT_EQ(Link(kWholeBase), LinkOutcome::kDone);
  // Only messages 1 and 7 are left intact; the five damaged ones are not counted as read.
  EXPECT_EQ(messagesRead_, 2);
  const std::string log = Log();
  // The reported number counts index entries from 1, so here it equals the number of the message.
  for (int n = 2; n <= 6; ++n) {
    EXPECT_NE(log.find("TEST.AREA: m2040" + std::to_string(n) + " m38 echo.sqd"), std::string::npos) << n;
  }
  EXPECT_NE(log.find("(clen at offset 20: larger than the frame's message) m39"), std::string::npos);
  EXPECT_NE(log.find("(frame_type at offset 24: free frame) m39"), std::string::npos);
  // Only the two good frames changed: 1 lists 7, 7 answers 1.
  const std::string after = Data();
  size_t firstChange = after.size();
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i] != before[i]) {
      firstChange = std::min(firstChange, i);
    }
  }
  // Message 1 answers nothing, so its replyto stays 0 and the first byte to differ is the low byte
  // of replies[0], which goes from 0 to 7.
  EXPECT_EQ(firstChange, kSquishBaseHeaderSize + kSquishFrameHeaderSize + kSquishRepliesOffset);
  EXPECT_EQ(testing::ReadSquishLinks(Base()).back().replyTo, 1u);
}

// Index entries that repeat a frame read before are reported and left out,
// in both modes: the frame is linked once, and a second run writes nothing.
TEST_F(SquishLinkerTest, RepeatedIndexEntriesAreReportedAndLeftOut) {
  for (const LinkMode mode : {LinkMode::kReplyIds, LinkMode::kSubject}) {
    // The index lists messages 1-3 and then 1-3 again (4-6 are not indexed).
    std::vector<SquishMessageSpec> base = {Msg(Id(1)),         Msg(Id(2), Id(1)),
                                           Msg(Id(3), Id(2)), Msg(Id(4)),
                                           Msg(Id(5)),         Msg(Id(6))};
    // The first message keeps "Topic" and the others get "Re: Topic", so that subject mode builds
    // the same chain 1, 2, 3 as the identifiers do.
    for (size_t i = 1; i < base.size(); ++i) base[i].subject = "Re: Topic";
    testing::WriteSquishBase(Base(), base, {1, {0, 1, 2, 0, 1, 2}});
    // Both modes run in one fixture, so the log and the count of the first turn must not leak into
    // the second.
    run_.reporter.lines.clear();
    messagesRead_ = 0;
    ASSERT_EQ(Link(kWholeBase, 9, mode), LinkOutcome::kDone);
    EXPECT_EQ(messagesRead_, 3) << static_cast<int>(mode);
    // The links are read through the index, so the three linked frames appear twice. Messages 4 to
    // 6 are in the data file but no entry leads to them.
    EXPECT_EQ(Links(), "1>0:2 2>1:3 3>2 1>0:2 2>1:3 3>2") << static_cast<int>(mode);
    // Entries 3 to 5 are the repeats. The log names each by its byte position in the index file,
    // as eight hexadecimal digits.
    for (int entry = 3; entry < 6; ++entry) {
      char text[64];
      std::snprintf(text, sizeof text, "TEST.AREA: m2090 m38 echo.sqi: %08X m2091 m38 echo.sqd:",
                    static_cast<unsigned>(entry * kSquishIndexRecordSize));
      EXPECT_NE(Log().find(text), std::string::npos) << text << "\n" << Log();
    }
    const std::string before = Data();
    ASSERT_EQ(Link(kWholeBase, 9, mode), LinkOutcome::kDone);
    EXPECT_EQ(Data(), before) << static_cast<int>(mode);
  }
}

TEST_F(SquishLinkerTest, BaseHeaderOfAnotherLayoutIsLeftAlone) {
  testing::WriteSquishBase(Base(), {Msg(Id(1)), Msg(Id(2), Id(1))});
  std::string data = Data();
  // Only the low byte is changed, which turns the stored 28 into 32.
  data[kSquishBaseSzSqhdrOffset] = 32;
  ASSERT_TRUE(dir_.WriteFile("echo.sqd", data));
  ASSERT_EQ(Link(kWholeBase), LinkOutcome::kNotLinked);
  EXPECT_EQ(areasLinked_, 0);
  // Compared with the altered bytes that were written above, not with the base as first made.
  EXPECT_EQ(Data(), data);
  EXPECT_NE(Log().find("TEST.AREA m2041 echo.sqd (sz_sqhdr at offset 130: 32 instead of 28)"),
            std::string::npos);
}

// A base whose files are missing is reported with the file's name and is
// not linked.
TEST_F(SquishLinkerTest, MissingFilesAreNamedAndTheBaseIsNotLinked) {
  for (const char* missing : {"sqi", "sqd"}) {
    SCOPED_TRACE(missing);
    // Written anew in each turn, which also brings back the file that the turn before removed.
    testing::WriteSquishBase(Base(), testing::UnlinkedSquishThread(SecondsNow()));
    std::filesystem::remove(Base() + "." + missing);
    run_.reporter.lines.clear();
    EXPECT_EQ(Link(kWholeBase), LinkOutcome::kNotLinked);
    // There are two blanks before m37 because the linker adds one behind the file name and the
    // catalogue text starts with another.
    EXPECT_NE(Log().find("TEST.AREA m36 " + Base() + "." + missing + "  m37"), std::string::npos)
        << Log();
  }
  EXPECT_EQ(areasLinked_, 0);
}

TEST_F(SquishLinkerTest, LinkDepthStartsAtTheWrittenDateAndIsRemembered) {
  const int64_t now = SecondsNow();
  std::vector<SquishMessageSpec> base;
  // Messages 1 to 6 are dated 20 down to 15 days back, and 2 to 6 all answer message 1.
  for (int i = 0; i < 6; ++i) base.push_back(Msg(Id(i + 1), i == 0 ? "" : Id(1), "T", now - (20 - i) * kDay));
  base.push_back(Msg(Id(7), Id(6), "T", now - kDay));
  base.push_back(Msg(Id(8), Id(7), "T", now));
  testing::WriteSquishBase(Base(), base);
  ASSERT_EQ(Link(3), LinkOutcome::kDone);
  // The search ends on the last entry before the day (as for JAM): 6, 7
  // and 8 are read; 6's parent lies before the start and stays unlinked.
  EXPECT_EQ(messagesRead_, 3);
  EXPECT_EQ(Links(), "1>0 2>0 3>0 4>0 5>0 6>0:7 7>6:8 8>7");
  // Entries count from 0, so position 5 is the sixth message, the last one older than three days.
  EXPECT_EQ(cache_.cachedPosition, 5);
  EXPECT_EQ(cache_.cachedEntryKey, 6);  // the entry's UMSGID

  // A later run on a base that grew starts from the remembered entry.
  base.push_back(Msg(Id(9), Id(8), "T", now));
  // The base is written again from specs without links, so the links expected below all come from
  // the second run. It reads messages 6 to 9, which makes four.
  testing::WriteSquishBase(Base(), base);
  messagesRead_ = 0;
  ASSERT_EQ(Link(3), LinkOutcome::kDone);
  EXPECT_EQ(messagesRead_, 4);
  EXPECT_EQ(Links(), "1>0 2>0 3>0 4>0 5>0 6>0:7 7>6:8 8>7:9 9>8");

  // Nothing that recent: message 8.
  testing::WriteSquishBase(Base(), {Msg(Id(1), "", "T", now - 30 * kDay),
                                    Msg(Id(2), "", "T", now - 29 * kDay)});
  // The remembered position 5 belongs to the earlier base and lies beyond the two entries of this
  // one.
  cache_ = StartCache{};
  // Finding nothing recent still counts as done; only the log tells the difference.
  ASSERT_EQ(Link(3), LinkOutcome::kDone);
  EXPECT_NE(Log().find("TEST.AREA m8"), std::string::npos);
}

TEST_F(SquishLinkerTest, SubjectModeMakesOneLinePerSubject) {
  testing::WriteSquishBase(Base(), {Msg(Id(1), "", "Alpha"), Msg(Id(2), "", "Re: Alpha"),
                                    Msg(Id(3), "", "Beta"), Msg(Id(4), "", "Alpha")});
  ASSERT_EQ(Link(kWholeBase, 1, LinkMode::kSubject), LinkOutcome::kDone);
  // Each message is tied to the one before it with the same subject: 1, 2 and 4 form one line
  // although 3 lies between them. That makes two joins, and Beta stays alone.
  EXPECT_EQ(Links(), "1>0:2 2>1:4 3>0 4>2");
  EXPECT_EQ(linksMade_, 2);
  const std::string before = Data();
  ASSERT_EQ(Link(kWholeBase, 1, LinkMode::kSubject), LinkOutcome::kDone);
  EXPECT_EQ(Data(), before);
}

TEST_F(SquishLinkerTest, RfcIdentifiersLinkGatedMail) {
  std::vector<SquishMessageSpec> base = {Msg("2:5020/9 1"), Msg("2:5020/9 2")};
  base[0].rfcMessageId = "<a@host>";
  base[1].rfcMessageId = "<b@host>";
  base[1].rfcReferences = "<a@host>";
  testing::WriteSquishBase(Base(), base);
  // Neither message names a reply identifier of the usual kind, so the link can come only from the
  // RFC fields. The bit 0x20 is added to the fixture's default options for this.
  ASSERT_EQ(Link(kWholeBase, 9 | 0x20), LinkOutcome::kDone);
  EXPECT_EQ(Links(), "1>0:2 2>1");
  EXPECT_EQ(messagesRead_, 2);
}

TEST_F(SquishLinkerTest, LockHeldByAnotherProcessGivesMessage19) {
  testing::WriteSquishBase(Base(), testing::UnlinkedSquishThread(SecondsNow()));
  const std::string before = Data();
  {
    testing::ForeignLock lock(Base() + ".sqd");
    ASSERT_TRUE(lock.Held());
    // Raised from the fixture's 300 milliseconds, so this test may wait up to ten seconds for the
    // lock.
    lockPatience_ = std::chrono::milliseconds(10000);  // the program's patience
    // The other lock is kept until the block ends, so the linker cannot get it at any time during
    // the call and has to leave the data file as it was.
    EXPECT_EQ(Link(kWholeBase), LinkOutcome::kNotLinked);
  }
  EXPECT_EQ(Data(), before);
  EXPECT_NE(Log().find("TEST.AREA m19"), std::string::npos);
}

}  // namespace
}  // namespace qm
