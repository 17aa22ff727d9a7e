// system_services.cpp -- the platform-free services: Julian day arithmetic
// (ACM Algorithm 199), time splitting and environment expansion.
#include "support/system_services.h"

#include <atomic>
#include <cstdlib>

#include "support/text.h"

namespace qm {
namespace {

// Read by the older-parent scan's second thread too: atomic.
std::atomic<int32_t> g_memoryForTests{-1};

// Division rounded down, where C++ rounds toward zero: -1 / 86400 is 0, but this gives -1, the day
// before the epoch. b must not be 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

// Every negative value is stored as -1, which means no faked figure; 0 is a valid fake and stands
// for no memory at all.
void SetMemoryAvailableForTests(int32_t bytes) { g_memoryForTests.store(bytes < 0 ? -1 : bytes); }

int32_t MemoryAvailableForTests() { return g_memoryForTests.load(); }

// Years are counted from March, so that a leap day is the last day of its year and shifts no
// month. For 1 January 1970, y is 1969 and m is 10: 693960 + 25202 + 306 + 1 + 1721119 = 2440588.
// The arguments are not checked.
int32_t DayNumber(int32_t year, int32_t month, int32_t day) {
  const int64_t y = month < 3 ? year - 1 : year;
  const int64_t m = month < 3 ? month + 9 : month - 3;
  return static_cast<int32_t>((y / 100 * 146097) / 4 + (y % 100 * 1461) / 4 + (m * 153 + 2) / 5 +
                              day + 1721119);
}

// The inverse of DayNumber, for numbers from 1721120 up, where b is not negative. It counts in
// quarter days, so that 146097 per century and 1461 per four years stay whole. For 2440588, c is
// 102035, d is 1535 and e is 10, which gives 1 January 1970.
CalendarDate DateOfDayNumber(int32_t number) {
  const int64_t b = 4 * static_cast<int64_t>(number) - 6884477;
  const int64_t c = (b % 146097) | 3;
  const int64_t d = ((c % 1461 + 4) / 4) * 5;
  const int64_t e = (d - 3) / 153;
  CalendarDate date;
  date.day = static_cast<int32_t>(((d - 3) % 153 + 5) / 5);
  date.month = static_cast<int32_t>(e < 10 ? e + 3 : e - 9);
  // Months 10 and 11 of the March-based year are January and February, which belong to the next
  // calendar year.
  date.year = static_cast<int32_t>(100 * (b / 146097) + c / 1461 + (e >= 10 ? 1 : 0));
  return date;
}

CalendarDate Today() {
  CalendarDate date;
  ClockTime time;
  LocalDateTime(date, time);
  return date;
}

ClockTime TimeOfDay() {
  CalendarDate date;
  ClockTime time;
  LocalDateTime(date, time);
  return time;
}

int64_t SecondsNow() {
  CalendarDate date;
  ClockTime time;
  LocalDateTime(date, time);
  // Widened before the multiplication, because the product passes 32 bits after day 24855, in
  // January 2038.
  return static_cast<int64_t>(DayNumber(date.year, date.month, date.day) - kEpochDayNumber) * 86400 +
         time.hour * 3600 + time.minute * 60 + time.second;
}

int32_t SplitSeconds(int64_t seconds, DateTime& out) {
  // Rounding down keeps rest within 0..86399 before 1970 too: -1 second is day -1 with rest 86399,
  // or 31 December 1969 23:59:59.
  const int64_t days = FloorDiv(seconds, 86400);
  const int64_t rest = seconds - days * 86400;
  const CalendarDate date = DateOfDayNumber(static_cast<int32_t>(days + kEpochDayNumber));
  out.year = date.year;
  out.month = date.month;
  out.day = date.day;
  out.hour = static_cast<int32_t>(rest / 3600);
  out.minute = static_cast<int32_t>(rest % 3600 / 60);
  out.second = static_cast<int32_t>(rest % 60);
  return out.hour * 60 + out.minute;
}

// The fields are only cut out, not checked, so a month of 0 or 15 comes through as it is. Seconds
// are stored in steps of two, so the result is always even.
DateTime SplitPackedTime(uint32_t packed) {
  DateTime out;
  out.day = static_cast<int32_t>((packed >> 16) & 0x1F);
  out.month = static_cast<int32_t>((packed >> 21) & 0x0F);
  out.year = static_cast<int32_t>((packed >> 25) & 0x7F);
  out.second = static_cast<int32_t>((packed & 0x1F) * 2);
  out.minute = static_cast<int32_t>((packed >> 5) & 0x3F);
  out.hour = static_cast<int32_t>((packed >> 11) & 0x1F);
  return out;
}

std::string EnvironmentValue(std::string_view name) {
  if (name.empty()) return std::string();
  // The copy supplies the terminating zero that getenv needs and a string_view need not have.
  const char* value = std::getenv(std::string(name).c_str());
  return value ? ShortString(value) : std::string();
}

namespace {

std::string g_titleFirst;
std::string g_titleSecond;

// "first - second" without control bytes: area names must not reach the
// console as commands.
void ShowTitle() {
  std::string title;
  for (char c : g_titleFirst + " - " + g_titleSecond) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the comparison below,
    // losing accented letters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) title += c;
  }
  ShowConsoleTitle(title);
}

}  // namespace

void SetTitleFirst(std::string_view text) {
  // Stored with any control bytes; ShowTitle filters only what it shows.
  g_titleFirst = ShortString(text);
  ShowTitle();
}

void SetTitleSecond(std::string_view text) {
  g_titleSecond = ShortString(text);
  ShowTitle();
}

const std::string& TitleFirst() { return g_titleFirst; }
const std::string& TitleSecond() { return g_titleSecond; }

std::string ExpandEnvironment(std::string_view text, std::string_view openMark,
                              std::string_view closeMark) {
  std::string result = ShortString(text);
  if (openMark.empty() || closeMark.empty()) return result;
  for (int replaced = 0; replaced < kMaxEnvironmentReplacements; ++replaced) {
    // Searching from the start again also expands marks that came in with a value.
    const size_t open = result.find(openMark);
    if (open == std::string::npos) break;
    const size_t nameStart = open + openMark.size();
    const size_t close = result.find(closeMark, nameStart);
    // An opening mark without its closing mark ends the work and stays in the text, as in "50%
    // off".
    if (close == std::string::npos) break;
    const std::string value = EnvironmentValue(result.substr(nameStart, close - nameStart));
    // The cut applies after every round, so text pushed past 255 characters is gone before the
    // next search.
    result = ShortString(result.substr(0, open) + value + result.substr(close + closeMark.size()));
  }
  return result;
}

}  // namespace qm
