// run_log_test.cpp -- the log line's shape and marks, the held banner, the two
// empty lines that open every run, the console echo and the unavailable log.
#include "driver/run_log.h"

#include <gtest/gtest.h>

#include <regex>

#include "testing/program_runner.h"

namespace qm {
namespace {

using testing::ScratchDirectory;

// Drives the event log through its public calls and compares the whole log file with a regular
// expression, so a missing, extra or misplaced line fails the test. A test normally calls StartLog
// with a path and a mask, then sends events through Write, which captures standard output around
// one WriteLog call and returns the echo. The log's state is global to the process, so the fixture
// resets it before and after each test, while the file lives in the fixture's own scratch
// directory.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetLog(); }
  void TearDown() override { ResetLog(); }

  // Writes one event and returns what reached the console.
  std::string Write(uint32_t level, const std::string& text) {
    ::testing::internal::CaptureStdout();
    WriteLog(level, text);
    return ::testing::internal::GetCapturedStdout();
  }

  std::string LogText() const { return dir_.ReadFile("q.log"); }
  std::string LogPath() const { return dir_.File("q.log"); }

  ScratchDirectory dir_;
};

// "dd.mm.yyyy hh:mm:ss  (m) text" with CR LF.
std::string LinePattern(char mark, const std::string& text) {
  // '*' and '?' are regex operators and need a backslash, so '*' becomes "\(\*\)" in the pattern;
  // ' ', '!' and '-' stand for themselves here.
  std::string escapedMark = mark == '*' || mark == '?' ? std::string("\\") + mark : std::string(1, mark);
  // text goes into the pattern unescaped, so a caller must escape its dots, as in "FOO\\.BAR".
  return "\\d\\d\\.\\d\\d\\.\\d{4,} \\d\\d:\\d\\d:\\d\\d  \\(" + escapedMark + "\\) " + text + "\r\n";
}

TEST(LogMarks, LowestSetBitChoosesTheMark) {
  struct Case {
    uint32_t level;
    char mark;
  };
  // LOG_INFO wins over the three classes combined with it. LOG_SCREEN and LOG_HOLD do not affect
  // the choice, and a level with no class bit at all falls back to '?'.
  const Case cases[] = {
      {LOG_INFO, ' '},
      {LOG_STAT, '*'},
      {LOG_ERROR, '!'},
      {LOG_SESSION, '-'},
      {LOG_SUMMARY, '?'},
      {LOG_LOOP, '?'},
      {LOG_SCREEN | LOG_STAT, '*'},
      {LOG_SCREEN | LOG_HOLD | LOG_SESSION, '-'},
      {LOG_INFO | LOG_STAT | LOG_ERROR | LOG_SESSION, ' '},
      {LOG_STAT | LOG_SUMMARY, '*'},
      {LOG_SCREEN, '?'},
  };
  for (const Case& c : cases) EXPECT_EQ(LogMark(c.level), c.mark) << std::hex << c.level;
}

TEST_F(LogTest, LineShapeAndTwoEmptyLinesFirst) {
  StartLog(LogPath(), LOG_INFO | LOG_STAT | LOG_ERROR | LOG_SESSION | LOG_SUMMARY | LOG_LOOP);
  EXPECT_EQ(Write(LOG_STAT, "reading"), "");
  EXPECT_EQ(Write(LOG_ERROR | LOG_SCREEN, "bad header"), "bad header\n");
  Write(LOG_SUMMARY, "3 areas");
  Write(LOG_INFO, "FOO.BAR - 2 messages");
  std::regex expected("\r\n\r\n" + LinePattern('*', "reading") + LinePattern('!', "bad header") +
                      LinePattern('?', "3 areas") + LinePattern(' ', "FOO\\.BAR - 2 messages"));
  EXPECT_TRUE(std::regex_match(LogText(), expected)) << LogText();
}

TEST_F(LogTest, EveryRunStartsWithTwoEmptyLines) {
  for (int run = 0; run < 2; ++run) {
    // Each StartLog counts as a new run, even on the same file in the same process, so the two
    // empty lines are due again.
    StartLog(LogPath(), LOG_INFO);
    Write(LOG_INFO, "run");
  }
  std::regex expected("(\r\n\r\n" + LinePattern(' ', "run") + "){2}");
  EXPECT_TRUE(std::regex_match(LogText(), expected)) << LogText();
}

TEST_F(LogTest, HeldBannerWaitsForTheNextLineThatReachesTheFile) {
  StartLog(LogPath(), LOG_INFO | LOG_SESSION);
  EXPECT_EQ(Write(LOG_SCREEN | LOG_HOLD | LOG_SESSION, "Banner"), "Banner\n");
  EXPECT_EQ(LogText(), "");
  // LOG_STAT is outside the mask, so this line never reaches the file and must not release the
  // held banner either.
  Write(LOG_STAT, "disabled class");
  EXPECT_EQ(LogText(), "");
  Write(LOG_INFO, "first");
  Write(LOG_INFO, "second");
  std::regex expected("\r\n\r\n" + LinePattern('-', "Banner") + LinePattern(' ', "first") +
                      LinePattern(' ', "second"));
  EXPECT_TRUE(std::regex_match(LogText(), expected)) << LogText();
}

TEST_F(LogTest, HeldBannerWithoutAFollowingLineIsNeverWritten) {
  StartLog(LogPath(), LOG_INFO | LOG_SESSION);
  Write(LOG_SCREEN | LOG_HOLD | LOG_SESSION, "Banner");
  // LOG_SCREEN has no bit in common with the mask, so the banner stays held although an event was
  // shown after it.
  Write(LOG_SCREEN, "only on screen");
  EXPECT_EQ(LogText(), "");
}

TEST_F(LogTest, ConsoleOnlyEvents) {
  StartLog(LogPath(), LOG_INFO | LOG_SESSION);
  struct Case {
    uint32_t level;
    const char* text;
  };
  const Case cases[] = {
      {LOG_SCREEN | LOG_ERROR, "error class disabled"},
      {LOG_SCREEN, "no class at all"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Write(c.level, c.text), std::string(c.text) + "\n");
  }
  EXPECT_FALSE(dir_.Exists("q.log"));  // nothing enabled was written: no file
}

TEST_F(LogTest, NothingReachesAFileBeforeStartLog) {
  EXPECT_EQ(Write(LOG_SCREEN | LOG_INFO, "early"), "early\n");
  EXPECT_EQ(Write(LOG_INFO, "early, quiet"), "");
  EXPECT_EQ(LogMask(), 0u);
}

TEST_F(LogTest, LogClassesZeroWritesNoFile) {
  StartLog(LogPath(), 0);
  Write(LOG_INFO | LOG_STAT | LOG_ERROR | LOG_SESSION, "report");
  EXPECT_FALSE(dir_.Exists("q.log"));
}

TEST_F(LogTest, UnavailableLogIsReportedOnce) {
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {"missing directory", dir_.File("missing/q.log")},
      {"empty path", ""},
      {"a directory", dir_.Path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartLog(c.path, LOG_INFO | LOG_SESSION);
    // Holding a line does not open the file, so the failure shows up only with the next event.
    EXPECT_EQ(Write(LOG_SCREEN | LOG_HOLD | LOG_SESSION, "Banner"), "Banner\n");
    // This event has no LOG_SCREEN, so the report is the whole output. "two" then gives nothing,
    // while "three" shows that the echo outlives the log.
    EXPECT_EQ(Write(LOG_INFO, "one"), "Can't open log: " + c.path + "\n");
    EXPECT_EQ(Write(LOG_INFO, "two"), "");
    EXPECT_EQ(Write(LOG_SCREEN | LOG_INFO, "three"), "three\n");
  }
  EXPECT_FALSE(dir_.Exists("missing"));
}

TEST_F(LogTest, LinesAreShortStrings) {
  StartLog(LogPath(), LOG_INFO);
  std::string longText(300, 'x');
  EXPECT_EQ(Write(LOG_SCREEN | LOG_INFO, longText), std::string(255, 'x') + "\n");
  std::string text = LogText();
  ASSERT_GE(text.size(), 4u + 255u + 2u);
  // Two empty lines take 4 bytes and the line end 2. The stamp and mark take 25 of the 255
  // characters, which leaves 230 of the text.
  EXPECT_EQ(text.size(), 4u + 255u + 2u);  // the time-stamped line is cut at 255 as well
}

TEST_F(LogTest, AppendsToAnExistingLog) {
  dir_.WriteFile("q.log", "older run\r\n");
  StartLog(LogPath(), LOG_INFO);
  Write(LOG_INFO, "new");
  std::regex expected("older run\r\n\r\n\r\n" + LinePattern(' ', "new"));
  EXPECT_TRUE(std::regex_match(LogText(), expected)) << LogText();
}

}  // namespace
}  // namespace qm
