// squish_run_test.cpp -- Squish bases through the built program: FastEcho,
// areas.bbs and fidoconfig configurations with JAM, *.MSG and Squish areas
// linked in one run (and again, changing nothing); LinkSquishAreas off; "/SQ"
// by file name and pattern; the linker's cases (answers past nine, stored
// links, free frames, an index out of order, damage) with a second run that
// leaves the base byte for byte; LinkDepth run after run; the write lock
// held by another process.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "areas/tosser_areas.h"
#include "support/system_services.h"
#include "support/paths.h"
#include "testing/catalogue_writer.h"
#include "testing/config_fixture.h"
#include "testing/file_checks.h"
#include "testing/foreign_lock.h"
#include "testing/jam_base_writer.h"
#include "testing/msg_base_writer.h"
#include "testing/program_runner.h"
#include "testing/squish_base_writer.h"
#include "testing/tosser_writers.h"

namespace qm {
namespace {

using testing::Occurrences;
using testing::ProgramResult;
using testing::SquishMessageSpec;

constexpr int64_t kDay = 86400;

class SquishRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<testing::CatalogueEntry> entries = testing::TestKeyMessages();
    for (int32_t n : {6, 7, 8, 9, 10, 11, 12, 13, 14, 17, 19, 21, 22, 23, 36, 37, 38, 39, 46,
                      2040}) {
      entries.push_back({n, "<" + std::to_string(n) + ">"});
    }
    entries.push_back({1, " messages,"});
    entries.push_back({2, " links"});
    entries.push_back({5, " areas,"});
    ASSERT_TRUE(testing::WriteCatalogue(dir_.File("quillmar.lng"), entries));
    std::filesystem::create_directories(dir_.File("bases"));
  }

  // quillmar.ini for a fidoconfig in fido.cfg, unless another tosser is named.
  void WriteConfiguration(const std::vector<std::string>& extra, int32_t tosserType = 8,
                          const std::string& tosserPath = "") {
    std::vector<std::string> lines = {
        "TosserType T" + std::to_string(tosserType),
        "TosserPath " + (tosserPath.empty() ? dir_.File("fido.cfg") : tosserPath),
        "HeaderExtension JHR", "IndexExtension JDX", "ConsoleTitle F", "LinkMsgAreas ON"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    testing::WriteLines(dir_.File("quillmar.ini"), lines);
  }

  // With the system's own separators: a tosser file holding a Windows path
  // with "/" in it would read as an address line.
  std::string Base(const std::string& name) const {
    return WithNativeSeparators(dir_.File("bases/" + name));
  }
  std::string SquishLinks(const std::string& name) const {
    return testing::DescribeSquishLinks(testing::ReadSquishLinks(Base(name)));
  }
  std::string SquishData(const std::string& name) const {
    return testing::ReadJamFileBytes(Base(name) + ".sqd");
  }

  ProgramResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"/basedir", dir_.Path()});
    return testing::RunQuillmar(args, dir_.Path());
  }

  testing::ScratchDirectory dir_;
};

SquishMessageSpec Message(int n, int parent, int64_t date = SecondsNow()) {
  SquishMessageSpec m;
  m.msgId = "2:5020/1 " + std::to_string(1000 + n);
  if (parent != 0) m.replyId = "2:5020/1 " + std::to_string(1000 + parent);
  m.subject = parent != 0 ? "Re: Topic" : "Topic";
  m.dateWritten = date;
  return m;
}

// A root and `answers` replies to it.
std::vector<SquishMessageSpec> Answers(int answers) {
  std::vector<SquishMessageSpec> base = {Message(1, 0)};
  for (int i = 0; i < answers; ++i) base.push_back(Message(i + 2, 1));
  return base;
}

TEST_F(SquishRunTest, TosserConfigurationsWithJamMsgAndSquishAreasInOneRun) {
  struct Case {
    const char* name;
    int32_t tosserType;
  };
  const Case cases[] = {
      {"FastEcho", kTosserFastEcho},
      {"areas.bbs with a $ path", kTosserAreasBbs},
      {"fidoconfig with -b Squish", kTosserFidoConfig},
  };
  const std::vector<std::string> tags = {"J.ONE", "M.ONE", "S.ONE"};
  std::filesystem::create_directories(dir_.File("tosser"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t now = SecondsNow();
    testing::WriteJamBase(Base("jam"), testing::UnlinkedJamThread(static_cast<uint32_t>(now)));
    std::filesystem::remove_all(Base("msg"));
    testing::WriteUnlinkedMsgThread(Base("msg"));
    testing::WriteSquishBase(Base("sq"), testing::UnlinkedSquishThread(now));
    const std::string tosserPath = testing::WriteTosserSetup(
        c.tosserType, dir_.File("tosser/"),
        {{"J.ONE", Base("jam"), kKindEchomail, kBaseJam},
         {"M.ONE", Base("msg"), kKindEchomail, kBaseMsg},
         {"S.ONE", Base("sq"), kKindEchomail, kBaseSquish}},
        tags);
    ASSERT_FALSE(tosserPath.empty());
    WriteConfiguration({"ImportKeep B0"}, c.tosserType, tosserPath);

    ProgramResult result = Run({});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(SquishLinks("sq"), "1>0:2,3 2>1 3>1");
    EXPECT_EQ(Occurrences(result.output, "S.ONE - 3 messages, 3 links"), 1u) << result.output;
    EXPECT_EQ(testing::ReadJamReplyFields(Base("jam"))[1].replyTo, 1u);
    EXPECT_EQ(testing::ReadMsgBaseReplies(Base("msg")).at(2).replyTo, 1);
    EXPECT_NE(result.output.find("3 areas,"), std::string::npos) << result.output;

    // Again: every Squish link is in place, nothing is written.
    const std::string data = SquishData("sq");
    const std::string index = testing::ReadJamFileBytes(Base("sq") + ".sqi");
    result = Run({});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(SquishData("sq"), data);
    EXPECT_EQ(testing::ReadJamFileBytes(Base("sq") + ".sqi"), index);
  }
}

TEST_F(SquishRunTest, LinkSquishAreasOffLeavesThemAlone) {
  testing::WriteSquishBase(Base("sq"), testing::UnlinkedSquishThread(SecondsNow()));
  testing::WriteLines(dir_.File("fido.cfg"), {"EchoArea S.ONE " + Base("sq") + " -b Squish"});
  WriteConfiguration({"LinkSquishAreas OFF"});
  testing::WriteLines(dir_.File("import.jam"), {"S.ONE"});
  const ProgramResult result = Run({});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("S.ONE<9>"), std::string::npos) << result.output;
  EXPECT_EQ(SquishLinks("sq"), "1>0 2>0 3>0");
}

TEST_F(SquishRunTest, SwitchSQNamesABaseByEitherFileOrByPattern) {
  WriteConfiguration({});
  testing::WriteLines(dir_.File("fido.cfg"), {});
  struct Case {
    const char* name;
    std::string value;
    std::vector<std::string> linked;
  };
  const std::vector<Case> cases = {
      {"data file", Base("one.SQD"), {"one"}},
      {"index file", Base("one.sqi"), {"one"}},
      {"without extension", Base("one"), {"one"}},
      {"pattern", Base("*.sqd"), {"one", "two"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteSquishBase(Base("one"), testing::UnlinkedSquishThread(SecondsNow() - 400 * kDay));
    testing::WriteSquishBase(Base("two"), testing::UnlinkedSquishThread(SecondsNow() - 400 * kDay));
    const ProgramResult result = Run({"/SQ", c.value});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    for (const std::string& name : c.linked) {
      EXPECT_EQ(SquishLinks(name), "1>0:2,3 2>1 3>1") << name;
      EXPECT_EQ(Occurrences(result.output, Base(name) + " - 3 messages,"), 1u) << result.output;
    }
    if (c.linked.size() == 1) {
      EXPECT_EQ(SquishLinks("two"), "1>0 2>0 3>0");
    }
  }
}

// Each base is linked twice in two ways: named with "/SQ" (the whole base,
// stored links not read) and as an area of the tosser with LinkDepth 30
// (from the first entry, stored links read and judged). The second run must
// leave the data file as it was, byte for byte; the index is never written.
TEST_F(SquishRunTest, LinkerCasesAndASecondRunThatChangesNothing) {
  WriteConfiguration({"LinkDepth 30"});
  testing::WriteLines(dir_.File("fido.cfg"), {"EchoArea S.ONE " + Base("echo") + " -b Squish"});
  struct Case {
    const char* name;
    std::vector<SquishMessageSpec> messages;
    testing::SquishBaseOptions options;
    std::string links;
    std::string result;  // the result line's counts
    std::string report;  // a report the run gives, if any
  };
  std::vector<Case> cases = {
      {"three chained replies",
       {Message(1, 0), Message(2, 1), Message(3, 2), Message(4, 3)},
       {},
       "1>0:2 2>1:3 3>2:4 4>3",
       "4 messages, 4 links",
       ""},
      {"nine answers",
       Answers(9),
       {},
       "1>0:2,3,4,5,6,7,8,9,10 2>1 3>1 4>1 5>1 6>1 7>1 8>1 9>1 10>1",
       "10 messages, 10 links",
       ""},
      {"twelve answers: the first nine listed, all with replyto",
       Answers(12),
       {},
       "1>0:2,3,4,5,6,7,8,9,10 2>1 3>1 4>1 5>1 6>1 7>1 8>1 9>1 10>1 11>1 12>1 13>1",
       "13 messages, 13 links",
       ""},
      {"stored wrong links repaired", {Message(1, 0), Message(2, 1), Message(3, 0)}, {},
       "1>0:2 2>1 3>0", "3 messages, 2 links", ""},
      {"free frames", {Message(1, 0), Message(2, 1), Message(3, 1), Message(4, 2)}, {},
       "1>0:3 3>1 4>0", "3 messages, 2 links", ""},
      {"index out of order",
       {Message(1, 0), Message(2, 1), Message(3, 1), Message(4, 3)},
       {7, {3, 1, 0, 2}},
       "10>9 8>7 7>0:8,9 9>7:10",
       "4 messages, 4 links",
       ""},
      {"damaged frame skipped with a report", {Message(1, 0), Message(2, 1), Message(3, 1)}, {},
       "1>0:3 3>1", "2 messages, 2 links", "<2040>2<38> echo.sqd: "},
  };
  // Stored links that no identifier confirms: 1 lists 3 and a message that
  // does not exist, 3 answers 2.
  cases[3].messages[0].replies = {3, 99};
  cases[3].messages[2].replyTo = 2;
  // Message 2 was deleted: its frame is free and out of the index; 4 answers it.
  cases[4].messages[1].deleted = true;
  cases[6].messages[1].frameId = 0x12345678;

  struct Way {
    const char* name;
    std::vector<std::string> args;
    std::string areaName;  // as the result line names the area
  };
  const Way ways[] = {{"/SQ", {"/SQ", Base("echo")}, Base("echo")}, {"area", {}, "S.ONE"}};
  for (const Way& way : ways) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(way.name) + ": " + c.name);
      testing::WriteSquishBase(Base("echo"), c.messages, c.options);
      const std::string index = testing::ReadJamFileBytes(Base("echo") + ".sqi");
      testing::WriteLines(dir_.File("import.jam"), {"S.ONE"});
      ProgramResult result = Run(way.args);
      ASSERT_EQ(result.exitCode, 0) << result.output;
      EXPECT_EQ(SquishLinks("echo"), c.links);
      EXPECT_EQ(Occurrences(result.output, way.areaName + " - " + c.result), 1u) << result.output;
      if (!c.report.empty()) {
        EXPECT_EQ(Occurrences(result.output, c.report), 1u) << result.output;
      }
      EXPECT_EQ(testing::ReadJamFileBytes(Base("echo") + ".sqi"), index);

      const std::string data = SquishData("echo");
      testing::WriteLines(dir_.File("import.jam"), {"S.ONE"});
      result = Run(way.args);
      ASSERT_EQ(result.exitCode, 0) << result.output;
      EXPECT_EQ(SquishData("echo"), data) << "second run wrote";
    }
  }
}

// LinkDepth 3 on an area of the tosser: the run starts at the last entry
// before the day, remembers it in the area index, and the next run, on the
// base the tosser has grown, starts there again and links the new reply.
TEST_F(SquishRunTest, LinkDepthRunsStartAtTheRememberedEntry) {
  const int64_t now = SecondsNow();
  std::vector<SquishMessageSpec> base;
  for (int i = 1; i <= 6; ++i) base.push_back(Message(i, i == 1 ? 0 : 1, now - (21 - i) * kDay));
  base.push_back(Message(7, 6, now - kDay));
  base.push_back(Message(8, 7, now));
  testing::WriteSquishBase(Base("sq"), base);
  testing::WriteLines(dir_.File("fido.cfg"), {"EchoArea S.ONE " + Base("sq") + " -b Squish"});
  WriteConfiguration({"LinkDepth 3"});
  testing::WriteLines(dir_.File("import.jam"), {"S.ONE"});

  ProgramResult result = Run({});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(Occurrences(result.output, "S.ONE - 3 messages, 3 links"), 1u) << result.output;
  EXPECT_EQ(SquishLinks("sq"), "1>0 2>0 3>0 4>0 5>0 6>0:7 7>6:8 8>7");
  // The entry found (5) with its UMSGID (6).
  const std::string index = dir_.ReadFile("quillmar.idx");
  EXPECT_EQ(index.rfind("S.ONE ", 0), 0u) << index;
  EXPECT_NE(index.find(" 00000005 00000006 "), std::string::npos) << index;

  // The next toss adds 9, answering 8; the links the run made are stored.
  base[5].replies = {7};
  base[6].replyTo = 6;
  base[6].replies = {8};
  base[7].replyTo = 7;
  base.push_back(Message(9, 8, now));
  testing::WriteSquishBase(Base("sq"), base);
  testing::WriteLines(dir_.File("import.jam"), {"S.ONE"});
  result = Run({});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(Occurrences(result.output, "S.ONE - 4 messages,"), 1u) << result.output;
  EXPECT_EQ(SquishLinks("sq"), "1>0 2>0 3>0 4>0 5>0 6>0:7 7>6:8 8>7:9 9>8");
  EXPECT_EQ(dir_.ReadFile("quillmar.idx"), index);
}

// Another process holds the write lock of both bases; it lets go of the
// first after two seconds (the run waits and links it) and keeps the second
// (after ten seconds the run gives message 19, writes nothing there and
// goes on; the area was not linked, so the run ends with exit code 4 and
// its tag stays in the import list).
TEST_F(SquishRunTest, LockHeldByAnotherProcess) {
  testing::WriteSquishBase(Base("freed"), testing::UnlinkedSquishThread(SecondsNow()));
  testing::WriteSquishBase(Base("held"), testing::UnlinkedSquishThread(SecondsNow()));
  testing::WriteLines(dir_.File("fido.cfg"), {"EchoArea S.FREED " + Base("freed") + " -b Squish",
                                              "EchoArea S.HELD " + Base("held") + " -b Squish"});
  WriteConfiguration({});
  testing::WriteLines(dir_.File("import.jam"), {"S.FREED", "S.HELD"});
  const std::string held = SquishData("held");

  ProgramResult result;
  {
    // The lock on S.FREED goes after two seconds, the one on S.HELD stays.
    testing::ForeignLock freed(Base("freed") + ".sqd", std::chrono::seconds(2));
    testing::ForeignLock kept(Base("held") + ".sqd");
    ASSERT_TRUE(freed.Held());
    ASSERT_TRUE(kept.Held());
    result = Run({});
  }

  EXPECT_EQ(result.exitCode, 4) << result.output;
  EXPECT_EQ(SquishLinks("freed"), "1>0:2,3 2>1 3>1");
  EXPECT_EQ(Occurrences(result.output, "S.FREED - 3 messages, 3 links"), 1u) << result.output;
  EXPECT_EQ(Occurrences(result.output, "S.HELD<19>"), 1u) << result.output;
  EXPECT_EQ(SquishData("held"), held);
  EXPECT_NE(result.output.find("1 areas,"), std::string::npos) << result.output;
  EXPECT_EQ(dir_.ReadFile("import.jam"), "S.HELD\r\n");
}

}  // namespace
}  // namespace qm
