// run_flow_test.cpp -- the run flow through the built program: the missing
// catalogue, the help screen, the memory report, the banner in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "testing/catalogue_writer.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

using testing::CatalogueEntry;
using testing::RunQuillmar;
using testing::ScratchDirectory;

const char kMissingLine[] = "Quillmar.Lng does not exist or invalid!\n";

// Runs quillmar with its base directory in dir and the given switches.
testing::ProgramResult RunIn(const ScratchDirectory& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"/basedir", dir.Path()});
  return RunQuillmar(args, dir.Path());
}

TEST(RunFlow, MissingOrBrokenCatalogueEndsWith128) {
  struct Case {
    const char* name;
    std::string bytes;  // empty: no file
    std::string firstLine;
  };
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
    EXPECT_EQ(result.output.rfind(c.firstLine, 0), 0u) << result.output;
    ASSERT_GE(result.output.size(), sizeof kMissingLine - 1);
    EXPECT_EQ(result.output.substr(result.output.size() - (sizeof kMissingLine - 1)), kMissingLine);
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 2);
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
  const Case cases[] = {
      {"/?", "12,14", {"/?"}, "Quillmar 1.1/Linux\ntwelve\n\nfourteen\n"},
      {"-help", "12,14", {"-help"}, "Quillmar 1.1/Linux\ntwelve\n\nfourteen\n"},
      {"-?", "12,12", {"-?"}, "Quillmar 1.1/Linux\ntwelve\n"},
      {"--help", "13,14", {"--HELP"}, "Quillmar 1.1/Linux\n\nfourteen\n"},
      {"reversed", "14,12", {"/?"}, "Quillmar 1.1/Linux\n"},
      {"unparsable numbers count as 500", "x,y", {"/?"}, "Quillmar 1.1/Linux\nfive hundred\n"},
      {"no range message", "", {"/?"}, "Quillmar 1.1/Linux\nfive hundred\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    std::vector<CatalogueEntry> entries = {
        {12, "twelve"}, {14, "fourteen"}, {500, "five hundred"}};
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
  std::regex expected(
      "MemAvail = \\d+\n"
      "Fast JAM link: 8192\n"
      "     JAM link: 10000\n"
      "     Msg link: 11776\n");
  EXPECT_TRUE(std::regex_match(result.output, expected)) << result.output;
}

TEST(RunFlow, MemoryReportWithMinusOneUsesTheAvailableMemory) {
  ScratchDirectory dir;
  testing::ProgramResult result = RunIn(dir, {"memavail", "-1"});
  EXPECT_EQ(result.exitCode, 0);
  std::regex expected(
      "MemAvail = \\d+\nFast JAM link: \\d+\n     JAM link: \\d+\n     Msg link: \\d+\n");
  EXPECT_TRUE(std::regex_match(result.output, expected)) << result.output;
}

TEST(RunFlow, MemoryReportAloneLetsTheRunGoOn) {
  ScratchDirectory dir;
  ASSERT_TRUE(testing::WriteCatalogue(dir.File("quillmar.lng"), {{21, "nothing to link"}}));
  testing::ProgramResult result = RunIn(dir, {"memavail"});
  std::regex first("MemAvail = \\d+\n[^]*");
  EXPECT_TRUE(std::regex_match(result.output, first)) << result.output;
  EXPECT_EQ(result.output.find("link: "), std::string::npos);
  EXPECT_EQ(result.output.find("Quillmar 1.1/Linux\n"), result.output.find('\n') + 1)
      << "the run went on to its banner";
  EXPECT_EQ(result.exitCode, 1);  // no tosser configuration and nothing to link here
}

// A catalogue that names the log keys, and a configuration that turns the log on.
void WriteLoggingSetup(const ScratchDirectory& dir, const std::string& classes) {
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
  EXPECT_NE(result.output.find("Quillmar 1.1/Linux\n"), std::string::npos);
  std::string log = dir.ReadFile("run.log");
  std::regex expected(
      "\r\n\r\n"
      "\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d  \\(-\\) Quillmar 1\\.1/Linux\r\n"
      "\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d  \\(\\?\\) 0 areas, 0 messages, 0 links\\.\r\n");
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

TEST(RunFlow, MissingConfigurationWritesNoLog) {
  ScratchDirectory dir;
  WriteLoggingSetup(dir, "INFO,SUMMARY");
  testing::ProgramResult result =
      RunIn(dir, {"/E", "NO.SUCH.AREA", "--BN", "/cfg", dir.File("other.ini")});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_FALSE(dir.Exists("run.log"));
  EXPECT_FALSE(dir.Exists("quillmar.log"));
}

}  // namespace
}  // namespace qm
