// read_settings_run_test.cpp -- reading the configuration through the built
// program: the error report comes after reading and the run goes on, a
// missing configuration writes no log, "#EXIT" ends the program, and macros
// take values from the real command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/platform.h"
#include "testing/config_fixture.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

using testing::ScratchDirectory;

const std::string kBanner = std::string("Quillmar 1.1/") + kBannerSystem + "\n";
constexpr char kNoTosser[] = "no tosser configuration";

// A base directory with a catalogue of the test keys; the tosser's
// configuration is missing, so every run ends after the banner with exit 1.
void PrepareBase(const ScratchDirectory& dir) {
  std::vector<testing::CatalogueEntry> entries = testing::TestKeyMessages();
  entries.push_back({22, kNoTosser});
  entries.push_back({23, kNoTosser});
  ASSERT_TRUE(testing::WriteCatalogue(dir.File("quillmar.lng"), entries));
}

testing::ProgramResult RunIn(const ScratchDirectory& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"/basedir", dir.Path()});
  return testing::RunQuillmar(args, dir.Path());
}

TEST(ReadSettingsRun, ErrorsArePrintedAfterReadingAndTheRunGoesOn) {
  ScratchDirectory dir;
  PrepareBase(dir);
  const std::string config = testing::WriteLines(
      dir.File("quillmar.ini"),
      {"LogClasses=SUM", "BadKey=1", "LogFile=" + dir.File("run.log"), "TosserType=NOSUCH",
       "TosserPath=" + dir.Path()});
  // A base named on the command line keeps the run going to its summary;
  // that it does not exist makes the exit code 4.
  const testing::ProgramResult result = RunIn(dir, {"/BN", dir.File("nobase")});
  EXPECT_EQ(result.exitCode, 4);
  const std::string expectedStart =
      "Error in " + config + ", line 2: unknown key BadKey\nBadKey=1\n" + "Error in " + config +
      ", line 4: bad value for TosserType\nTosserType=NOSUCH\n" +
                                    kBanner + kNoTosser + "\n";
  EXPECT_EQ(result.output.substr(0, expectedStart.size()), expectedStart);
  // The values that were taken hold: the log went where the file said, with
  // the banner before the summary.
  const std::string log = dir.ReadFile("run.log");
  const size_t banner = log.find(std::string("(-) Quillmar 1.1/") + kBannerSystem + "\r\n");
  EXPECT_NE(banner, std::string::npos) << log;
  EXPECT_NE(log.find("(?) ", banner), std::string::npos) << log;
  EXPECT_FALSE(dir.Exists("quillmar.log"));
}

TEST(ReadSettingsRun, MissingConfigurationWritesNoLog) {
  ScratchDirectory dir;
  PrepareBase(dir);
  const testing::ProgramResult result = RunIn(dir, {});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, kBanner + kNoTosser + "\n");
  EXPECT_FALSE(dir.Exists("quillmar.log"));

  // The same run with a configuration that asks for a log writes one.
  testing::WriteLines(dir.File("quillmar.ini"), {"LogClasses=INFO"});
  RunIn(dir, {});
  EXPECT_TRUE(dir.Exists("quillmar.log"));
}

TEST(ReadSettingsRun, ExitEndsTheProgram) {
  struct Case {
    std::vector<std::string> lines;
    int exitCode;
    std::string output;
  };
  const std::vector<Case> cases = {
      {{"#EXIT 5"}, 5, ""},
      {{"#ECHO Reading\\n", "#EXIT Bye\\n", "BadKey"}, 0, "Reading\nBye\n"},
      {{"#IF ${OS}==" + std::string(kOsSymbol), "#EXIT 7", "#ENDIF"}, 7, ""},
  };
  for (const Case& c : cases) {
    ScratchDirectory dir;
    PrepareBase(dir);
    testing::WriteLines(dir.File("quillmar.ini"), c.lines);
    const testing::ProgramResult result = RunIn(dir, {});
    EXPECT_EQ(result.exitCode, c.exitCode) << c.lines[0];
    EXPECT_EQ(result.output, c.output) << c.lines[0];
  }
}

TEST(ReadSettingsRun, MacrosAndConditionsSeeTheCommandLine) {
  ScratchDirectory dir;
  PrepareBase(dir);
  testing::WriteLines(dir.File("quillmar.ini"),
                      {"LogClasses=INFO", "LogFile=${-logto}", "#IFDEF -quiet",
                       "#ECHO quiet\\n", "#ENDIF"});
  const testing::ProgramResult result =
      RunIn(dir, {"-logto", dir.File("switch.log"), "-Quiet"});
  EXPECT_EQ(result.output, std::string("quiet\n") + kBanner + kNoTosser + "\n");
  EXPECT_TRUE(dir.Exists("switch.log"));
}

}  // namespace
}  // namespace qm
