// jam_linker_test.cpp -- JAM bases linked end to end through LinkJamArea,
// with bases made by the fixture writer.
#include "linking/jam_linker.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "config/area_index.h"
#include "config/catalogue.h"
#include "config/log.h"
#include "driver/run_state.h"
#include "linking/link_options.h"
#include "support/system_services.h"
#include "testing/catalogue_writer.h"
#include "testing/jam_base_writer.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

using testing::JamMessageSpec;
using testing::JamReplyFields;
using testing::ReadJamReplyFields;

// Each test writes a small JAM base into a scratch directory, links it in this process and
// compares reply fields, raw header bytes, run counters or log text. The fixture rebuilds the
// global settings, catalogue, run state and one-area list before each test. Catalogue texts are
// just "m" and the message number, so a log check names the message expected. This depth reaches
// back further than the bases here have entries, so the start is clamped to 0 and stored links are
// not loaded.
constexpr int32_t kWholeBase = -100000;

class JamLinkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_settings = Settings{};
    // Upper case here and lower case on disk make these tests depend on the file lookup ignoring
    // case.
    g_settings.HeaderExtension = "JHR";  // the files are written in lower case
    g_settings.IndexExtension = "JDX";
    g_settings.ConsoleTitle = false;
    std::vector<testing::CatalogueEntry> entries;
    for (int n : {1, 2, 3, 4, 7, 8, 15, 16, 18, 19, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 47, 52}) {
      // The leading space separates the text from the area name it is appended to, giving
      // "TEST.AREA m36".
      entries.push_back({n, " m" + std::to_string(n)});
    }
    ASSERT_TRUE(testing::WriteCatalogue(dir_.File("test.lng"), entries));
    ASSERT_TRUE(g_catalogue.Init(dir_.File("test.lng")));
    StartLog(dir_.File("test.log"), 0x3F);
    g_run = RunState{};
    g_run.CurrentAreaName = "TEST.AREA";
    g_areaList.assign(1, AreaRecord{});
    g_areaList[0].Tag = "TEST.AREA";
    g_areaList[0].Path = Base();
    g_areaList[0].BaseType = kBaseJam;
    g_areaIndex = AreaIndexLists{};
    AppendEmptyIndexEntry();
  }
  void TearDown() override { StartLog("", 0); }

  std::string Base() const { return dir_.File("echo"); }
  std::string Log() const { return dir_.ReadFile("test.log"); }
  std::string Bytes(const char* ext) const { return testing::ReadJamFileBytes(Base() + ext); }

  // A negative depth counts entries from the end, any other counts days back. The area is always
  // position 1, the only one SetUp creates.
  int32_t Link(int32_t depth, uint32_t options = 9, int32_t mode = kModeKludges) {
    LinkOptions link;
    link.LinkDepth = depth;
    link.Options = options;
    return LinkJamArea(1, mode, link);
  }

  testing::ScratchDirectory dir_;
};

// Dated now, so a search some days back includes the message unless a test sets an older date.
JamMessageSpec Msg(const std::string& msgId, const std::string& replyId = "",
                   const std::string& subject = "Topic") {
  JamMessageSpec m;
  m.msgId = msgId;
  m.replyId = replyId;
  m.subject = subject;
  m.dateProcessed = static_cast<uint32_t>(SecondsNow());
  return m;
}

TEST_F(JamLinkerTest, ThreeRepliesAreChainedInOrder) {
  testing::WriteJamBase(Base(), {Msg("2:5020/1 00000001"), Msg("2:5020/2 00000002", "2:5020/1 00000001"),
                                 Msg("2:5020/3 00000003", "2:5020/1 00000001"),
                                 Msg("2:5020/4 00000004", "2:5020/1 00000001")});
  EXPECT_EQ(Link(kWholeBase), kOutcomeDone);
  // Each row is number, replyTo, reply1st, replyNext. The parent names only its first reply, 2;
  // the others hang on replyNext, 2 to 3 to 4, and all three point back to 1.
  const std::vector<JamReplyFields> want = {{1, 0, 2, 0}, {2, 1, 0, 3}, {3, 1, 0, 4}, {4, 1, 0, 0}};
  EXPECT_EQ(ReadJamReplyFields(Base()), want);
  EXPECT_EQ(g_run.AreasLinked, 1);
  EXPECT_EQ(g_run.MessagesRead, 4);
  // The counter rises once for the run, although four headers were changed.
  EXPECT_EQ(testing::ReadJamModCounter(Base()), 1u);
  EXPECT_NE(Log().find("TEST.AREA - 4 m1 "), std::string::npos) << Log();
}

TEST_F(JamLinkerTest, ConfirmedLinksLeaveTheBaseByteIdentical) {
  std::vector<JamMessageSpec> base = {Msg("2:5020/1 00000001"), Msg("2:5020/2 00000002", "2:5020/1 00000001"),
                                      Msg("2:5020/3 00000003", "2:5020/1 00000001")};
  base[0].reply1st = 2;
  base[1].replyTo = 1;
  base[1].replyNext = 3;
  base[2].replyTo = 1;
  testing::WriteJamBase(Base(), base);
  const std::string header = Bytes(".jhr");
  // The two depths take different paths: the first links afresh without loading stored links, the
  // second starts at entry 0 by date and loads them. ModCounter lies in the same file, so equal
  // bytes also show that it was not raised.
  for (int32_t depth : {kWholeBase, 3650}) {
    EXPECT_EQ(Link(depth), kOutcomeDone);
    EXPECT_EQ(Bytes(".jhr"), header) << "depth " << depth;
  }
  // A run that rewrote the chains is followed by one that writes nothing.
  testing::WriteJamBase(Base(), {base[0], Msg("2:5020/2 00000002", "2:5020/1 00000001"), base[2]});
  Link(kWholeBase);
  const std::string linked = Bytes(".jhr");
  Link(kWholeBase);
  EXPECT_EQ(Bytes(".jhr"), linked);
}

TEST_F(JamLinkerTest, NoMessageRecentEnoughLinksNothing) {
  const uint32_t tenDaysAgo = static_cast<uint32_t>(SecondsNow() - 10 * 86400);
  std::vector<JamMessageSpec> base = {Msg("2:5020/1 00000001"), Msg("2:5020/2 00000002", "2:5020/1 00000001")};
  for (auto& m : base) m.dateProcessed = tenDaysAgo;
  testing::WriteJamBase(Base(), base);
  const std::string header = Bytes(".jhr");
  // The target lies about seven days back and both messages are ten days old, so the search
  // reports nothing recent. That is a normal outcome, but the area does not count as linked.
  EXPECT_EQ(Link(7), kOutcomeDone);
  EXPECT_EQ(Bytes(".jhr"), header);
  EXPECT_EQ(g_run.AreasLinked, 0);
  EXPECT_NE(Log().find("TEST.AREA m8"), std::string::npos) << Log();
}

TEST_F(JamLinkerTest, WholeBaseReplacesUnsupportedLinks) {
  std::vector<JamMessageSpec> base;
  for (int i = 1; i <= 50; ++i) {
    JamMessageSpec m = Msg("2:5020/1 " + std::to_string(1000 + i));
    if (i % 10 == 0) m.replyId = "2:5020/1 " + std::to_string(1000 + i - 1);
    // Every message claims to answer the one before it, but only 10, 20 and so on up to 50 carry a
    // reply identifier. Just the pairs 9 and 10, 19 and 20 and so on may survive.
    m.replyTo = i > 1 ? i - 1 : 0;  // stored links no identifier supports
    m.reply1st = i < 50 ? i + 1 : 0;
    base.push_back(m);
  }
  testing::WriteJamBase(Base(), base);
  // 50 entries minus 100 is clamped to entry 0, which makes this a fresh link.
  EXPECT_EQ(Link(-100), kOutcomeDone);
  for (const JamReplyFields& f : ReadJamReplyFields(Base())) {
    const bool isReply = f.number % 10 == 0;
    const bool isParent = f.number % 10 == 9;
    EXPECT_EQ(f.replyTo, isReply ? f.number - 1 : 0) << f.number;
    EXPECT_EQ(f.reply1st, isParent ? f.number + 1 : 0) << f.number;
    EXPECT_EQ(f.replyNext, 0u) << f.number;
  }
}

TEST_F(JamLinkerTest, StartCacheIsUsedWhenItStillFits) {
  const int64_t now = SecondsNow();
  std::vector<JamMessageSpec> base;
  for (int i = 0; i < 40; ++i) {
    JamMessageSpec m = Msg("2:5020/1 " + std::to_string(i + 1));
    // Entry i is 40 - i days old, so entry 35 is exactly five days old.
    m.dateProcessed = static_cast<uint32_t>(now - (40 - i) * 86400);
    base.push_back(m);
  }
  testing::WriteJamBase(Base(), base);
  EXPECT_EQ(Link(5), kOutcomeDone);
  const StartCache first = GetStartCache(1);
  // The target is a day boundary, so the time of day decides whether entry 35 or 36 is the first
  // recent one, and the search stops one entry before it. The range leaves room for this.
  EXPECT_GE(first.cachedPosition, 34);
  EXPECT_LE(first.cachedPosition, 36);
  // Every message from the start entry to the end is read once, so the counter reveals where the
  // run started.
  EXPECT_EQ(g_run.MessagesRead, 40 - first.cachedPosition);

  // Point the cache at another entry that still holds what it remembers: the
  // same day's run starts there without searching.
  const auto entries = testing::ReadJamBase(Base()).messages;
  StartCache moved = first;
  moved.cachedPosition = 20;
  // The index entry's CRC is compared as a signed number, so -1 matches a stored 0xFFFFFFFF.
  moved.cachedUserCrc = -1;
  moved.cachedHdrOffset = entries[20].hdrOffset;
  PutStartCache(1, moved);
  g_run.MessagesRead = 0;
  EXPECT_EQ(Link(5), kOutcomeDone);
  // Entries 20 to 39 make 20 messages. A search would have started near 35 and read about five.
  EXPECT_EQ(g_run.MessagesRead, 20);

  // A cache whose entry changed is not trusted.
  moved.cachedHdrOffset += 1;
  // The offset no longer matches the entry, so the cache is dropped, and the full search finds the
  // same start as the first run.
  PutStartCache(1, moved);
  g_run.MessagesRead = 0;
  EXPECT_EQ(Link(5), kOutcomeDone);
  EXPECT_EQ(g_run.MessagesRead, 40 - first.cachedPosition);
}

TEST_F(JamLinkerTest, CleanDropsUnconfirmedStoredLinksOfRewrittenHeaders) {
  for (bool clean : {false, true}) {
    std::vector<JamMessageSpec> base = {Msg("2:5020/1 00000001"),
                                        Msg("2:5020/2 00000002", "2:5020/1 00000001")};
    // The header has to be rewritten anyway to receive replyTo 1. That write keeps the stray 77
    // or, with Clean set, clears it.
    base[1].replyNext = 77;  // names no message of the base
    testing::WriteJamBase(Base(), base);
    g_run.Clean = clean;
    // A depth in days starts at entry 0 without the fresh-link bit; a whole-base run would not
    // load the stored 77 at all.
    EXPECT_EQ(Link(3650), kOutcomeDone);
    const auto fields = ReadJamReplyFields(Base());
    EXPECT_EQ(fields[1].replyTo, 1u);
    EXPECT_EQ(fields[1].replyNext, clean ? 0u : 77u) << "clean " << clean;
  }
}

TEST_F(JamLinkerTest, RfcIdentifiedMessagesCountOnceAndLinkThroughTheirTwin) {
  std::vector<JamMessageSpec> base = {Msg("2:5020/1 00000001"), Msg("2:5020/2 00000002")};
  base[0].rfcMessageId = "<first@example.org>";
  base[1].rfcMessageId = "<second@example.org>";
  // The second message has no ordinary reply identifier, so the link can come only from this
  // reference.
  base[1].rfcReferences = "<first@example.org>";
  testing::WriteJamBase(Base(), base);
  EXPECT_EQ(Link(kWholeBase, 9 | kUseRfcIds), kOutcomeDone);
  // Each message carries two identifiers but is counted once.
  EXPECT_EQ(g_run.MessagesRead, 2);
  const std::vector<JamReplyFields> want = {{1, 0, 2, 0}, {2, 1, 0, 0}};
  EXPECT_EQ(ReadJamReplyFields(Base()), want);
}

TEST_F(JamLinkerTest, SubjectModeMakesOneLinePerSubject) {
  std::vector<JamMessageSpec> base = {Msg("", "", "A"), Msg("", "", "Other"), Msg("", "", "Re: A"),
                                      Msg("", "", "A")};
  testing::WriteJamBase(Base(), base);
  EXPECT_EQ(Link(kWholeBase, 1, kModeSubject), kOutcomeDone);
  // Subject mode builds a line, not a fan: 1 to 3 to 4, each message being the first reply of the
  // one before, with replyNext unused. "Re: A" counts as the same subject as "A".
  const std::vector<JamReplyFields> want = {{1, 0, 3, 0}, {2, 0, 0, 0}, {3, 1, 4, 0}, {4, 3, 0, 0}};
  EXPECT_EQ(ReadJamReplyFields(Base()), want);
  EXPECT_EQ(g_run.LinksMade, 2);
  EXPECT_NE(Log().find("TEST.AREA - 2 m3 2 m4"), std::string::npos) << Log();
  EXPECT_EQ(testing::ReadJamModCounter(Base()), 1u);
}

TEST_F(JamLinkerTest, DamagedMessagesAreReportedAndTheRestIsLinked) {
  std::vector<JamMessageSpec> base = {Msg("2:5020/1 00000001"), Msg("2:5020/9 00000009", "2:5020/1 00000001"),
                                      Msg("2:5020/8 00000008", "2:5020/1 00000001"),
                                      Msg("2:5020/3 00000003", "2:5020/1 00000001")};
  // The explicit length of 8 is needed because the bytes include zeros, at which a plain string
  // literal would end.
  base[1].rawSubfieldBytes = std::string("\x04\x00\x00\x00\xff\x00\x00\x00", 8);  // DatLen past the end
  base[2].badSignature = true;
  testing::WriteJamBase(Base(), base);
  EXPECT_EQ(Link(kWholeBase), kOutcomeDone);
  const std::string log = Log();
  EXPECT_NE(log.find("TEST.AREA: m182 m38 echo.JHR: 00000472 m39"), std::string::npos) << log;
  // Offsets are logged in hexadecimal: the third index entry starts at 2 * 8 = 16 bytes, shown as
  // 00000010.
  EXPECT_NE(log.find("TEST.AREA: m40 m38 echo.JDX: 00000010 m41 m38 echo.JHR: 00000505 m39"), std::string::npos) << log;
  const auto fields = ReadJamReplyFields(Base());
  // Messages 2 and 3 name the same parent but are left out of the chain, so 4 becomes the first
  // reply.
  EXPECT_EQ(fields.front().reply1st, 4u);
  EXPECT_EQ(fields.back().replyTo, 1u);
}

// The extensions are configured in upper case; the files are looked up in
// any case, and a missing one is named in lower case, as it would be found.
TEST_F(JamLinkerTest, MissingBaseIsReportedWithItsFileNameAndNotLinked) {
  EXPECT_EQ(Link(kWholeBase), kOutcomeNotLinked);
  // The index is opened first, so with both files missing it is the one named. Of the two spaces
  // before m37 one comes from the code and one from the catalogue text.
  EXPECT_NE(Log().find("TEST.AREA m36 " + Base() + ".jdx  m37"), std::string::npos) << Log();
  EXPECT_EQ(g_run.AreasLinked, 0);
  testing::WriteJamBase(Base(), {Msg("2:5020/1 00000001")});
  // With the index back in place the header open is the one that fails.
  std::filesystem::remove(Base() + ".jhr");
  EXPECT_EQ(Link(kWholeBase), kOutcomeNotLinked);
  EXPECT_NE(Log().find("TEST.AREA m36 " + Base() + ".jhr  m37"), std::string::npos) << Log();
}

// Another process holds the base's lock for longer than the linker waits.
TEST_F(JamLinkerTest, LockedBaseIsReportedAndLeftAlone) {
  testing::WriteJamBase(Base(), {Msg("2:5020/1 00000001"), Msg("2:5020/2 00000002", "2:5020/1 00000001")});
  const std::string header = Bytes(".jhr");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The lock has to come from another process, since fcntl locks never conflict within the process
  // that owns them.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = open((Base() + ".jhr").c_str(), O_RDWR);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    // One byte at offset 0 of the header file, the same byte the linker locks.
    lock.l_len = 1;
    const char ok = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    // Longer than the ten seconds for which the linker retries, so the lock cannot come free
    // during the wait.
    sleep(15);
    // Leaves without running the exit handlers and buffer flushes inherited from the test process.
    _exit(0);
  }
  char ok = 0;
  // Blocks until the child has tried for its lock, so linking cannot start too early; 'n' would
  // mean the setup failed.
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  EXPECT_EQ(Link(kWholeBase), kOutcomeDone);
  // Ends the child's sleep early, and waitpid then collects it so that no zombie process remains.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(Bytes(".jhr"), header);
  EXPECT_NE(Log().find("TEST.AREA m19"), std::string::npos) << Log();
}

}  // namespace
}  // namespace qm
