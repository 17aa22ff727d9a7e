// changed_areas_run_test.cpp -- "/CHANGED" through the built program, with
// bases written here in every format: the first run links every area and
// records the bases; a run with nothing new links nothing and writes
// nothing; new mail in one base links that area alone; the program's own
// writes never count as a change; a damaged record is reported and taken
// as "everything changed"; LinkChangedAreas makes it the way of a run that
// finds no import list.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/paths.h"
#include "support/system_services.h"
#include "testing/config_fixture.h"
#include "testing/file_checks.h"
#include "testing/jam_base_writer.h"
#include "testing/msg_base_writer.h"
#include "testing/program_runner.h"
#include "testing/squish_base_writer.h"

namespace qm {
namespace {

using testing::Occurrences;
using testing::ProgramResult;
using testing::ScratchDirectory;

class ChangedAreasRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(std::string(QM_BINARY_DIR) + "/quillmar.lng",
                               dir_.File("quillmar.lng"));
    std::filesystem::create_directories(dir_.File("bases"));
    const int64_t now = SecondsNow();
    testing::WriteJamBase(Base("jam"), testing::UnlinkedJamThread(static_cast<uint32_t>(now)));
    testing::WriteJamBase(Base("quiet"), testing::UnlinkedJamThread(static_cast<uint32_t>(now)));
    testing::WriteSquishBase(Base("sq"), testing::UnlinkedSquishThread(now));
    testing::WriteUnlinkedMsgThread(Base("msg"));
    testing::WriteLines(dir_.File("fido.cfg"),
                        {"EchoArea J.ECHO " + Base("jam") + " -b Jam",
                         "EchoArea Q.ECHO " + Base("quiet") + " -b Jam",
                         "EchoArea S.ECHO " + Base("sq") + " -b Squish",
                         "NetmailArea NETMAIL " + Base("msg") + " -b Msg",
                         "EchoArea P.ECHO passthrough"});
    WriteIni({});
  }

  void WriteIni(const std::vector<std::string>& extra) {
    std::vector<std::string> lines = {"TosserType FIDOCONFIG", "TosserPath " + dir_.File("fido.cfg"),
                                      "ConsoleTitle no", "LinkMsgAreas yes",
                                      "LogClasses INFO,ERROR,SUMMARY", "LinkDepth 3650"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    testing::WriteLines(dir_.File("quillmar.ini"), lines);
  }

  std::string Base(const std::string& name) const {
    return WithNativeSeparators(dir_.File("bases/" + name));
  }
  // Every byte of the bases.
  std::string Bases() const {
    std::string all;
    for (const char* file : {"jam.jhr", "jam.jdx", "quiet.jhr", "sq.sqd", "sq.sqi", "msg/1.msg",
                             "msg/2.msg"}) {
      all += testing::ReadWholeFile(dir_.File(std::string("bases/") + file));
    }
    return all;
  }

  ProgramResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"/basedir", dir_.Path()});
    return testing::RunQuillmar(args, dir_.Path());
  }

  ScratchDirectory dir_;
};

TEST_F(ChangedAreasRunTest, OnlyTheBasesThatChangedAreLinked) {
  // First run: nothing recorded, every linkable area counts as changed.
  ProgramResult result = Run({"/CHANGED"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  for (const char* tag : {"J.ECHO - 3 messages,", "Q.ECHO - 3 messages,", "S.ECHO - 3 messages,",
                          "NETMAIL - 2 messages,"}) {
    EXPECT_EQ(Occurrences(result.output, tag), 1u) << result.output;
  }
  EXPECT_EQ(Occurrences(result.output, "P.ECHO"), 0u) << result.output;
  EXPECT_EQ(Occurrences(result.output, "4 areas linked,"), 1u) << result.output;
  EXPECT_TRUE(dir_.Exists("quillmar.chg"));
  EXPECT_EQ(testing::DescribeSquishLinks(testing::ReadSquishLinks(Base("sq"))), "1>0:2,3 2>1 3>1");

  // Nothing new: nothing linked, nothing written, the record unchanged.
  const std::string bases = Bases();
  const std::string record = dir_.ReadFile("quillmar.chg");
  result = Run({"/CHANGED"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(Occurrences(result.output, "0 areas linked,"), 1u) << result.output;
  EXPECT_EQ(Bases(), bases);
  EXPECT_EQ(dir_.ReadFile("quillmar.chg"), record);

  // New mail in the JAM area and in the *.MSG folder: those two only.
  std::vector<testing::JamMessageSpec> thread = testing::UnlinkedJamThread(static_cast<uint32_t>(SecondsNow()));
  testing::JamMessageSpec late = thread.back();
  late.msgId = "2:5020/1 0000beef";
  thread.push_back(late);
  testing::WriteJamBase(Base("jam"), thread);
  testing::MsgSpec reply;
  reply.number = 3;
  reply.subject = "Re: Question";
  reply.msgId = "2:5020/3 00000003";
  reply.reply = "2:5020/1 00000001";
  testing::WriteMsgFile(Base("msg") + "/3.msg", reply);
  const std::string quiet = testing::ReadWholeFile(Base("quiet") + ".jhr");
  result = Run({"/CHANGED"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(Occurrences(result.output, "J.ECHO - 4 messages,"), 1u) << result.output;
  EXPECT_EQ(Occurrences(result.output, "NETMAIL - 3 messages,"), 1u) << result.output;
  EXPECT_EQ(Occurrences(result.output, "2 areas linked,"), 1u) << result.output;
  EXPECT_EQ(testing::ReadWholeFile(Base("quiet") + ".jhr"), quiet);
  EXPECT_NE(testing::ReadMsgReplyFields(Base("msg") + "/3.msg")->replyTo, 0);

  // The run's own writes are in the record: the next run has nothing to do.
  result = Run({"/CHANGED"});
  EXPECT_EQ(Occurrences(result.output, "0 areas linked,"), 1u) << result.output;
}

// An import-list run keeps an existing record up to date, so the areas it
// linked do not count as changed afterwards; without a record it writes
// none.
TEST_F(ChangedAreasRunTest, ImportListRunsKeepAnExistingRecord) {
  testing::WriteLines(dir_.File("import.jam"), {"J.ECHO"});
  ProgramResult result = Run({});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_FALSE(dir_.Exists("quillmar.chg"));

  ASSERT_EQ(Run({"/CHANGED"}).exitCode, 0);
  std::vector<testing::JamMessageSpec> thread = testing::UnlinkedJamThread(static_cast<uint32_t>(SecondsNow()));
  thread.push_back(thread.back());
  testing::WriteJamBase(Base("jam"), thread);
  testing::WriteLines(dir_.File("import.jam"), {"J.ECHO"});
  result = Run({});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(Occurrences(result.output, "J.ECHO - 4 messages,"), 1u) << result.output;
  result = Run({"/CHANGED"});
  EXPECT_EQ(Occurrences(result.output, "0 areas linked,"), 1u) << result.output;
}

TEST_F(ChangedAreasRunTest, DamagedRecordCountsAsEverythingChanged) {
  ASSERT_EQ(Run({"/CHANGED"}).exitCode, 0);
  ASSERT_TRUE(dir_.WriteFile("quillmar.chg", "Quillmar base snapshots 1\r\nJ.ECHO 3 12"));
  const ProgramResult result = Run({"/CHANGED"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(Occurrences(result.output, "The record of the bases after the last run " +
                                           dir_.File("quillmar.chg") +
                                           " is damaged; every area is taken as changed.\n"),
            1u)
      << result.output;
  EXPECT_EQ(Occurrences(result.output, "4 areas linked,"), 1u) << result.output;
  EXPECT_EQ(Occurrences(dir_.ReadFile("quillmar.log"), "is damaged"), 1u);
  // Written anew and whole.
  EXPECT_EQ(Occurrences(Run({"/CHANGED"}).output, "0 areas linked,"), 1u);
  EXPECT_FALSE(dir_.Exists("quillmar.chg.tmp"));
}

// LinkChangedAreas: a run without an import list links the changed areas;
// one with an import list reads it as always.
TEST_F(ChangedAreasRunTest, LinkChangedAreasWhenNoImportListExists) {
  WriteIni({"LinkChangedAreas yes"});
  testing::WriteLines(dir_.File("import.jam"), {"S.ECHO"});
  ProgramResult result = Run({});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(Occurrences(result.output, "1 areas linked,"), 1u) << result.output;
  EXPECT_FALSE(dir_.Exists("import.jam"));
  result = Run({});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  // No record yet (an import-list run starts none): every area counts.
  EXPECT_EQ(Occurrences(result.output, "4 areas linked,"), 1u) << result.output;
  EXPECT_TRUE(dir_.Exists("quillmar.chg"));
  WriteIni({});
  result = Run({});
  EXPECT_EQ(result.exitCode, 1) << result.output;  // nothing to link
}

}  // namespace
}  // namespace qm
