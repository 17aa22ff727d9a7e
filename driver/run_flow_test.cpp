// run_flow_test.cpp -- the run flow, mostly through the built program: the
// missing catalogue, the help screen, the memory report, the banner in the
// log, the tosser's configuration and import list, the base directory and
// configuration path switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "areas/altair_areas.h"
#include "driver/run_flow.h"
#include "support/command_line.h"
#include "support/file_system.h"
#include "support/paths.h"
#include "testing/catalogue_writer.h"
#include "testing/program_runner.h"
#include "testing/tosser_writers.h"

namespace qm {
namespace {

using testing::CatalogueEntry;
using testing::RunQuillmar;
using testing::ScratchDirectory;

// Checks what a whole run prints, logs, deletes and returns as its exit code. Most tests write a
// catalogue, a quillmar.ini and tosser files into a scratch directory, start the built program on
// it through RunIn and compare the result with exact text or a pattern. The settings' key names
// come from the catalogue, so a test that needs a setting has to write both files. The last test
// starts no program: it sets the command line inside the test process and calls the path functions
// directly.
const char kMissingLine[] = "Quillmar.Lng does not exist or invalid!\n";

// Runs quillmar with its base directory in dir and the given switches.
testing::ProgramResult RunIn(const ScratchDirectory& dir, std::vector<std::string> args) {
  // The pair goes in front so that a switch ending a case's list, such as a bare "memavail", stays
  // the last word and cannot take "/basedir" as its value.
  args.insert(args.begin(), {"/basedir", dir.Path()});
  return RunQuillmar(args, dir.Path());
}

TEST(RunFlow, MissingOrBrokenCatalogueEndsWith128) {
  struct Case {
    const char* name;
    std::string bytes;  // empty: no file
    std::string firstLine;
  };
  // The first lines come from loading the catalogue. An extra "!" after a well-formed catalogue is
  // enough to have it rejected, so its size has to match exactly.
  const Case cases[] = {
      {"missing", "", "Can't open file ["},
      {"broken", testing::CatalogueBytes({{1, "x"}}) + "!", "Broken file! Elems=1, DataSize=2\n"},
      {"too short", "abc", "Invalid FileSize: 3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    if (!c.bytes.empty()) dir.WriteFile("quillmar.lng", c.bytes);
    testing::ProgramResult result = RunIn(dir, {});
    EXPECT_EQ(result.exitCode, 128);
    // Compared as a prefix, because the line for the missing file goes on with a path that differs
    // from run to run.
    EXPECT_EQ(result.output.rfind(c.firstLine, 0), 0u) << result.output;
    // Guards the subtraction below, which would wrap around on output shorter than the expected
    // line. The -1 leaves out the terminating zero that sizeof counts.
    ASSERT_GE(result.output.size(), sizeof kMissingLine - 1);
    EXPECT_EQ(result.output.substr(result.output.size() - (sizeof kMissingLine - 1)), kMissingLine);
    // Two line ends mean one line of diagnosis and the fixed line, with no banner between them.
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 2);
    // The run ends before the settings are read and the log is started.
    EXPECT_FALSE(dir.Exists("quillmar.log"));
  }
}

TEST(RunFlow, MissingCatalogueNamesTheFileItLookedFor) {
  ScratchDirectory dir;
  testing::ProgramResult result = RunIn(dir, {});
  EXPECT_EQ(result.output, "Can't open file [" + dir.Path() + "quillmar.lng]\n" + kMissingLine);
}

TEST(RunFlow, HelpScreenShowsTheRangeOfMessage499) {
  struct Case {
    const char* name;
    std::string range;
    std::vector<std::string> args;
    std::string output;
  };
  // "12,14" is one pair, so messages 12 to 14 are printed, and 13, which the catalogue lacks,
  // becomes an empty line. "14,12" runs the loop zero times and leaves the banner alone. Words
  // that are not numbers turn both ends into 500, and so does a missing range, since at least one
  // pair is always handled. "--HELP" shows that the case of a switch does not matter.
  const Case cases[] = {
      {"/?", "12,14", {"/?"}, kBanner + "\ntwelve\n\nfourteen\n"},
      {"-help", "12,14", {"-help"}, kBanner + "\ntwelve\n\nfourteen\n"},
      {"-?", "12,12", {"-?"}, kBanner + "\ntwelve\n"},
      {"--help", "13,14", {"--HELP"}, kBanner + "\n\nfourteen\n"},
      {"reversed", "14,12", {"/?"}, kBanner + "\n"},
      {"unparsable numbers count as 500", "x,y", {"/?"}, kBanner + "\nfive hundred\n"},
      {"no range message", "", {"/?"}, kBanner + "\nfive hundred\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    std::vector<CatalogueEntry> entries = {
        {12, "twelve"}, {14, "fourteen"}, {500, "five hundred"}};
    // The empty range is tested by leaving message 499 out of the catalogue, not by storing an
    // empty text.
    if (!c.range.empty()) entries.push_back({499, c.range});
    ASSERT_TRUE(testing::WriteCatalogue(dir.File("quillmar.lng"), entries));
    testing::ProgramResult result = RunIn(dir, c.args);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, c.output);
  }
}

TEST(RunFlow, MemoryReportWithAValueEndsTheRun) {
  ScratchDirectory dir;  // no catalogue needed: the report comes first
  testing::ProgramResult result = RunIn(dir, {"memavail", "1000000"});
  EXPECT_EQ(result.exitCode, 0);
  // The first figure depends on the machine and is matched loosely; the three capacities follow
  // from the given 1000000 alone and must be exact.
  std::regex expected(
      "MemAvail = \\d+\n"
      "Fast JAM link: 8192\n"
      "     JAM link: 10000\n"
      "     Msg link: 11776\n");
  EXPECT_TRUE(std::regex_match(result.output, expected)) << result.output;
}

TEST(RunFlow, MemoryReportWithMinusOneUsesTheAvailableMemory) {
  ScratchDirectory dir;
  // MemoryReport replaces -1 by the available memory, so here the capacities vary as well and just
  // their layout is checked.
  testing::ProgramResult result = RunIn(dir, {"memavail", "-1"});
  EXPECT_EQ(result.exitCode, 0);
  std::regex expected(
      "MemAvail = \\d+\nFast JAM link: \\d+\n     JAM link: \\d+\n     Msg link: \\d+\n");
  EXPECT_TRUE(std::regex_match(result.output, expected)) << result.output;
}

TEST(RunFlow, MemoryReportAloneLetsTheRunGoOn) {
  ScratchDirectory dir;
  // Without a value MemoryReport returns, and the run then needs a catalogue to get past its next
  // check.
  ASSERT_TRUE(testing::WriteCatalogue(dir.File("quillmar.lng"), {{21, "nothing to link"}}));
  testing::ProgramResult result = RunIn(dir, {"memavail"});
  // In this regex grammar "." stops at a line end; "[^]*" also takes the lines that follow.
  std::regex first("MemAvail = \\d+\n[^]*");
  EXPECT_TRUE(std::regex_match(result.output, first)) << result.output;
  EXPECT_EQ(result.output.find("link: "), std::string::npos);
  // The banner has to start right after the first line end, so nothing may come between the memory
  // line and the banner.
  EXPECT_EQ(result.output.find(kBanner + "\n"), result.output.find('\n') + 1)
      << "the run went on to its banner";
  EXPECT_EQ(result.exitCode, 1);  // no tosser configuration and nothing to link here
}

// A catalogue that names the log keys, and a configuration that turns the log on.
void WriteLoggingSetup(const ScratchDirectory& dir, const std::string& classes) {
  // 1001 and 1012 give the names by which the settings file is read, the second followed by the
  // words for the log classes. ASSERT_TRUE returns from the function it stands in, which is why
  // this helper is void.
  ASSERT_TRUE(testing::WriteCatalogue(
      dir.File("quillmar.lng"),
      {{1, " messages,"},
       {2, " links."},
       {5, " areas,"},
       {1001, "LogFile"},
       {1012, "LogClasses,INFO,STAT,ERROR,SESSION,SUMMARY,LOOP"}}));
  dir.WriteFile("quillmar.ini", "LogFile " + dir.Path() + "run.log\nLogClasses " + classes + "\n");
}

TEST(RunFlow, BannerIsLoggedBeforeTheFirstLoggedLine) {
  ScratchDirectory dir;
  WriteLoggingSetup(dir, "INFO,SUMMARY");
  // "/E" gives something to link; "--BN" keeps the run going without a tosser.
  testing::ProgramResult result = RunIn(dir, {"/E", "NO.SUCH.AREA", "--BN"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find(kBanner + "\n"), std::string::npos);
  std::string log = dir.ReadFile("run.log");
  // regex_match has to cover the whole log: two empty lines, the banner, then the summary. The
  // banner is there although SESSION is not among the classes, and the unknown area leaves no line
  // because STAT is not chosen. Log lines end in CR LF.
  std::regex expected(
      "\r\n\r\n"
      "\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d  \\(-\\) Quillmar 1\\.1/" +
      std::string(kBannerSystem) + "\r\n"
      "\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d  \\(\\?\\) 0 areas, 0 messages, 0 links\\.\r\n");
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

TEST(RunFlow, MissingConfigurationWritesNoLog) {
  ScratchDirectory dir;
  WriteLoggingSetup(dir, "INFO,SUMMARY");
  // quillmar.ini in the base directory would turn the log on, but "/cfg" points to a file that
  // does not exist, so that setting is not read.
  testing::ProgramResult result =
      RunIn(dir, {"/E", "NO.SUCH.AREA", "--BN", "/cfg", dir.File("other.ini")});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_FALSE(dir.Exists("run.log"));
  EXPECT_FALSE(dir.Exists("quillmar.log"));
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// A catalogue with the texts the flow shows, marked so that tests can find
// them, and the tosser keys.
std::vector<CatalogueEntry> FlowCatalogue() {
  // In 1008, 1010 and 1012 the first word is the key and the rest are its values. A value's place
  // gives its number, counted from 0: T7 is tosser type 7, and QUIET is ConsoleOutput 2, which
  // silences standard output.
  std::vector<CatalogueEntry> entries = {
      {1, " msgs"}, {2, " links"}, {5, " areas"}, {17, " <unknown>"}, {21, "<nothing>"},
      {1000, "TosserPath"},
      {1001, "LogFile"},
      {1008, "TosserType,T0,T1,T2,T3,T4,T5,T6,T7,T8"},
      {1010, "ConsoleOutput,FULL,BAR,QUIET"},
      {1012, "LogClasses,INFO,STAT,ERROR,SESSION,SUMMARY,LOOP"},
  };
  // Marked texts for the tossers' configuration messages, such as 22 for a missing FastEcho
  // configuration and 23 for an unusable one.
  for (int32_t n = 22; n <= 35; ++n) entries.push_back({n, "<tosser " + std::to_string(n) + ">"});
  entries.push_back({50, "<tosser 50>"});
  entries.push_back({51, "<tosser 51>"});
  return entries;
}

TEST(RunFlowTosser, UnusableConfigurationEndsTheRunUnlessABaseSwitchIsGiven) {
  struct Case {
    const char* name;
    std::string ini;
    std::string fasteEchoCfg;  // written as fastecho.cfg when not empty
    std::vector<std::string> args;
    std::string output;
    int exitCode;
  };
  // With no quillmar.ini the tosser type falls back to FastEcho. A base switch turns the fatal
  // message into a screen line and lets the run go on, but no base is named, so it ends at
  // <nothing>. The exit code is 1 either way; the extra line is what tells the two apart.
  const Case cases[] = {
      {"FastEcho missing", "", "", {}, kBanner + "\n<tosser 22>\n", 1},
      {"FastEcho not usable", "", "not a FastEcho file", {}, kBanner + "\n<tosser 23>\n", 1},
      {"--BN keeps the run going", "", "", {"--BN"},
       kBanner + "\n<tosser 22>\n<nothing>\n", 1},
      {"--smp keeps the run going", "", "", {"--smp"},
       kBanner + "\n<tosser 22>\n<nothing>\n", 1},
      // Without a registry Altair's configuration does not open (34); a
      // registry without Altair's key is a configuration not recognised (35).
      {"Altair not found", "TosserType T6\n", "", {},
       kBanner + (SystemRegistry()->Exists() ? "\n<tosser 35>\n" : "\n<tosser 34>\n"), 1},
      {"CrashMail missing", "TosserType T7\nTosserPath nowhere/crashmail.prefs\n", "", {},
       kBanner + "\n<tosser 50>\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    ASSERT_TRUE(testing::WriteCatalogue(dir.File("quillmar.lng"), FlowCatalogue()));
    if (!c.ini.empty()) dir.WriteFile("quillmar.ini", c.ini);
    if (!c.fasteEchoCfg.empty()) dir.WriteFile("fastecho.cfg", c.fasteEchoCfg);
    testing::ProgramResult result = RunIn(dir, c.args);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.exitCode, c.exitCode);
  }
}

// The import list lies where each tosser keeps it: read (its unknown tag is
// reported) and, with ImportKeep 0, deleted after the area loop.
TEST(RunFlowTosser, ImportListOfEveryTosser) {
  struct Case {
    int32_t type;
    const char* word;
  };
  // Type 6 is left out: Altair's configuration is looked up in the registry, not in a file that
  // could be placed in the scratch directory.
  const Case cases[] = {{0, "T0"}, {1, "T1"}, {2, "T2"}, {3, "T3"},
                        {4, "T4"}, {5, "T5"}, {7, "T7"}, {8, "T8"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ScratchDirectory dir;
    ASSERT_TRUE(testing::WriteCatalogue(dir.File("quillmar.lng"), FlowCatalogue()));
    std::filesystem::create_directories(dir.File("tosser"));
    // FOO.BAR is a configured area and NO.SUCH is the tag in the import list. The returned value
    // is what TosserPath must be for this type.
    std::string tosserPath = testing::WriteTosserSetup(
        c.type, dir.File("tosser/"), {{"FOO.BAR", dir.File("bases/foo")}}, {"NO.SUCH"});
    dir.WriteFile("quillmar.ini",
                  std::string("TosserType ") + c.word + "\nTosserPath " + tosserPath + "\n");
    // Without this check the last expectation would also pass if the list had never been written.
    ASSERT_TRUE(dir.Exists("tosser/import.jam"));
    testing::ProgramResult result = RunIn(dir, {});
    // FOO.BAR is configured but not in the import list, so it is not linked and the totals stay 0.
    EXPECT_EQ(result.output, kBanner + "\nNO.SUCH <unknown>\n0 areas 0 msgs 0 links\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(dir.Exists("tosser/import.jam"));
  }
}

// CrashMail's TosserPath may name the directory of crashmail.prefs; the
// import list is then looked for in that directory.
TEST(RunFlowTosser, CrashMailPathNamingTheDirectory) {
  ScratchDirectory dir;
  ASSERT_TRUE(testing::WriteCatalogue(dir.File("quillmar.lng"), FlowCatalogue()));
  std::filesystem::create_directories(dir.File("tosser"));
  testing::WriteTosserSetup(7, dir.File("tosser/"), {{"FOO.BAR", dir.File("bases/foo")}},
                            {"NO.SUCH"});
  // The directory is named without a trailing separator and without crashmail.prefs; the path
  // returned by WriteTosserSetup is not used here.
  dir.WriteFile("quillmar.ini", "TosserType T7\nTosserPath " + dir.File("tosser") + "\n");
  testing::ProgramResult result = RunIn(dir, {});
  EXPECT_EQ(result.output, kBanner + "\nNO.SUCH <unknown>\n0 areas 0 msgs 0 links\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_FALSE(dir.Exists("tosser/import.jam"));
}

TEST(RunFlowTosser, IjamReplacesTheImportList) {
  ScratchDirectory dir;
  ASSERT_TRUE(testing::WriteCatalogue(dir.File("quillmar.lng"), FlowCatalogue()));
  dir.WriteFile("first.jam", "FIRST\r\n");
  dir.WriteFile("second.jam", "SECOND\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string output;
  };
  // There is no settings file, so <tosser 22> appears first and "--BN" keeps the run going. With
  // both spellings given, a non-empty "--IJAM" replaces the value of "/IJAM". The cases share one
  // directory, but the second takes its tag from second.jam, so it does not matter whether the
  // first run left first.jam behind.
  const Case cases[] = {
      {{"--BN", "/IJAM", dir.File("first.jam")}, "FIRST <unknown>\n"},
      {{"--BN", "/IJAM", dir.File("first.jam"), "--IJAM", dir.File("second.jam")},
       "SECOND <unknown>\n"},
  };
  for (const Case& c : cases) {
    testing::ProgramResult result = RunIn(dir, c.args);
    EXPECT_EQ(result.output, kBanner + "\n<tosser 22>\n" + c.output + "0 areas 0 msgs 0 links\n");
    EXPECT_EQ(result.exitCode, 0);
  }
}

TEST(RunFlow, ConsoleOutputNoneStillWritesTheLog) {
  ScratchDirectory dir;
  ASSERT_TRUE(testing::WriteCatalogue(dir.File("quillmar.lng"), FlowCatalogue()));
  dir.WriteFile("quillmar.ini", "ConsoleOutput QUIET\nLogFile " + dir.File("run.log") +
                                    "\nLogClasses STAT,SUMMARY\n");
  testing::ProgramResult result = RunIn(dir, {"/E", "NO.SUCH", "--BN"});
  // Standard output is silenced before the banner is written, so not even that line gets through;
  // the log is a file and is not affected.
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exitCode, 0);
  std::string log = dir.ReadFile("run.log");
  // The marks in brackets differ by kind of line: (-) for the banner, (*) for a STAT line and (?)
  // for the summary.
  EXPECT_NE(log.find("(-) " + kBanner + "\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("(*) NO.SUCH <unknown>\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("(?) 0 areas 0 msgs 0 links\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

TEST(RunFlowSwitches, BaseDirectoryAndConfigurationPath) {
  // The tests above leave this to the started program; here the test process needs its own program
  // directory, which is the default base.
  InitProgramLocation();
  const std::string program = ProgramDirectory();
  struct Case {
    std::vector<std::string> args;
    std::string base;
    std::string config;
  };
  const std::string sep(1, fs::kSeparator);  // added where a directory has none
  // A value may be the next word or be joined to the switch, as in "/BASEDIR/srv/fido/", and it
  // keeps its own upper and lower case. A directory that already ends in a slash or a backslash
  // gets no further separator. When both spellings are given, the one with "-" wins, and a bare
  // "/cfg" leaves the default path.
  const Case cases[] = {
      {{}, program, program + "quillmar.ini"},
      {{"/basedir", "/srv/fido"}, "/srv/fido" + sep, "/srv/fido" + sep + "quillmar.ini"},
      {{"/BASEDIR/srv/fido/"}, "/srv/fido/", "/srv/fido/quillmar.ini"},
      {{"/basedir", "C:\\FIDO\\"}, "C:\\FIDO\\", "C:\\FIDO\\quillmar.ini"},
      {{"/basedir", "/a", "-basedir", "/b"}, "/b" + sep, "/b" + sep + "quillmar.ini"},
      {{"/cfg", "/etc/fido/q.ini"}, program, "/etc/fido/q.ini"},
      {{"/CFG/etc/fido/Q.ini"}, program, "/etc/fido/Q.ini"},
      {{"/cfg"}, program, program + "quillmar.ini"},
      {{"/cfg", "/x.ini", "-cfg", "/y.ini"}, program, "/y.ini"},
      {{"/cfg", "/noexcl"}, program, "/noexcl"},  // the next word is the value
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    SetCommandLine(c.args);
    std::string base = SettleBaseDirectory();
    EXPECT_EQ(base, c.base);
    // The base passed in is the one just settled from the same command line, so SettleConfigPath
    // returns the configuration path settled along with it and not its fallback for another
    // directory.
    EXPECT_EQ(SettleConfigPath(base), c.config);
  }
  // The command line is shared by the whole test process; clearing it keeps the last case's "/cfg"
  // from reaching tests that run later.
  SetCommandLine(std::vector<std::string>{});
}

}  // namespace
}  // namespace qm
