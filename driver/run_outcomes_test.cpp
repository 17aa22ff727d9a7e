// run_outcomes_test.cpp -- what a run tells the setup that started it,
// through the built program: areas that could not be linked (exit code 4,
// their tags kept in the import list), unknown arguments refused before
// anything is linked, configuration files that cannot be read, and the
// reason of an early end in the log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/run_flow.h"
#include "support/system_services.h"
#include "support/file_system.h"
#include "testing/catalogue_writer.h"
#include "testing/config_fixture.h"
#include "testing/file_checks.h"
#include "testing/jam_base_writer.h"
#include "testing/msg_base_writer.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

using testing::Occurrences;
using testing::ProgramResult;
using testing::ReadWholeFile;
using testing::ScratchDirectory;

// Runs the built program in a scratch directory and judges it by what a caller can see: exit code,
// output, log, import list and the bases on disk. The fixture supplies a message catalogue; a test
// then writes the configuration, the tosser file, the bases and the import list before Run starts
// the program with "/basedir" pointing there. JamThreadLinked reads a base back and holds only
// when it has three messages and the second and third both reply to the first.
bool JamThreadLinked(const std::string& basePath) {
  const std::vector<testing::JamReplyFields> fields = testing::ReadJamReplyFields(basePath);
  return fields.size() == 3 && fields[1].replyTo == fields[0].number &&
         fields[2].replyTo == fields[0].number;
}

class RunOutcomesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<testing::CatalogueEntry> entries = testing::TestKeyMessages();
    // Each text is its own number in angle brackets, so a test can look for message 36 as "<36>"
    // whatever the real wording is.
    for (int32_t n : {17, 19, 21, 36, 37, 50, 51}) {
      entries.push_back({n, "<" + std::to_string(n) + ">"});
    }
    // Messages 5, 1 and 2 are the words of the summary line, which comes out as "1 areas, 3
    // messages, ..." followed by the links.
    entries.push_back({1, " messages,"});
    entries.push_back({2, " links"});
    entries.push_back({5, " areas,"});
    entries.push_back({2000, "<not linked>"});
    entries.push_back({2001, "<no directory>"});
    entries.push_back({2002, "<unknown argument>"});
    entries.push_back({2003, "<cannot read configuration>"});
    ASSERT_TRUE(testing::WriteCatalogue(dir_.File("quillmar.lng"), entries));
    std::filesystem::create_directories(dir_.File("jam"));
  }

  // quillmar.ini: a fidoconfig-style tosser file and the given lines.
  void WriteConfiguration(const std::vector<std::string>& extra) {
    std::vector<std::string> lines = {
        "TosserType T8",
        "TosserPath " + dir_.File("fido.cfg"),
        "HeaderExtension JHR",
        "IndexExtension JDX",
        "ConsoleTitle F",
        "LogFile " + dir_.File("quillmar.log"),
        "LinkMsgAreas yes",
        "LogClasses INFO,STAT,ERR,SES,SUM,LOOP",
    };
    lines.insert(lines.end(), extra.begin(), extra.end());
    testing::WriteLines(dir_.File("quillmar.ini"), lines);
  }

  std::string Jam(const std::string& name) const { return dir_.File("jam/" + name); }
  void WriteTosser(const std::vector<std::string>& lines) {
    testing::WriteLines(dir_.File("fido.cfg"), lines);
  }
  void WriteJamThread(const std::string& name) {
    testing::WriteJamBase(Jam(name),
                          testing::UnlinkedJamThread(static_cast<uint32_t>(SecondsNow())));
  }

  ProgramResult Run(std::vector<std::string> args) {
    // The pair goes in front of the test's own arguments, so Run({}) still starts the program with
    // a base directory.
    args.insert(args.begin(), {"/basedir", dir_.Path()});
    return testing::RunQuillmar(args, dir_.Path());
  }

  ScratchDirectory dir_;
};

TEST_F(RunOutcomesTest, AreaThatCouldNotBeLinkedEndsWithFourAndStaysInTheImportList) {
  struct Case {
    const char* name;
    std::string keep;  // ImportKeep line, empty for the default 0
    std::string importList;
  };
  // By default a linked area loses its tag and only the two failures remain; "ImportKeep B0" keeps
  // the linked echomail tag too. The list is written in lower case below and comes back in upper
  // case, which shows that it was rewritten.
  const Case cases[] = {
      {"ImportKeep 0", "", "MISSING.AREA\r\nMISSING.MSG\r\n"},
      {"keep echomail", "ImportKeep B0", "GOOD.AREA\r\nMISSING.AREA\r\nMISSING.MSG\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConfiguration({c.keep});
    WriteTosser({"EchoArea GOOD.AREA " + Jam("good") + " -b Jam",
                 "EchoArea MISSING.AREA " + Jam("missing") + " -b Jam",
                 "NetmailArea MISSING.MSG " + dir_.File("nowhere") + " -b Msg"});
    WriteJamThread("good");
    const std::string importList = testing::WriteLines(
        dir_.File("import.jam"), {"good.area", "missing.area", "missing.msg"});
    // The log is appended to from run to run, so without this the second case would find "<not
    // linked>" twice.
    std::filesystem::remove(dir_.File("quillmar.log"));

    const ProgramResult result = Run({});
    // The value of kExitNotLinked: one good area does not hide the two that failed.
    EXPECT_EQ(result.exitCode, 4) << result.output;
    EXPECT_TRUE(JamThreadLinked(Jam("good")));
    EXPECT_EQ(ReadWholeFile(importList), c.importList);
    // The failure names the files as they were looked for.
    EXPECT_EQ(Occurrences(result.output, "MISSING.AREA<36> " + Jam("missing") + ".jdx <37>"), 1u)
        << result.output;
    // The missing directory is reported with a separator at its end, although the tosser file
    // names it without one.
    EXPECT_EQ(Occurrences(result.output, "MISSING.MSG<no directory> " + dir_.File("nowhere") + fs::kSeparator),
              1u);
    // Only the area that was linked counts.
    EXPECT_EQ(Occurrences(result.output, "<not linked>\n1 areas, 3 messages,"), 1u)
        << result.output;
    EXPECT_EQ(Occurrences(ReadWholeFile(dir_.File("quillmar.log")), "<not linked>"), 1u);
  }
}

TEST_F(RunOutcomesTest, AllAreasLinkedEndsWithZero) {
  WriteConfiguration({});
  WriteTosser({"EchoArea GOOD.AREA " + Jam("good") + " -b Jam"});
  WriteJamThread("good");
  testing::WriteLines(dir_.File("import.jam"), {"good.area"});
  const ProgramResult result = Run({});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  // With no tag left to keep, the import list is removed rather than left empty.
  EXPECT_FALSE(dir_.Exists("import.jam"));
  EXPECT_EQ(Occurrences(result.output, "<not linked>"), 0u);
}

TEST_F(RunOutcomesTest, MsgFilesThatCannotBeWrittenCountNoLinks) {
  WriteConfiguration({});
  const std::string netmail = dir_.File("netmail/");
  WriteTosser({"NetmailArea NETMAIL " + netmail + " -b Msg"});
  testing::WriteUnlinkedMsgThread(netmail);
  namespace stdfs = std::filesystem;
  for (const auto& entry : stdfs::directory_iterator(netmail)) {
    // Replaces all permission bits, so that nobody has write permission while the messages can
    // still be read.
    stdfs::permissions(entry.path(), stdfs::perms::owner_read | stdfs::perms::group_read |
                                         stdfs::perms::others_read);
  }
  // Opening for append changes no content. If it succeeds, this user is not bound by the
  // permission bits and the failure under test cannot be produced.
  if (std::ofstream(stdfs::directory_iterator(netmail)->path(), std::ios::app)) {
    GTEST_SKIP() << "read-only files stay writable here (root)";
  }
  testing::WriteLines(dir_.File("import.jam"), {"netmail"});

  const ProgramResult result = Run({});
  EXPECT_EQ(result.exitCode, 4) << result.output;
  // Two failure lines, in step with the two messages of the base.
  EXPECT_EQ(Occurrences(result.output, "NETMAIL<36> " + netmail), 2u) << result.output;
  EXPECT_EQ(Occurrences(result.output, "NETMAIL - 2 messages, 0 links"), 1u) << result.output;
  // The messages were read and count as such, but the area does not count as linked.
  EXPECT_EQ(Occurrences(result.output, "0 areas, 2 messages, 0 links"), 1u);
  EXPECT_EQ(ReadWholeFile(dir_.File("import.jam")), "NETMAIL\r\n");
}

TEST_F(RunOutcomesTest, UnknownArgumentsAreRefusedBeforeAnythingIsLinked) {
  // "#IFDEF -test" and "${-depth}" make these two names known arguments; the accepted cases below
  // depend on it.
  WriteConfiguration({"#IFDEF -test", "#ENDIF", "LinkDepth ${-depth}"});
  WriteTosser({"EchoArea GOOD.AREA " + Jam("good") + " -b Jam"});
  struct Case {
    std::vector<std::string> args;
    const char* refused;  // nullptr: the run goes on
  };
  // The refused cases include near misses of known names, such as "--versio" and "-tset". "/E"
  // takes one value, GOOD.AREA, so the word after it is left over and refused.
  const Case cases[] = {
      {{"--versio"}, "--versio"},
      {{"-c", "/etc/fido/config"}, "-c"},
      {{"/NOEXCLX"}, "/NOEXCLX"},
      {{"-helpme"}, "-helpme"},
      {{"/E", "GOOD.AREA", "extra"}, "extra"},
      {{"-tset"}, "-tset"},
      // Names the configuration asks the command line for are known.
      {{"-test"}, nullptr},
      {{"-depth", "30"}, nullptr},
      {{"/cfg" + dir_.File("quillmar.ini"), "memavail", "-NOATYPE"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // An accepted case leaves the base linked, so each case starts from a fresh thread, a fresh
    // import list and no log.
    WriteJamThread("good");
    const std::string importList = testing::WriteLines(dir_.File("import.jam"), {"good.area"});
    std::filesystem::remove(dir_.File("quillmar.log"));
    const ProgramResult result = Run(c.args);
    if (c.refused == nullptr) {
      EXPECT_EQ(result.exitCode, 0) << result.output;
      EXPECT_TRUE(JamThreadLinked(Jam("good")));
      continue;
    }
    // The line end pins the whole argument: for "-c" the report must stop there and not go on with
    // the path that follows it.
    const std::string line = std::string("<unknown argument> ") + c.refused + "\n";
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_EQ(Occurrences(result.output, line), 1u) << result.output;
    EXPECT_FALSE(JamThreadLinked(Jam("good")));
    // Still in lower case, so the list was not even rewritten.
    EXPECT_EQ(ReadWholeFile(importList), "good.area\r\n");
    // The refusal, not the bare argument: the scratch folder's random name
    // may hold "-c" too, and the log names that folder.
    EXPECT_EQ(Occurrences(ReadWholeFile(dir_.File("quillmar.log")),
                          std::string("<unknown argument> ") + c.refused),
              1u);
  }
}

TEST_F(RunOutcomesTest, HelpAndVersionAliases) {
  // Replaces the fixture's catalogue. No quillmar.ini is written in this test, so help and version
  // must be answered without a configuration.
  ASSERT_TRUE(testing::WriteCatalogue(dir_.File("quillmar.lng"),
                                      {{499, "12,12"}, {12, "usage"}}));
  for (const char* help : {"-h", "-H"}) {
    const ProgramResult result = Run({help});
    EXPECT_EQ(result.exitCode, 0);
    // Compares the complete output, so any further line, such as a complaint about the
    // configuration, would fail here.
    EXPECT_EQ(result.output, kBanner + "\nusage\n");
  }
  for (const char* version : {"--version", "-V"}) {
    const ProgramResult result = Run({version});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, VersionLine() + "\n");
  }
}

TEST_F(RunOutcomesTest, ConfigurationFilesThatCannotBeReadAreNamed) {
  WriteTosser({});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string named;  // empty: nothing said
  };
  // A directory exists under its name but cannot be read as a file, so a mere test for existence
  // would not catch it.
  std::filesystem::create_directories(dir_.File("dir.ini"));
  // A file named with "/cfg" must be readable, while a missing default quillmar.ini is passed over
  // in silence.
  const Case cases[] = {
      {"/cfg naming a missing file", {"/cfg", dir_.File("absent.ini")}, dir_.File("absent.ini")},
      {"/cfg naming a directory", {"-cfg", dir_.File("dir.ini")}, dir_.File("dir.ini")},
      {"no quillmar.ini in the base directory", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult result = Run(c.args);
    const size_t said = Occurrences(result.output, "<cannot read configuration>");
    if (c.named.empty()) {
      EXPECT_EQ(said, 0u) << result.output;
    } else {
      EXPECT_EQ(Occurrences(result.output, "<cannot read configuration> " + c.named + "\n"), 1u)
          << result.output;
    }
  }
  // Must come after the loop, whose last case needs this name to be absent. The default file is
  // now present but unreadable, and that is reported.
  std::filesystem::create_directories(dir_.File("quillmar.ini"));
  const ProgramResult result = Run({});
  EXPECT_EQ(Occurrences(result.output, "<cannot read configuration> " + dir_.File("quillmar.ini")),
            1u)
      << result.output;
}

TEST_F(RunOutcomesTest, ConfigurationErrorsAndAnEarlyEndReachTheLog) {
  WriteConfiguration({"NoSuchKey 1", "KludgeLink", "AreaID RU.*"});
  WriteTosser({});
  const ProgramResult result = Run({});  // no import list: nothing to link
  EXPECT_EQ(result.exitCode, 1) << result.output;
  const std::string ini = dir_.File("quillmar.ini");
  const std::string log = ReadWholeFile(dir_.File("quillmar.log"));
  for (const std::string& text :
       {"Error in " + ini + ", line 9: unknown key NoSuchKey\nNoSuchKey 1\n",
        "Error in " + ini + ", line 10:\nKludgeLink: no END before the end of the file\n"}) {
    EXPECT_EQ(Occurrences(result.output, text), 1u) << result.output;
  }
  EXPECT_EQ(Occurrences(log, "Error in " + ini + ", line 9:"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "KludgeLink: no END before the end of the file"), 1u) << log;
  // Message 21 is the reason of the early end; it reaches the log because ERR is among the enabled
  // classes.
  EXPECT_EQ(Occurrences(log, "<21>"), 1u) << log;
}

}  // namespace
}  // namespace qm
