// squish_run_test.cpp -- Squish bases through the built program: a
// fidoconfig with JAM, *.MSG and Squish areas linked in one run (and again,
// changing nothing), LinkSquishAreas off, and "/SQ" by file name and pattern.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/system_services.h"
#include "testing/catalogue_writer.h"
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

class SquishRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<testing::CatalogueEntry> entries = testing::TestKeyMessages();
    for (int32_t n : {6, 7, 8, 9, 10, 11, 12, 13, 14, 17, 21, 22, 23, 36, 37, 46}) {
      entries.push_back({n, "<" + std::to_string(n) + ">"});
    }
    entries.push_back({1, " messages,"});
    entries.push_back({2, " links"});
    entries.push_back({5, " areas,"});
    ASSERT_TRUE(testing::WriteCatalogue(dir_.File("quillmar.lng"), entries));
    std::filesystem::create_directories(dir_.File("bases"));
  }

  void WriteConfiguration(const std::vector<std::string>& extra) {
    std::vector<std::string> lines = {"TosserType T8", "TosserPath " + dir_.File("fido.cfg"),
                                      "HeaderExtension JHR", "IndexExtension JDX",
                                      "ConsoleTitle F", "LinkMsgAreas ON"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    testing::WriteLines(dir_.File("quillmar.ini"), lines);
  }

  std::string Base(const std::string& name) const { return dir_.File("bases/" + name); }
  std::string SquishLinks(const std::string& name) const {
    return testing::DescribeSquishLinks(testing::ReadSquishLinks(Base(name)));
  }

  ProgramResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"/basedir", dir_.Path()});
    return testing::RunQuillmar(args, dir_.Path());
  }

  testing::ScratchDirectory dir_;
};

TEST_F(SquishRunTest, FidoconfigWithJamMsgAndSquishAreasInOneRun) {
  const int64_t now = SecondsNow();
  testing::WriteJamBase(Base("jam"), testing::UnlinkedJamThread(static_cast<uint32_t>(now)));
  testing::WriteUnlinkedMsgThread(Base("msg"));
  testing::WriteSquishBase(Base("sq"), testing::UnlinkedSquishThread(now));
  testing::WriteLines(dir_.File("fido.cfg"),
                      {"EchoArea J.ONE " + Base("jam") + " -b Jam",
                       "EchoArea M.ONE " + Base("msg") + " -b Msg",
                       "EchoArea S.ONE " + Base("sq") + " -b Squish"});
  WriteConfiguration({"ImportKeep B0"});
  const std::vector<std::string> tags = {"J.ONE", "M.ONE", "S.ONE"};
  testing::WriteLines(dir_.File("import.jam"), tags);

  ProgramResult result = Run({});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(SquishLinks("sq"), "1>0:2,3 2>1 3>1");
  EXPECT_EQ(Occurrences(result.output, "S.ONE - 3 messages,"), 1u) << result.output;
  EXPECT_EQ(testing::ReadJamReplyFields(Base("jam"))[1].replyTo, 1u);
  EXPECT_NE(result.output.find("3 areas,"), std::string::npos) << result.output;

  // Again: every Squish link is in place, nothing is written.
  const std::string before = testing::ReadJamFileBytes(Base("sq") + ".sqd");
  testing::WriteLines(dir_.File("import.jam"), tags);
  result = Run({"/E", "S.ONE"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(testing::ReadJamFileBytes(Base("sq") + ".sqd"), before);
}

TEST_F(SquishRunTest, LinkSquishAreasOffLeavesThemAlone) {
  testing::WriteSquishBase(Base("sq"), testing::UnlinkedSquishThread(SecondsNow()));
  testing::WriteLines(dir_.File("fido.cfg"), {"EchoArea S.ONE " + Base("sq") + " -b Squish"});
  WriteConfiguration({"LinkSquishAreas F"});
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
    testing::WriteSquishBase(Base("one"), testing::UnlinkedSquishThread(SecondsNow() - 400 * 86400));
    testing::WriteSquishBase(Base("two"), testing::UnlinkedSquishThread(SecondsNow() - 400 * 86400));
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

}  // namespace
}  // namespace qm
