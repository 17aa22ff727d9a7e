// system_services_test.cpp -- day numbers, time splitting, the environment
// and its expansion, memory, the console title parts. (Signals and Ctrl-C:
// system_services_<platform>_test.cpp.)
#include "support/system_services.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <string>

#include "testing/program_runner.h"

namespace qm {
namespace {

// Checks the platform-free services against fixed values and the system-backed ones against what
// can be known of any machine. Day numbers come first, since the splitting of seconds and the
// local clock both rest on them. The environment tests set their own QM_TEST_ variables before
// reading them, so they do not depend on each other's order. Memory and processors are only
// checked for a sensible range.
TEST(SystemServicesTest, DayNumbers) {
  EXPECT_EQ(DayNumber(1970, 1, 1), 2440588);
  // 2000 is divisible by 400 and so a leap year: 29 February exists and is the day just before 1
  // March.
  EXPECT_EQ(DayNumber(2000, 2, 29) - DayNumber(2000, 3, 1), -1);
  EXPECT_EQ(DayNumber(2024, 3, 1) - DayNumber(2024, 2, 28), 2);  // leap year
  EXPECT_EQ(DayNumber(2023, 3, 1) - DayNumber(2023, 2, 28), 1);
  EXPECT_EQ(DayNumber(2000, 1, 1), 2451545);
  const CalendarDate epoch = DateOfDayNumber(2440588);
  EXPECT_EQ(epoch.year, 1970);
  EXPECT_EQ(epoch.month, 1);
  EXPECT_EQ(epoch.day, 1);
  // Every day from 1900 to 2100 survives the round trip.
  for (int32_t n = DayNumber(1900, 3, 1); n <= DayNumber(2100, 12, 31); ++n) {
    const CalendarDate d = DateOfDayNumber(n);
    // ASSERT stops at the first wrong day; EXPECT could report more than 73000 of them.
    ASSERT_EQ(DayNumber(d.year, d.month, d.day), n);
    // The round trip alone would accept odd dates, because DayNumber does not check its arguments:
    // day 0 of April has the same number as 31 March.
    ASSERT_GE(d.month, 1);
    ASSERT_LE(d.month, 12);
    ASSERT_GE(d.day, 1);
    ASSERT_LE(d.day, 31);
  }
}

// The return value drops the seconds: 86399 is 23:59:59 and gives 23 * 60 + 59 = 1439. 951782400
// is midnight of 29 February 2000, and the 3661 added to it is one hour, one minute and one
// second.
TEST(SystemServicesTest, SplitSeconds) {
  struct Case {
    int64_t seconds;
    DateTime want;
    int32_t minutes;
  } cases[] = {
      {0, {1970, 1, 1, 0, 0, 0}, 0},
      {86399, {1970, 1, 1, 23, 59, 59}, 1439},
      {86400, {1970, 1, 2, 0, 0, 0}, 0},
      {951782400 + 3661, {2000, 2, 29, 1, 1, 1}, 61},
      {4102444799LL, {2099, 12, 31, 23, 59, 59}, 1439},  // beyond 32-bit signed
  };
  for (const Case& c : cases) {
    DateTime out;
    EXPECT_EQ(SplitSeconds(c.seconds, out), c.minutes) << c.seconds;
    EXPECT_EQ(out.year, c.want.year) << c.seconds;
    EXPECT_EQ(out.month, c.want.month) << c.seconds;
    EXPECT_EQ(out.day, c.want.day) << c.seconds;
    EXPECT_EQ(out.hour, c.want.hour) << c.seconds;
    EXPECT_EQ(out.minute, c.want.minute) << c.seconds;
    EXPECT_EQ(out.second, c.want.second) << c.seconds;
  }
}

TEST(SystemServicesTest, SplitPackedTime) {
  // 2021-06-15 13:45:58: year field 41, seconds stored halved.
  const uint32_t date = (41u << 9) | (6u << 5) | 15u;
  const uint32_t time = (13u << 11) | (45u << 5) | 29u;
  const DateTime t = SplitPackedTime((date << 16) | time);
  // The year is the bare 7-bit field; adding 1980 to get 2021 is left to the caller.
  EXPECT_EQ(t.year, 41);
  EXPECT_EQ(t.month, 6);
  EXPECT_EQ(t.day, 15);
  EXPECT_EQ(t.hour, 13);
  EXPECT_EQ(t.minute, 45);
  EXPECT_EQ(t.second, 58);
}

TEST(SystemServicesTest, LocalClock) {
  const std::time_t now = std::time(nullptr);
  const std::tm local = testing::LocalTime(now);
  // Local time as seconds since 1970, no zone applied.
  const int64_t expected =
      (int64_t{DayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday)} -
       kEpochDayNumber) * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  // The clock is read twice, here and in SecondsNow, and may tick in between, so a small
  // difference is allowed.
  EXPECT_LE(std::llabs(SecondsNow() - expected), 2);
  const CalendarDate today = Today();
  EXPECT_GE(today.year, 2020);
  const ClockTime clock = TimeOfDay();
  EXPECT_LT(clock.hour, 24);
}

TEST(SystemServicesTest, Environment) {
  testing::SetVariable("QM_TEST_FIDO", "D:\\f");
  testing::UnsetVariable("QM_TEST_UNSET");
  EXPECT_EQ(EnvironmentValue("QM_TEST_FIDO"), "D:\\f");
  EXPECT_EQ(EnvironmentValue("QM_TEST_UNSET"), "");
  EXPECT_EQ(EnvironmentValue(""), "");
  // One value longer than 255 characters shows that the cut is made and that it keeps the
  // beginning.
  testing::SetVariable("QM_TEST_LONG", std::string(300, 'v'));
  EXPECT_EQ(EnvironmentValue("QM_TEST_LONG"), std::string(255, 'v'));

  // The position of an entry in the environment is not known, so the whole list is searched for
  // it.
  bool seen = false;
  const int32_t count = EnvironmentCount();
  for (int32_t i = 1; i <= count; ++i) {
    const std::string entry = EnvironmentEntry(i);
    EXPECT_NE(entry.find('='), std::string::npos);
    // Entries that begin with "=" must be left out of the count and of the numbering alike, or the
    // indexes up to count would not match.
    EXPECT_NE(entry[0], '=');
    seen = seen || entry == "QM_TEST_FIDO=D:\\f";
  }
  EXPECT_TRUE(seen);
  // Indexes run from 1 to count; the one below and the one above both give an empty string.
  EXPECT_EQ(EnvironmentEntry(0), "");
  EXPECT_EQ(EnvironmentEntry(count + 1), "");
  testing::UnsetVariable("QM_TEST_LONG");
}

TEST(SystemServicesTest, ExpandEnvironment) {
  testing::SetVariable("QM_TEST_FIDO", "D:\\f");
  testing::UnsetVariable("QM_TEST_UNSET");
  // Each round turns the marked name into "x" and the same marked name, so 64 replacements leave
  // 64 times "x" with the name still behind them.
  testing::SetVariable("QM_TEST_SELF", "x%QM_TEST_SELF%");
  struct Case {
    const char* text;
    const char* open;
    const char* close;
    std::string want;
  } cases[] = {
      {"C:\\%QM_TEST_FIDO%\\msg", "%", "%", "C:\\D:\\f\\msg"},
      {"C:\\%QM_TEST_UNSET%\\msg", "%", "%", "C:\\\\msg"},
      {"50% off", "%", "%", "50% off"},
      {"%QM_TEST_FIDO%", "", "%", "%QM_TEST_FIDO%"},
      {"%QM_TEST_FIDO%", "%", "", "%QM_TEST_FIDO%"},
      {"${QM_TEST_FIDO}/a", "${", "}", "D:\\f/a"},
      {"%QM_TEST_FIDO%%QM_TEST_FIDO%", "%", "%", "D:\\fD:\\f"},
      // A value holding its own marked name stops after a bounded number of
      // replacements instead of looping for ever.
      {"%QM_TEST_SELF%", "%", "%",
       std::string(kMaxEnvironmentReplacements, 'x') + "%QM_TEST_SELF%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExpandEnvironment(c.text, c.open, c.close), c.want) << c.text;
  }
  // The first replacement gives 200 + 13 = 213 characters, which still fits and keeps the second
  // name whole; the second gives 400, cut to 255.
  testing::SetVariable("QM_TEST_BIG", std::string(200, 'b'));
  EXPECT_EQ(ExpandEnvironment("%QM_TEST_BIG%%QM_TEST_BIG%", "%", "%").size(), 255u);
  testing::UnsetVariable("QM_TEST_SELF");
  testing::UnsetVariable("QM_TEST_BIG");
}

TEST(SystemServicesTest, MemoryAvailable) {
  // The true figure differs from machine to machine, so only its range is checked. A control group
  // with no room left would give 0 and fail here.
  const int32_t memory = MemoryAvailable();
  EXPECT_GT(memory, 0);
  EXPECT_LE(memory, 2147483647);
}

TEST(SystemServicesTest, ProcessorsAvailable) { EXPECT_GE(ProcessorsAvailable(), 1); }

TEST(SystemServicesTest, TitleParts) {
  SetTitleFirst("Quillmar");
  SetTitleSecond("FIDO.TEST");
  EXPECT_EQ(TitleFirst(), "Quillmar");
  EXPECT_EQ(TitleSecond(), "FIDO.TEST");
  // An empty text clears the second part instead of being ignored.
  SetTitleSecond("");
  EXPECT_EQ(TitleSecond(), "");
}

}  // namespace
}  // namespace qm
