// jam_robustness_test.cpp -- JAM linking under pressure: subject runs that
// find nothing to change write nothing, the lock is held only to write, a
// damaged index that names one header twice links it once, and ModCounter
// is on disk before any header a run writes.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "areas/area_record.h"
#include "formats/jam/jam_linker.h"
#include "linking/link_options.h"
#include "support/endian.h"
#include "support/file_system.h"
#include "support/paths.h"
#include "support/system_services.h"
#include "support/text.h"
#include "testing/catalogue_writer.h"
#include "testing/foreign_lock.h"
#include "testing/jam_base_writer.h"
#include "testing/link_fixture.h"
#include "testing/program_runner.h"
#include "testing/reply_circles.h"

namespace qm {
namespace {

using testing::JamMessageSpec;
using testing::JamReplyFields;
using testing::ReadJamReplyFields;

constexpr int32_t kWholeBase = -100000;

JamMessageSpec Msg(const std::string& msgId, const std::string& replyId, const std::string& subject) {
  JamMessageSpec m;
  m.msgId = msgId;
  m.replyId = replyId;
  m.subject = subject;
  m.dateProcessed = static_cast<uint32_t>(SecondsNow());
  return m;
}

std::string Id(int n) { return "2:5020/1 " + std::to_string(10000000 + n); }

class JamRobustnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run_.settings.HeaderExtension = "jhr";
    run_.settings.IndexExtension = "jdx";
    run_.settings.ConsoleTitle = false;
    std::vector<testing::CatalogueEntry> entries;
    for (int n : {1, 2, 3, 4, 19, 38, 39, 48, 2090, 2091}) entries.push_back({n, " m" + std::to_string(n)});
    ASSERT_TRUE(testing::WriteCatalogue(dir_.File("test.lng"), entries));
    ASSERT_TRUE(run_.catalogue.Init(dir_.File("test.lng")));
    area_.Tag = "TEST.AREA";
    area_.Path = Base();
    area_.BaseType = kBaseJam;
  }

  std::string Base() const { return dir_.File("echo"); }
  std::string Header() const { return testing::ReadJamFileBytes(Base() + ".jhr"); }
  uint32_t ModCounter() const { return testing::ReadJamModCounter(Base()); }

  LinkOutcome Link(LinkMode mode, bool relink = false, uint32_t options = 9) {
    LinkOptions link;
    link.LinkDepth = kWholeBase;
    link.Options = options;
    link.Relink = relink;
    ForgetAllDirectoryListings();
    LinkContext context = run_.Context("TEST.AREA");
    context.loopTreePath = dir_.File("looptree.lst");
    return LinkJamArea(area_, mode, link, context).outcome;
  }

  testing::ScratchDirectory dir_;
  testing::LinkRun run_;
  AreaRecord area_;
};

// Subject runs, with relink and without: the first links, the second finds
// every header as it would write it and writes nothing, ModCounter included.
TEST_F(JamRobustnessTest, SecondSubjectRunWritesNothing) {
  for (bool relink : {false, true}) {
    SCOPED_TRACE(relink ? "relink" : "no relink");
    testing::WriteJamBase(Base(), {Msg("", "", "A"), Msg("", "", "B"), Msg("", "", "Re: A"),
                                   Msg("", "", "A"), Msg("", "", "Re: B")});
    ASSERT_EQ(Link(LinkMode::kSubject, relink), LinkOutcome::kDone);
    const std::vector<JamReplyFields> want = {
        {1, 0, 3, 0}, {2, 0, 5, 0}, {3, 1, 4, 0}, {4, 3, 0, 0}, {5, 2, 0, 0}};
    EXPECT_EQ(ReadJamReplyFields(Base()), want);
    EXPECT_EQ(ModCounter(), 1u);
    const std::string linked = Header();
    ASSERT_EQ(Link(LinkMode::kSubject, relink), LinkOutcome::kDone);
    EXPECT_EQ(Header(), linked);
    EXPECT_EQ(ModCounter(), 1u);
  }
}

// A stored ReplyTo (damaged or from another linker) that points forward
// would close a circle with the subject link back: the new link is cut and
// the circle reported, as in kludge mode.
TEST_F(JamRobustnessTest, SubjectModeClosesNoCircle) {
  std::vector<JamMessageSpec> base = {Msg("", "", "A"), Msg("", "", "Re: A")};
  base[0].replyTo = 2;
  testing::WriteJamBase(Base(), base);
  const auto before = ReadJamReplyFields(Base());
  ASSERT_EQ(Link(LinkMode::kSubject), LinkOutcome::kDone);
  const auto after = ReadJamReplyFields(Base());
  EXPECT_EQ(testing::NewReplyCircle(before, after), std::vector<uint32_t>{});
  EXPECT_EQ(after[0].replyTo, 2u);  // the base's own link stays
  EXPECT_EQ(after[1].replyTo, 0u);
  EXPECT_NE(run_.reporter.lines.find("TEST.AREA m48"), std::string::npos) << run_.reporter.lines;
  EXPECT_EQ(testing::ReadJamFileBytes(dir_.File("looptree.lst")), "TEST.AREA\r\n");
}

// Nothing to write, nothing to lock: a subject run over a linked base goes
// through while a tosser holds the lock.
TEST_F(JamRobustnessTest, SubjectModeTakesTheLockOnlyToWrite) {
  testing::WriteJamBase(Base(), {Msg("", "", "A"), Msg("", "", "Re: A"), Msg("", "", "A")});
  ASSERT_EQ(Link(LinkMode::kSubject, true), LinkOutcome::kDone);
  const std::string linked = Header();
  testing::ForeignLock lock(Base() + ".jhr");
  ASSERT_TRUE(lock.Held());
  EXPECT_EQ(Link(LinkMode::kSubject, true), LinkOutcome::kDone);
  EXPECT_EQ(Header(), linked);
  EXPECT_EQ(run_.reporter.lines.find("m19"), std::string::npos) << run_.reporter.lines;
}

// Enough changes for several write batches: each batch takes and gives back
// the lock, ModCounter is raised once for the run.
TEST_F(JamRobustnessTest, SubjectBatchesRaiseModCounterOnce) {
  testing::JamBaseWriter writer(Base());
  constexpr int kMessages = 10000;
  for (int i = 0; i < kMessages; ++i) writer.Add(Msg("", "", "Topic " + std::to_string(i % 7)));
  writer.Finish();
  ASSERT_EQ(Link(LinkMode::kSubject, true), LinkOutcome::kDone);
  EXPECT_EQ(ModCounter(), 1u);
  const auto fields = ReadJamReplyFields(Base());
  EXPECT_EQ(fields[0].reply1st, 8u);
  EXPECT_EQ(fields[kMessages - 1].replyTo, static_cast<uint32_t>(kMessages - 7));
}

// Entries of a damaged index that name a header read before are reported
// and left out, in both modes: the links are those of the sound base and a
// second run writes nothing.
TEST_F(JamRobustnessTest, HeaderNamedTwiceInTheIndexIsLinkedOnce) {
  std::vector<JamMessageSpec> base = {Msg(Id(1), "", "A"), Msg(Id(2), Id(1), "Re: A"),
                                      Msg(Id(3), Id(1), "Re: A"), Msg(Id(4), Id(1), "Re: A")};
  testing::WriteJamBase(Base(), base);
  const int64_t second = testing::ReadJamBase(Base()).messages[1].hdrOffset;
  struct Case {
    LinkMode mode;
    std::vector<JamReplyFields> want;  // index order; the repeated entry shows message 2 again
  };
  const Case cases[] = {
      {LinkMode::kReplyIds, {{1, 0, 2, 0}, {2, 1, 0, 3}, {3, 1, 0, 0}, {2, 1, 0, 3}}},
      {LinkMode::kSubject, {{1, 0, 2, 0}, {2, 1, 3, 0}, {3, 2, 0, 0}, {2, 1, 3, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    base[3].hdrOffset = static_cast<int32_t>(second);  // entry 4 names message 2's header
    testing::WriteJamBase(Base(), base);
    run_.reporter.lines.clear();
    ASSERT_EQ(Link(c.mode, true), LinkOutcome::kDone);
    EXPECT_EQ(ReadJamReplyFields(Base()), c.want);
    EXPECT_NE(run_.reporter.lines.find("TEST.AREA: m2090 m38 echo.jdx: 00000018 m2091 m38 echo.jhr: " +
                                       HexWord(static_cast<uint32_t>(second)) + " m39"),
              std::string::npos)
        << run_.reporter.lines;
    const std::string linked = Header();
    const uint32_t counter = ModCounter();
    ASSERT_EQ(Link(c.mode, true), LinkOutcome::kDone);
    EXPECT_EQ(Header(), linked);
    EXPECT_EQ(ModCounter(), counter);
  }
}

// An entry that names no header is reported; a later entry naming the same
// place again is a repeated entry, also when the entries between them went
// on (the reader then recalls every place read so far).
TEST_F(JamRobustnessTest, BadEntryNamedAgainAfterOthersIsARepeatedEntry) {
  std::vector<JamMessageSpec> base = {Msg(Id(1), "", "A"), Msg(Id(2), Id(1), "Re: A"),
                                      Msg(Id(3), Id(1), "Re: A"), Msg(Id(4), Id(1), "Re: A"),
                                      Msg(Id(5), Id(1), "Re: A")};
  testing::WriteJamBase(Base(), base);
  const int64_t second = testing::ReadJamBase(Base()).messages[1].hdrOffset;
  base[2].hdrOffset = static_cast<int32_t>(second + 4);  // entry 3: inside message 2's header
  base[4].hdrOffset = static_cast<int32_t>(second + 4);  // entry 5: the same place again
  testing::WriteJamBase(Base(), base);
  ASSERT_EQ(Link(LinkMode::kReplyIds, true), LinkOutcome::kDone);
  const std::string& log = run_.reporter.lines;
  const std::string place = HexWord(static_cast<uint32_t>(second + 4));
  EXPECT_NE(log.find("echo.jdx: 00000010"), std::string::npos) << log;  // the bad entry
  EXPECT_NE(log.find("TEST.AREA: m2090 m38 echo.jdx: 00000020 m2091 m38 echo.jhr: " + place),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("echo.jdx: 00000020", log.find("echo.jdx: 00000020") + 1), std::string::npos)
      << "the entry is reported once: " << log;
  EXPECT_EQ(ReadJamReplyFields(Base())[0].reply1st, 2u);  // the sound messages are linked
}

// A run killed while it writes back leaves ModCounter raised as soon as any
// header it wrote is on disk, so readers notice the links it made.
TEST_F(JamRobustnessTest, ModCounterIsRaisedBeforeTheFirstHeaderIsWritten) {
  constexpr int kPairs = 20000;
  for (LinkMode mode : {LinkMode::kReplyIds, LinkMode::kSubject}) {
    SCOPED_TRACE(static_cast<int>(mode));
    {
      testing::JamBaseWriter writer(Base());
      for (int i = 0; i < kPairs; ++i) {
        writer.Add(Msg(Id(2 * i), "", "T" + std::to_string(i)));
        writer.Add(Msg(Id(2 * i + 1), Id(2 * i), "Re: T" + std::to_string(i)));
      }
    }
    fs::Handle header;
    int64_t size = 0;
    ASSERT_TRUE(fs::OpenFile(NativePath(Base() + ".jhr"), fs::Access::kRead, fs::Share::kDenyNone,
                             fs::Creation::kOpenExisting, header, size)
                    .Ok());
    std::atomic<bool> finished = false;
    std::thread linker([&] {
      (void)Link(mode);
      finished = true;
    });
    // Watch the first message's Reply1st: the first header written.
    bool written = false;
    uint32_t counterSeen = 0;
    for (;;) {
      const bool last = finished;  // a last look after the run has ended
      uint8_t field[4];
      uint8_t counter[4];
      if (fs::ReadAt(header, field, 4, kJamFirstHeaderOffset + kJamReply1stOffset) == 4 &&
          GetU32LE(field) != 0 &&
          fs::ReadAt(header, counter, 4, kJamBaseModCounterOffset) == 4) {
        written = true;
        counterSeen = GetU32LE(counter);
        break;
      }
      if (last) break;
    }
    linker.join();
    fs::CloseFile(header);
    ASSERT_TRUE(written);
    EXPECT_EQ(counterSeen, 1u);
    EXPECT_EQ(ModCounter(), 1u);
  }
}

}  // namespace
}  // namespace qm
