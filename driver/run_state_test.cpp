// run_state_test.cpp -- the summary line, the exit routine and the
// fatal-failure report.
#include "driver/run_state.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include "config/catalogue.h"
#include "driver/run_log.h"
#include "config/settings.h"
#include "testing/catalogue_writer.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

using testing::ScratchDirectory;

// Checks the summary line, ExitRun and the fatal report in-process, against the driver's global
// state. SetUp gives each test a fresh g_run, default settings, a reset log and a small open
// catalogue; a test then fills in counters, area name or marker and compares console, standard
// error and log file. ExitRun ends by throwing RunEnd, so the Exit helper catches it and hands
// back both the output and the exit code.
class RunStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_run = RunState{};
    ResetLog();
    SetDefaults(g_settings, dir_.Path());
    // With the title on, ExitRun would also call ConsoleRestore, which these tests leave out.
    g_settings.ConsoleTitle = false;
    ASSERT_TRUE(testing::WriteCatalogue(
        dir_.File("quillmar.lng"),
        {{1, " messages,"}, {2, " links."}, {5, " areas,"}, {21, "Nothing to link."}}));
    ASSERT_TRUE(g_catalogue.Init(dir_.File("quillmar.lng")));
  }
  void TearDown() override {
    // After a test that went through ExitRun this is the second Close on the same catalogue.
    g_catalogue.Close();
    ResetLog();
    g_run = RunState{};
  }

  // Runs ExitRun; returns the console output and stores the exit code.
  std::string Exit(int32_t message, int code, int* exitCode) {
    ::testing::internal::CaptureStdout();
    try {
      // If nothing were thrown, *exitCode would keep the caller's -1 and the comparison would
      // fail.
      ExitRun(message, code);
    } catch (const RunEnd& end) {
      *exitCode = end.exitCode;
    }
    return ::testing::internal::GetCapturedStdout();
  }

  ScratchDirectory dir_;
};

TEST_F(RunStateTest, SummaryLineAndExitRun) {
  g_run.AreasLinked = 3;
  g_run.MessagesRead = 120;
  g_run.LinksMade = 45;
  EXPECT_EQ(SummaryLine(), "3 areas, 120 messages, 45 links.");

  StartLog(dir_.File("q.log"), LOG_SUMMARY | LOG_SESSION);
  int code = -1;
  // Message number 0 selects the summary line instead of a catalogue text.
  EXPECT_EQ(Exit(0, 2, &code), "3 areas, 120 messages, 45 links.\n");
  EXPECT_EQ(code, 2);
  EXPECT_FALSE(g_catalogue.Loaded());
  std::regex logged("\r\n\r\n.{19}  \\(\\?\\) 3 areas, 120 messages, 45 links\\.\r\n");
  EXPECT_TRUE(std::regex_match(dir_.ReadFile("q.log"), logged)) << dir_.ReadFile("q.log");
}

TEST_F(RunStateTest, ExitRunWithAMessageShowsItWithoutLoggingIt) {
  // LOG_ERROR is left out of the mask. ExitRun writes its message under that class, so here it
  // reaches the console alone and no file appears.
  StartLog(dir_.File("q.log"), LOG_INFO | LOG_SUMMARY | LOG_SESSION);
  int code = -1;
  EXPECT_EQ(Exit(21, 1, &code), "Nothing to link.\n");
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(dir_.Exists("q.log"));
}

TEST_F(RunStateTest, FatalReportLine) {
  g_run.CurrentAreaName = "FIDO.TEST";
  // The marker splits into fields of 8, 4, 8, 4 and 8 bits: 02, 3, 0A, 3 and 0F, printed in
  // decimal as 2.3.10.3.15.
  g_run.Progress.Set(0x0230A30Fu);
  std::regex line(
      "FIDO\\.TEST - Run-time error 100, block 2\\.3\\.10\\.3\\.15 \\(0230A30F\\)! "
      "Available memory - \\d+");
  EXPECT_TRUE(std::regex_match(FatalReportLine(100), line)) << FatalReportLine(100);

  // Logged with every class bit up to LOG_SESSION, and written to standard
  // error (the same text), never to standard output.
  StartLog(dir_.File("q.log"), LOG_ERROR | LOG_SESSION);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  WriteFatalReport(101);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  const std::string shown = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(shown, std::regex("FIDO\\.TEST - Run-time error 101, [^\r\n]*\n")))
      << shown;
  // The mark is a blank because LOG_INFO is the lowest bit of the report's level. The mask lacks
  // that class, but LOG_ERROR and LOG_SESSION let the line through.
  std::regex logged("\r\n\r\n.{19}  \\( \\) FIDO\\.TEST - Run-time error 101, .*\r\n");
  EXPECT_TRUE(std::regex_match(dir_.ReadFile("q.log"), logged)) << dir_.ReadFile("q.log");

  // Without a log the report still reaches standard error.
  StartLog(dir_.File("none.log"), 0);
  ::testing::internal::CaptureStderr();
  WriteFatalReport(102);
  const std::string alone = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(alone, std::regex("FIDO\\.TEST - Run-time error 102, [^\r\n]*\n")))
      << alone;
  EXPECT_FALSE(dir_.Exists("none.log"));
}

}  // namespace
}  // namespace qm
