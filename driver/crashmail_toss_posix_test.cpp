// crashmail_toss_posix_test.cpp -- JAM bases written by another program: Debian's
// crashmail tosses packets of threaded echomail into JAM areas, and the built
// quillmar links them, once named with "/BN", once through crashmail's own
// configuration with "/E" and a pattern, and once through the import list
// that the shipped quillmar-import-tag script writes from crashmail's filter,
// and with no import list at all: "/CHANGED" after each toss.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "areas/area_record.h"
#include "areas/tosser_areas.h"
#include "testing/catalogue_writer.h"
#include "testing/config_fixture.h"
#include "testing/jam_base_writer.h"
#include "testing/packet_writer.h"
#include "testing/program_runner.h"
#include "testing/tosser_writers.h"

namespace qm {
namespace {

using testing::JamReplyFields;
using testing::PacketMessage;

constexpr char kCrashMail[] = "/usr/bin/crashmail";
const testing::FidoAddress kUplink{2, 5020, 1, 0};
const testing::FidoAddress kOurs{2, 5020, 9999, 0};

PacketMessage Echo(const std::string& area, const std::string& msgId, const std::string& reply,
                   const std::string& subject) {
  PacketMessage m;
  m.area = area;
  m.msgId = msgId;
  m.reply = reply;
  m.subject = subject;
  m.origin = kUplink;
  return m;
}

class CrashMailTossTest : public ::testing::Test {
 protected:
  // Extra lines for crashmail.prefs (its filters).
  virtual std::vector<std::string> PrefsFilters() const { return {}; }

  void SetUp() override {
    if (::access(kCrashMail, X_OK) != 0) GTEST_SKIP() << kCrashMail << " is missing (install crashmail)";
    ASSERT_TRUE(dir_.WriteFile("jam/.keep", ""));
    prefs_ = testing::WriteTosserConfiguration(
        kTosserCrashMail, dir_.Path(),
        {{"FIDO.TEST", dir_.File("jam/fidotest"), kKindEchomail, kBaseJam, 0, 'A'},
         {"FIDO.OTHER", dir_.File("jam/fidoother"), kKindEchomail, kBaseJam, 0, 'A'},
         {"LOCAL.TALK", dir_.File("jam/local"), kKindEchomail, kBaseJam, 0, 'A'}});
    ASSERT_FALSE(prefs_.empty());
    for (const std::string& line : PrefsFilters()) {
      ASSERT_TRUE(dir_.WriteFile("crashmail.prefs", dir_.ReadFile("crashmail.prefs") + line + "\n"));
    }
    // Threads: 1 <- 2, 1 <- 3, 2 <- 4 in FIDO.TEST; 1 <- 2 in the others.
    const std::vector<PacketMessage> mail = {
        Echo("FIDO.TEST", "2:5020/1 00000a01", "", "Linking"),
        Echo("FIDO.OTHER", "2:5020/1 00000b01", "", "Other"),
        Echo("FIDO.TEST", "2:5020/1 00000a02", "2:5020/1 00000a01", "Re: Linking"),
        Echo("LOCAL.TALK", "2:5020/1 00000c01", "", "Talk"),
        Echo("FIDO.TEST", "2:5020/1 00000a03", "2:5020/1 00000a01", "Re: Linking"),
        Echo("FIDO.OTHER", "2:5020/1 00000b02", "2:5020/1 00000b01", "Re: Other"),
        Echo("LOCAL.TALK", "2:5020/1 00000c02", "2:5020/1 00000c01", "Re: Talk"),
        Echo("FIDO.TEST", "2:5020/1 00000a04", "2:5020/1 00000a02", "Re: Linking"),
    };
    ASSERT_TRUE(testing::WritePacket(dir_.File("00000001.pkt"), kUplink, kOurs, mail));
    const testing::ProgramResult toss =
        testing::RunProgram(kCrashMail, {"SETTINGS", prefs_, "TOSS"}, dir_.Path());
    ASSERT_EQ(toss.exitCode, 0) << toss.output << toss.errors;
    ASSERT_EQ(testing::ReadJamReplyFields(dir_.File("jam/fidotest")).size(), 4u)
        << toss.output << dir_.ReadFile("crashmail.log");

    // quillmar's own files: a catalogue naming the keys as the settings are
    // named, and a configuration for crashmail's bases.
    ASSERT_TRUE(testing::WriteCatalogue(dir_.File("quillmar.lng"), testing::TestKeyMessages()));
    testing::WriteLines(dir_.File("quillmar.ini"),
                        {"TosserType T7", "TosserPath " + prefs_, "HeaderExtension jhr",
                         "IndexExtension jdx", "LogFile " + dir_.File("quillmar.log"),
                         "LogClasses INFO,STAT,ERR,SES,SUM,LOOP", "LinkDepth 3650",
                         "ConsoleTitle no"});
  }

  testing::ProgramResult Quillmar(std::vector<std::string> args) {
    args.insert(args.begin(), {"/basedir", dir_.Path()});
    return testing::RunQuillmar(args, dir_.Path());
  }

  testing::ScratchDirectory dir_;
  std::string prefs_;
};

const std::vector<JamReplyFields> kLinkedTest = {{1, 0, 2, 0}, {2, 1, 4, 3}, {3, 1, 0, 0}, {4, 2, 0, 0}};
const std::vector<JamReplyFields> kLinkedPair = {{1, 0, 2, 0}, {2, 1, 0, 0}};
const std::vector<JamReplyFields> kUnlinkedPair = {{1, 0, 0, 0}, {2, 0, 0, 0}};

TEST_F(CrashMailTossTest, BasesNamedOnTheCommandLineAreLinked) {
  const testing::ProgramResult run = Quillmar({"/BN", dir_.File("jam/fidotest.jhr")});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(testing::ReadJamReplyFields(dir_.File("jam/fidotest")), kLinkedTest) << run.output;
  EXPECT_EQ(testing::ReadJamReplyFields(dir_.File("jam/fidoother")), kUnlinkedPair);
}

TEST_F(CrashMailTossTest, AreasOfCrashMailsConfigurationAreLinkedByPattern) {
  const testing::ProgramResult run = Quillmar({"/E", "FIDO.*"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(testing::ReadJamReplyFields(dir_.File("jam/fidotest")), kLinkedTest) << run.output;
  EXPECT_EQ(testing::ReadJamReplyFields(dir_.File("jam/fidoother")), kLinkedPair);
  EXPECT_EQ(testing::ReadJamReplyFields(dir_.File("jam/local")), kUnlinkedPair);
}

// The README's recipe: "crashmail SETTINGS prefs TOSS && quillmar /CHANGED".
// No filter and no import list: the first run links the areas crashmail
// wrote into, and after another toss only the area that got mail is linked;
// the others are not touched.
TEST_F(CrashMailTossTest, ChangedAreasNeedNoImportList) {
  testing::ProgramResult run = Quillmar({"/CHANGED"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(testing::ReadJamReplyFields(dir_.File("jam/fidotest")), kLinkedTest) << run.output;
  EXPECT_EQ(testing::ReadJamReplyFields(dir_.File("jam/fidoother")), kLinkedPair);
  EXPECT_EQ(testing::ReadJamReplyFields(dir_.File("jam/local")), kLinkedPair);
  const std::string fidoTest = testing::ReadJamFileBytes(dir_.File("jam/fidotest.jhr"));
  const std::string local = testing::ReadJamFileBytes(dir_.File("jam/local.jhr"));

  ASSERT_TRUE(testing::WritePacket(
      dir_.File("00000002.pkt"), kUplink, kOurs,
      {Echo("FIDO.OTHER", "2:5020/1 00000b03", "2:5020/1 00000b02", "Re: Other")}));
  const testing::ProgramResult toss =
      testing::RunProgram(kCrashMail, {"SETTINGS", prefs_, "TOSS"}, dir_.Path());
  ASSERT_EQ(toss.exitCode, 0) << toss.output << toss.errors;
  run = Quillmar({"/CHANGED"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(testing::ReadJamReplyFields(dir_.File("jam/fidoother")),
            (std::vector<JamReplyFields>{{1, 0, 2, 0}, {2, 1, 3, 0}, {3, 2, 0, 0}}))
      << run.output;
  EXPECT_EQ(testing::ReadJamFileBytes(dir_.File("jam/fidotest.jhr")), fidoTest);
  EXPECT_EQ(testing::ReadJamFileBytes(dir_.File("jam/local.jhr")), local);
  EXPECT_FALSE(dir_.Exists("import.jam"));
}

// The recipe of the README: crashmail's filter runs the shipped script for
// every tossed echomail message, which adds the area's tag to import.jam once
// and exits 10, so crashmail still imports the message.
class CrashMailImportListTest : public CrashMailTossTest {
 protected:
  std::vector<std::string> PrefsFilters() const override {
    return {"FILTER TYPE=ECHOMAIL and SOURCE=TOSSED",
            "EXECUTE \"" + std::string(QM_SOURCE_DIR) + "/share/quillmar-import-tag '%a' " +
                dir_.File("import.jam") + "\""};
  }
};

TEST_F(CrashMailImportListTest, FilterScriptNamesTheAreasAndQuillmarLinksThem) {
  EXPECT_EQ(dir_.ReadFile("import.jam"), "FIDO.TEST\nFIDO.OTHER\nLOCAL.TALK\n");
  const testing::ProgramResult run = Quillmar({});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(testing::ReadJamReplyFields(dir_.File("jam/fidotest")), kLinkedTest) << run.output;
  EXPECT_EQ(testing::ReadJamReplyFields(dir_.File("jam/fidoother")), kLinkedPair);
  EXPECT_EQ(testing::ReadJamReplyFields(dir_.File("jam/local")), kLinkedPair);
  EXPECT_FALSE(dir_.Exists("import.jam"));  // ImportKeep 0: done with it
}

}  // namespace
}  // namespace qm
