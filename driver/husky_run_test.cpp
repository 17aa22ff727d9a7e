// husky_run_test.cpp -- a husky system end to end: the tosser has put new
// mail into JAM areas of a fidoconfig with includes, variables and
// EchoAreaDefaults and named them in its import log; the built quillmar,
// told only "TosserType FIDOCONFIG", finds the configuration through
// $FIDOCONFIG and links those areas.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/system_services.h"
#include "testing/jam_base_writer.h"
#include "testing/program_runner.h"
#include "testing/squish_base_writer.h"
#include "testing/tosser_writers.h"

namespace qm {
namespace {

using testing::ScratchDirectory;
using testing::TextLines;

bool Linked(const std::string& basePath) {
  const std::vector<testing::JamReplyFields> fields = testing::ReadJamReplyFields(basePath);
  return fields.size() == 3 && fields[1].replyTo == fields[0].number &&
         fields[2].replyTo == fields[0].number;
}

class HuskyRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.File("msgbase"));
    std::filesystem::create_directories(dir_.File("base"));
    const uint32_t now = static_cast<uint32_t>(SecondsNow());
    for (const char* area : {"fido.chat", "ru.linux", "local", "bad", "quiet"}) {
      testing::WriteJamBase(dir_.File("msgbase/") + area, testing::UnlinkedJamThread(now));
    }
    dir_.WriteFile("config", TextLines({
        "# husky configuration",
        "set spool=" + dir_.Path(),
        "ImportLog [spool]log/import.log",
        "NetmailArea NetMail [spool]msgbase/netmail -b Msg",
        "BadArea     BadMail [spool]msgbase/bad -b Jam",
        "LocalArea   Local   [spool]msgbase/local -b Jam",
        "if [module]==hpt",
        "  EchoArea fido.chat /elsewhere/fido.chat -b Squish",
        "endif",
        "include [spool]areas",
    }, "\n"));
    dir_.WriteFile("areas", TextLines({
        "EchoAreaDefaults -b Jam -a 2:5020/9999",
        "EchoArea fido.chat [spool]msgbase/fido.chat 2:5020/1",
        "EchoArea ru.linux  [spool]msgbase/ru.linux 2:5020/1",
        "EchoArea quiet     [spool]msgbase/quiet 2:5020/1",
        "EchoArea fido.pass [spool]msgbase/pass -pass 2:5020/1",
    }, "\n"));
    // What hpt writes after a toss: one tag per line.
    dir_.WriteFile("log/import.log", "fido.chat\nru.linux\nBadMail\nfido.pass\n");
    std::filesystem::copy_file(std::string(QM_BINARY_DIR) + "/quillmar.lng",
                               dir_.File("base/quillmar.lng"));
  }

  testing::ProgramResult Run(const std::string& ini) {
    dir_.WriteFile("base/quillmar.ini", ini);
    return testing::RunQuillmar({"/basedir", dir_.File("base")}, dir_.Path(),
                                {"FIDOCONFIG=" + dir_.File("config")});
  }

  ScratchDirectory dir_;
};

TEST_F(HuskyRunTest, AreasOfTheImportLogAreLinked) {
  const testing::ProgramResult result =
      Run("TosserType FIDOCONFIG\nLinkAreaKinds ECHOMAIL,LOCAL\nConsoleTitle no\n");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(Linked(dir_.File("msgbase/fido.chat"))) << result.output;
  EXPECT_TRUE(Linked(dir_.File("msgbase/ru.linux")));
  EXPECT_TRUE(Linked(dir_.File("msgbase/bad")));  // a local area
  EXPECT_FALSE(Linked(dir_.File("msgbase/quiet")));  // no new mail
  EXPECT_FALSE(Linked(dir_.File("msgbase/local")));
  EXPECT_NE(result.output.find("3 areas linked"), std::string::npos) << result.output;
  EXPECT_FALSE(dir_.Exists("log/import.log"));  // ImportKeep 0: the list is done
}

// An empty TosserPath, like none, means husky's configuration.
TEST_F(HuskyRunTest, EmptyTosserPathMeansFidoConfig) {
  const testing::ProgramResult result =
      Run("TosserType FIDOCONFIG\nTosserPath=\nImportKeep UNTOUCHED\nConsoleTitle no\n");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(Linked(dir_.File("msgbase/fido.chat"))) << result.output;
  EXPECT_FALSE(Linked(dir_.File("msgbase/bad")));  // local areas are not linked by default
  EXPECT_TRUE(dir_.Exists("log/import.log"));
}

// An area line without "-b" is a Squish base to hpt, whatever format the
// line before named: the run links it, and its tag leaves the import log.
TEST_F(HuskyRunTest, AreaWithoutFormatIsSquish) {
  testing::WriteSquishBase(dir_.File("msgbase/plain"),
                           testing::UnlinkedSquishThread(SecondsNow()));
  dir_.WriteFile("config", TextLines({
      "set spool=" + dir_.Path(),
      "ImportLog [spool]log/import.log",
      "LocalArea   Local   [spool]msgbase/local -b Jam",
      "EchoArea plain [spool]msgbase/plain 2:5020/1",
  }, "\n"));
  dir_.WriteFile("log/import.log", "plain\n");
  const testing::ProgramResult result = Run("TosserType FIDOCONFIG\nConsoleTitle no\n");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(testing::DescribeSquishLinks(testing::ReadSquishLinks(dir_.File("msgbase/plain"))),
            "1>0:2,3 2>1 3>1")
      << result.output;
  EXPECT_FALSE(dir_.Exists("log/import.log"));
}

// Without ImportLog the program says where hpt tells it about new mail, and
// leaves hpt scan's EchoTossLog as it was.
TEST_F(HuskyRunTest, EchoTossLogIsLeftAlone) {
  dir_.WriteFile("config", TextLines({
      "set spool=" + dir_.Path(),
      "EchoTossLog [spool]log/echotoss.log",
      "EchoArea fido.chat [spool]msgbase/fido.chat -b Jam",
  }, "\n"));
  dir_.WriteFile("log/echotoss.log", "fido.chat\n");
  const testing::ProgramResult result =
      Run("TosserType FIDOCONFIG\nConsoleTitle no\nLogClasses ERROR,SUMMARY\n");
  EXPECT_EQ(result.exitCode, 1) << result.output;  // nothing to link
  EXPECT_FALSE(Linked(dir_.File("msgbase/fido.chat")));
  EXPECT_EQ(dir_.ReadFile("log/echotoss.log"), "fido.chat\n");
  EXPECT_NE(result.output.find("ImportLog file is what tells Quillmar"), std::string::npos)
      << result.output;
  EXPECT_NE(dir_.ReadFile("base/quillmar.log").find("ImportLog file is what tells Quillmar"),
            std::string::npos);
}

}  // namespace
}  // namespace qm
