// jam_linker_test.cpp -- JAM bases linked end to end through LinkJamArea,
// with bases made by the fixture writer.
#include "formats/jam/jam_linker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "config/area_index.h"
#include "linking/link_options.h"
#include "support/endian.h"
#include "support/paths.h"
#include "support/system_services.h"
#include "testing/catalogue_writer.h"
#include "testing/foreign_lock.h"
#include "testing/jam_base_writer.h"
#include "testing/link_fixture.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

using testing::JamMessageSpec;
using testing::JamReplyFields;
using testing::ReadJamReplyFields;

// Writes small JAM bases into a scratch directory, links them through LinkJamArea and reads the
// reply fields, the raw file bytes and the log back. The tests go through Link(), which builds a
// new context for each call but carries the start cache forward and adds to the counters, so a
// second call in one test sees what the first left behind. Expected rows of JamReplyFields read
// {number, ReplyTo, Reply1st, ReplyNext}, with 0 for no link. Log checks look for catalogue texts
// of the form " m" plus the message number.
constexpr int32_t kWholeBase = -100000;

// Each test gets its own fixture object, so cache, counters and log start afresh per test and
// build up only across the Link() calls inside it.
class JamLinkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run_.settings.HeaderExtension = "JHR";  // the files are written in lower case
    run_.settings.IndexExtension = "JDX";
    // Keeps LinkJamArea from setting the console title during a test.
    run_.settings.ConsoleTitle = false;
    std::vector<testing::CatalogueEntry> entries;
    for (int n : {1, 2, 3, 4, 7, 8, 15, 16, 18, 19, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 47, 52}) {
      entries.push_back({n, " m" + std::to_string(n)});
    }
    // Fatal on failure, because the log checks depend on these texts.
    ASSERT_TRUE(testing::WriteCatalogue(dir_.File("test.lng"), entries));
    ASSERT_TRUE(run_.catalogue.Init(dir_.File("test.lng")));
    area_.Tag = "TEST.AREA";
    area_.Path = Base();
    area_.BaseType = kBaseJam;
  }

  std::string Base() const { return dir_.File("echo"); }
  const std::string& Log() const { return run_.reporter.lines; }
  std::string Bytes(const char* ext) const { return testing::ReadJamFileBytes(Base() + ext); }

  // Links the base as a run would: counts add up, the start search is
  // remembered for the next call.
  LinkOutcome Link(int32_t depth, uint32_t options = 9, LinkMode mode = LinkMode::kReplyIds) {
    LinkOptions link;
    link.LinkDepth = depth;
    link.Options = options;
    ForgetAllDirectoryListings();  // the test changes the directory between runs
    LinkContext context = run_.Context("TEST.AREA");
    context.clean = clean_;
    context.startCache = cache_;
    const LinkResult result = LinkJamArea(area_, mode, link, context);
    // A run that returns no start cache leaves the previous one in place for the next call.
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
  bool clean_ = false;
  int32_t areasLinked_ = 0;
  int32_t messagesRead_ = 0;
  int32_t linksMade_ = 0;
};

// Message numbers follow the place in the list handed to WriteJamBase, starting at 1, as the
// expected rows show.
JamMessageSpec Msg(const std::string& msgId, const std::string& replyId = "",
                   const std::string& subject = "Topic") {
  JamMessageSpec m;
  m.msgId = msgId;
  m.replyId = replyId;
  m.subject = subject;
  // Processed now, so the message is recent enough for a depth given in days; tests about age
  // overwrite this.
  m.dateProcessed = static_cast<uint32_t>(SecondsNow());
  return m;
}

// All three replies name message 1. The parent points only at the first of them (Reply1st 2), and
// the others are reached through ReplyNext: 2 to 3, 3 to 4, and 0 at the end.
TEST_F(JamLinkerTest, ThreeRepliesAreChainedInOrder) {
  testing::WriteJamBase(Base(), {Msg("2:5020/1 00000001"), Msg("2:5020/2 00000002", "2:5020/1 00000001"),
                                 Msg("2:5020/3 00000003", "2:5020/1 00000001"),
                                 Msg("2:5020/4 00000004", "2:5020/1 00000001")});
  EXPECT_EQ(Link(kWholeBase), LinkOutcome::kDone);
  const std::vector<JamReplyFields> want = {{1, 0, 2, 0}, {2, 1, 0, 3}, {3, 1, 0, 4}, {4, 1, 0, 0}};
  EXPECT_EQ(ReadJamReplyFields(Base()), want);
  EXPECT_EQ(areasLinked_, 1);
  EXPECT_EQ(messagesRead_, 4);
  // The counter rises once per run, not once per header written.
  EXPECT_EQ(testing::ReadJamModCounter(Base()), 1u);
  EXPECT_NE(Log().find("TEST.AREA - 4 m1 "), std::string::npos) << Log();
}

// The stored links below are exactly what linking would produce, so nothing may be written. The
// comparison covers the whole .jhr file, including the ModCounter in its base header; raising the
// counter without need would fail here too.
TEST_F(JamLinkerTest, ConfirmedLinksLeaveTheBaseByteIdentical) {
  std::vector<JamMessageSpec> base = {Msg("2:5020/1 00000001"), Msg("2:5020/2 00000002", "2:5020/1 00000001"),
                                      Msg("2:5020/3 00000003", "2:5020/1 00000001")};
  base[0].reply1st = 2;
  base[1].replyTo = 1;
  base[1].replyNext = 3;
  base[2].replyTo = 1;
  testing::WriteJamBase(Base(), base);
  const std::string header = Bytes(".jhr");
  for (int32_t depth : {kWholeBase, 3650}) {
    EXPECT_EQ(Link(depth), LinkOutcome::kDone);
    EXPECT_EQ(Bytes(".jhr"), header) << "depth " << depth;
  }
  // A run that rewrote the chains is followed by one that writes nothing.
  testing::WriteJamBase(Base(), {base[0], Msg("2:5020/2 00000002", "2:5020/1 00000001"), base[2]});
  // Message 2 comes without its stored links while 1 and 3 keep theirs, so this run has something
  // to write; the next one must find every link confirmed.
  Link(kWholeBase);
  const std::string linked = Bytes(".jhr");
  Link(kWholeBase);
  EXPECT_EQ(Bytes(".jhr"), linked);
}

// Message 2 names message 1 and could be linked; only its age of ten days against a depth of seven
// keeps the base unchanged. The outcome is still kDone, but the area does not count as linked.
TEST_F(JamLinkerTest, NoMessageRecentEnoughLinksNothing) {
  const uint32_t tenDaysAgo = static_cast<uint32_t>(SecondsNow() - 10 * 86400);
  std::vector<JamMessageSpec> base = {Msg("2:5020/1 00000001"), Msg("2:5020/2 00000002", "2:5020/1 00000001")};
  for (auto& m : base) m.dateProcessed = tenDaysAgo;
  testing::WriteJamBase(Base(), base);
  const std::string header = Bytes(".jhr");
  EXPECT_EQ(Link(7), LinkOutcome::kDone);
  EXPECT_EQ(Bytes(".jhr"), header);
  EXPECT_EQ(areasLinked_, 0);
  EXPECT_NE(Log().find("TEST.AREA m8"), std::string::npos) << Log();
}

TEST_F(JamLinkerTest, WholeBaseReplacesUnsupportedLinks) {
  std::vector<JamMessageSpec> base;
  for (int i = 1; i <= 50; ++i) {
    JamMessageSpec m = Msg("2:5020/1 " + std::to_string(1000 + i));
    // Only every tenth message is a reply, and it answers the one before it: message 10 names
    // identifier 1009, which belongs to message 9.
    if (i % 10 == 0) m.replyId = "2:5020/1 " + std::to_string(1000 + i - 1);
    m.replyTo = i > 1 ? i - 1 : 0;  // stored links no identifier supports
    m.reply1st = i < 50 ? i + 1 : 0;
    base.push_back(m);
  }
  testing::WriteJamBase(Base(), base);
  // clean_ is false here, yet unsupported links must go, whereas the run with depth 3650 further
  // down keeps them unless clean_ is set.
  EXPECT_EQ(Link(-100), LinkOutcome::kDone);
  for (const JamReplyFields& f : ReadJamReplyFields(Base())) {
    // Of the stored links, only pairs such as 9 and 10 are right: 9 keeps Reply1st 10 and 10 keeps
    // ReplyTo 9. Everything else becomes 0.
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
    // Entry i is 40 - i days old: entry 0 is 40 days old, entry 39 one day.
    m.dateProcessed = static_cast<uint32_t>(now - (40 - i) * 86400);
    base.push_back(m);
  }
  testing::WriteJamBase(Base(), base);
  EXPECT_EQ(Link(5), LinkOutcome::kDone);
  const StartCache first = cache_;
  // A depth of 5 days points at entry 35 (40 - 35 = 5); one entry either way is allowed for where
  // the day boundary falls.
  EXPECT_GE(first.cachedPosition, 34);
  EXPECT_LE(first.cachedPosition, 36);
  // Reading runs from the start entry to the end of the index, so a start at 35 gives 5 messages.
  EXPECT_EQ(messagesRead_, 40 - first.cachedPosition);

  // Point the cache at another entry that still holds what it remembers: the
  // same day's run starts there without searching.
  const auto entries = testing::ReadJamBase(Base()).messages;
  StartCache moved = first;
  moved.cachedPosition = 20;
  // EntryStamp hands out the user CRC as a signed number, so 0xFFFFFFFF in the index record
  // compares as -1.
  moved.cachedEntryKey = -1;
  moved.cachedEntryOffset = entries[20].hdrOffset;
  cache_ = moved;
  // Link() adds to the counter, so it is reset to measure the next run alone.
  messagesRead_ = 0;
  EXPECT_EQ(Link(5), LinkOutcome::kDone);
  // Entry 20 is 20 days old, which a search for 5 days would not choose; 40 - 20 = 20 messages
  // prove that the cached position was used.
  EXPECT_EQ(messagesRead_, 20);

  // A cache whose entry changed is not trusted.
  moved.cachedEntryOffset += 1;
  // The offset no longer matches the one in entry 20, so the search has to run again and arrive at
  // the first result.
  cache_ = moved;
  messagesRead_ = 0;
  EXPECT_EQ(Link(5), LinkOutcome::kDone);
  EXPECT_EQ(messagesRead_, 40 - first.cachedPosition);
}

// Message 2 lacks its ReplyTo, so its header is rewritten in both passes. What differs is the
// stored ReplyNext of 77: it stays without clean_ and becomes 0 with it.
TEST_F(JamLinkerTest, CleanDropsUnconfirmedStoredLinksOfRewrittenHeaders) {
  for (bool clean : {false, true}) {
    std::vector<JamMessageSpec> base = {Msg("2:5020/1 00000001"),
                                        Msg("2:5020/2 00000002", "2:5020/1 00000001")};
    base[1].replyNext = 77;  // names no message of the base
    // Written anew in each pass, so the second does not start from headers the first has already
    // linked.
    testing::WriteJamBase(Base(), base);
    clean_ = clean;
    EXPECT_EQ(Link(3650), LinkOutcome::kDone);
    const auto fields = ReadJamReplyFields(Base());
    EXPECT_EQ(fields[1].replyTo, 1u);
    EXPECT_EQ(fields[1].replyNext, clean ? 0u : 77u) << "clean " << clean;
  }
}

// Neither message has a reply identifier of the "2:5020/..." kind, so the link can come only from
// the RFC reference. Each message carries two identifiers but must count once.
TEST_F(JamLinkerTest, RfcIdentifiedMessagesCountOnceAndLinkThroughTheirTwin) {
  std::vector<JamMessageSpec> base = {Msg("2:5020/1 00000001"), Msg("2:5020/2 00000002")};
  base[0].rfcMessageId = "<first@example.org>";
  base[1].rfcMessageId = "<second@example.org>";
  base[1].rfcReferences = "<first@example.org>";
  testing::WriteJamBase(Base(), base);
  EXPECT_EQ(Link(kWholeBase, 9 | kUseRfcIds), LinkOutcome::kDone);
  EXPECT_EQ(messagesRead_, 2);
  const std::vector<JamReplyFields> want = {{1, 0, 2, 0}, {2, 1, 0, 0}};
  EXPECT_EQ(ReadJamReplyFields(Base()), want);
}

// The identifiers are empty, so only subjects can link, and "Re: A" counts as "A". Messages 1, 3
// and 4 form a single line in which each answers the one before: 3 has ReplyTo 1 and Reply1st 4.
// ReplyNext stays 0, unlike the sibling chains made from identifiers.
TEST_F(JamLinkerTest, SubjectModeMakesOneLinePerSubject) {
  std::vector<JamMessageSpec> base = {Msg("", "", "A"), Msg("", "", "Other"), Msg("", "", "Re: A"),
                                      Msg("", "", "A")};
  testing::WriteJamBase(Base(), base);
  EXPECT_EQ(Link(kWholeBase, 1, LinkMode::kSubject), LinkOutcome::kDone);
  const std::vector<JamReplyFields> want = {{1, 0, 3, 0}, {2, 0, 0, 0}, {3, 1, 4, 0}, {4, 3, 0, 0}};
  EXPECT_EQ(ReadJamReplyFields(Base()), want);
  EXPECT_EQ(linksMade_, 2);
  EXPECT_NE(Log().find("TEST.AREA - 2 m3 2 m4"), std::string::npos) << Log();
  EXPECT_EQ(testing::ReadJamModCounter(Base()), 1u);
}

TEST_F(JamLinkerTest, DamagedMessagesAreReportedAndTheRestIsLinked) {
  std::vector<JamMessageSpec> base = {Msg("2:5020/1 00000001"), Msg("2:5020/9 00000009", "2:5020/1 00000001"),
                                      Msg("2:5020/8 00000008", "2:5020/1 00000001"),
                                      Msg("2:5020/3 00000003", "2:5020/1 00000001")};
  // The explicit length of 8 is needed because the text contains zero bytes. The bytes form one
  // subfield header, LoID 4 and DatLen 255, with far less than 255 bytes left behind it.
  base[1].rawSubfieldBytes = std::string("\x04\x00\x00\x00\xff\x00\x00\x00", 8);  // DatLen past the end
  base[2].badSignature = true;
  testing::WriteJamBase(Base(), base);
  EXPECT_EQ(Link(kWholeBase), LinkOutcome::kDone);
  const std::string log = Log();
  // The position is hexadecimal: 0x472 is 1138, the header of message 2, which follows the
  // 1024-byte base header and message 1 with its 76 fixed bytes and 38 bytes of subfields.
  EXPECT_NE(log.find("TEST.AREA: m182 m38 echo.JHR: 00000472 m39"), std::string::npos) << log;
  // A bad signature is reported with both places: index offset 0x10 is the third entry (2 * 8
  // bytes), and 0x505 is the header it points at.
  EXPECT_NE(log.find("TEST.AREA: m40 m38 echo.JDX: 00000010 m41 m38 echo.JHR: 00000505 m39"), std::string::npos) << log;
  const auto fields = ReadJamReplyFields(Base());
  // Messages 2 and 3 also name message 1 as their parent, but they are left out, so message 4
  // becomes its first reply.
  EXPECT_EQ(fields.front().reply1st, 4u);
  EXPECT_EQ(fields.back().replyTo, 1u);
}

// The extensions are configured in upper case; the files are looked up in
// any case, and a missing one is named in lower case, as it would be found.
TEST_F(JamLinkerTest, MissingBaseIsReportedWithItsFileNameAndNotLinked) {
  // With no file present the .jdx is the one named, because LinkJamArea opens the index before the
  // header file.
  EXPECT_EQ(Link(kWholeBase), LinkOutcome::kNotLinked);
  // Two spaces stand before m37: ReportOpenFailure adds one, and the catalogue text begins with
  // another.
  EXPECT_NE(Log().find("TEST.AREA m36 " + Base() + ".jdx  m37"), std::string::npos) << Log();
  EXPECT_EQ(areasLinked_, 0);
  testing::WriteJamBase(Base(), {Msg("2:5020/1 00000001")});
  // Now the index opens, and the failure moves on to the header file.
  std::filesystem::remove(Base() + ".jhr");
  EXPECT_EQ(Link(kWholeBase), LinkOutcome::kNotLinked);
  EXPECT_NE(Log().find("TEST.AREA m36 " + Base() + ".jhr  m37"), std::string::npos) << Log();
}

// A file the system refuses to open (here a directory where the header file
// should be) is reported as access denied, not as missing.
TEST_F(JamLinkerTest, RefusedHeaderFileIsReportedAsAccessDenied) {
  testing::WriteJamBase(Base(), {Msg("2:5020/1 00000001")});
  std::filesystem::remove(Base() + ".jhr");
  std::filesystem::create_directory(Base() + ".jhr");
  EXPECT_EQ(Link(kWholeBase), LinkOutcome::kNotLinked);
  EXPECT_NE(Log().find("TEST.AREA m19"), std::string::npos) << Log();
  // m36 is the text for a file that cannot be opened for other reasons, so its absence shows that
  // the refusal was told apart.
  EXPECT_EQ(Log().find("m36"), std::string::npos) << Log();
  EXPECT_EQ(areasLinked_, 0);
}

// Offsets are unsigned on disk: a header past 2 GiB (a base of some seven
// million messages) is read, linked and written like any other.
TEST_F(JamLinkerTest, HeadersPastTwoGigabytesAreLinked) {
  testing::WriteJamBase(Base(), {Msg("2:5020/1 00000001"), Msg("2:5020/2 00000002", "2:5020/1 00000001"),
                                 Msg("2:5020/3 00000003", "2:5020/1 00000001")});
  const std::string header = Bytes(".jhr");
  const std::string index = Bytes(".jdx");
  // 2 * 8 + 4 = 20, the place of HdrOffset in the third index entry.
  constexpr size_t kLastEntry = 2 * kJamIndexRecordSize + kJamIndexHdrOffsetOffset;
  const uint32_t last = GetU32LE(reinterpret_cast<const uint8_t*>(index.data()) + kLastEntry);
  // 16 bytes past 2 GiB; held in a signed 32-bit number, this offset would be negative.
  constexpr uint32_t kFar = 0x80000010u;
  {
    // The header file grows sparse up to the moved header.
    std::fstream headers(Base() + ".jhr", std::ios::in | std::ios::out | std::ios::binary);
    // The old copy of the header stays where it was, but no index entry leads to it once the third
    // entry is changed. Both streams close at the end of this block, so their data is written out
    // before Link() opens the files.
    headers.seekp(kFar);
    headers.write(header.data() + last, static_cast<std::streamsize>(header.size() - last));
    std::fstream entries(Base() + ".jdx", std::ios::in | std::ios::out | std::ios::binary);
    uint8_t far[4];
    PutU32LE(far, kFar);
    entries.seekp(kLastEntry);
    entries.write(reinterpret_cast<const char*>(far), 4);
  }
  EXPECT_EQ(Link(kWholeBase), LinkOutcome::kDone);
  EXPECT_EQ(messagesRead_, 3);
  std::ifstream headers(Base() + ".jhr", std::ios::binary);
  // Reads one 32-bit field at an absolute file offset. The buffer starts as zeros, so a read that
  // fails outright gives 0 and cannot match the links expected below.
  auto field = [&headers](uint64_t offset) {
    uint8_t bytes[4] = {};
    headers.seekg(static_cast<std::streamoff>(offset));
    headers.read(reinterpret_cast<char*>(bytes), 4);
    return GetU32LE(bytes);
  };
  const uint32_t second = GetU32LE(reinterpret_cast<const uint8_t*>(index.data()) +
                                   kJamIndexRecordSize + kJamIndexHdrOffsetOffset);
  // The chain crosses the gap both ways: message 2, still at its old place, points on to 3, and
  // the moved header of 3 points back to 1.
  EXPECT_EQ(field(second + kJamReplyNextOffset), 3u);
  EXPECT_EQ(field(kFar + kJamReplyToOffset), 1u);
}

// Another process holds the base's lock for longer than the linker waits.
TEST_F(JamLinkerTest, LockedBaseIsReportedAndLeftAlone) {
  testing::WriteJamBase(Base(), {Msg("2:5020/1 00000001"), Msg("2:5020/2 00000002", "2:5020/1 00000001")});
  const std::string header = Bytes(".jhr");
  {
    testing::ForeignLock lock(Base() + ".jhr");
    // Without the lock in place, the expectations below would test nothing.
    ASSERT_TRUE(lock.Held());
    EXPECT_EQ(Link(kWholeBase), LinkOutcome::kNotLinked);
    EXPECT_EQ(areasLinked_, 0);
  }
  // Compared after the foreign lock has been released at the end of the block; ModCounter lies in
  // this file too, so it must not have risen.
  EXPECT_EQ(Bytes(".jhr"), header);
  // A lock that cannot be taken is reported with the same text as a file that is refused on
  // opening.
  EXPECT_NE(Log().find("TEST.AREA m19"), std::string::npos) << Log();
}

}  // namespace
}  // namespace qm
