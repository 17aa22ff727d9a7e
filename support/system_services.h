// system_services.h -- what the program asks the system directly: available
// memory, local date and time with Julian day arithmetic, the environment,
// the Escape key and the console title.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

// Available memory plus free swap in bytes, capped at 2147483647.
int32_t MemoryAvailable();

// The processors this process may run on (its affinity), at least 1.
int32_t ProcessorsAvailable();

struct CalendarDate {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
};
struct ClockTime {
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
};
struct DateTime {
  int32_t year = 0;  // SplitPackedTime: years since 1980
  int32_t month = 0;
  int32_t day = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
};

constexpr int32_t kEpochDayNumber = 2440588;  // 1 January 1970

CalendarDate Today();    // local
ClockTime TimeOfDay();   // local
// Both from one reading of the clock.
void LocalDateTime(CalendarDate& date, ClockTime& time);
// Julian day numbers (ACM Algorithm 199).
int32_t DayNumber(int32_t year, int32_t month, int32_t day);
CalendarDate DateOfDayNumber(int32_t number);
// Local date and time as seconds since 1 January 1970 00:00, no zone applied.
int64_t SecondsNow();
// Seconds since 1970 to date and time; returns the minutes since midnight.
int32_t SplitSeconds(int64_t seconds, DateTime& out);
// A FAT-style packed time stamp (date in the high 16 bits).
DateTime SplitPackedTime(uint32_t packed);

// The system and machine the program runs on, e.g. "Linux x86_64".
std::string PlatformDescription();
// The family of the system as configurations shared with other FidoNet
// programs name it (husky's [OS]): "UNIX", or "WIN" on Windows.
const char* SystemFamily();

// Value of the variable, cut to 255 characters; empty when unset.
std::string EnvironmentValue(std::string_view name);
// Entries "NAME=value" (cut to 255), 1-based, in the environment's order.
int32_t EnvironmentCount();
std::string EnvironmentEntry(int32_t index);

// Replaces each openMark NAME closeMark by the variable's value, starting
// again from the beginning after every replacement; at most
// kMaxEnvironmentReplacements replacements per text, so a value that holds
// its own marked name cannot loop for ever. Result cut to 255 characters.
constexpr int kMaxEnvironmentReplacements = 64;
std::string ExpandEnvironment(std::string_view text, std::string_view openMark,
                              std::string_view closeMark);

// Console. ConsoleStart puts the terminal (when stdin is one) into
// non-canonical, no-echo mode, pushes the terminal title and catches
// SIGINT/SIGTERM; ConsoleRestore undoes all of it and is also run at exit
// and on those signals. SIGINT/SIGTERM count as an Escape press; when
// SetEscapeEndsProgram(true) they end the program at once, after restoring.
void ConsoleStart();
void ConsoleRestore();
void SetEscapeEndsProgram(bool ends);

constexpr int kEscapeKey = 27;
// True when a key press is waiting (never waits).
bool KeyPressed();
// Waits for a key press and returns its character (27 for Escape).
int ReadKey();

// Console title "first - second" (xterm title sequence; only when stdout is a
// terminal and TERM is set and not "dumb"). The first part starts empty: the
// terminal's own title is pushed at ConsoleStart and popped at ConsoleRestore.
void SetTitleFirst(std::string_view text);
void SetTitleSecond(std::string_view text);
const std::string& TitleFirst();
const std::string& TitleSecond();
// Shows a title on the console the platform's way (console_<platform>.cpp);
// the text holds no control bytes. Nothing happens without a console.
void ShowConsoleTitle(const std::string& title);

}  // namespace qm
