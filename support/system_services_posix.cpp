// system_services_posix.cpp -- memory, local time and the environment on
// POSIX systems (/proc/meminfo, localtime_r, environ).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sched.h>
#include <sys/utsname.h>

#include "support/system_services.h"
#include "support/text.h"

extern char** environ;

namespace qm {

int32_t MemoryAvailable() {
  std::FILE* file = std::fopen("/proc/meminfo", "r");
  if (file == nullptr) return 0;
  char line[256];
  long long kilobytes = 0;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    long long value = 0;
    if (std::sscanf(line, "MemAvailable: %lld", &value) == 1 ||
        std::sscanf(line, "SwapFree: %lld", &value) == 1) {
      kilobytes += value;
    }
  }
  std::fclose(file);
  const long long bytes = kilobytes * 1024;
  return bytes > 2147483647LL ? 2147483647 : static_cast<int32_t>(bytes);
}

int32_t ProcessorsAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(CPU_COUNT(&set), 1);
}

void LocalDateTime(CalendarDate& date, ClockTime& time) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  date.year = local.tm_year + 1900;
  date.month = local.tm_mon + 1;
  date.day = local.tm_mday;
  time.hour = local.tm_hour;
  time.minute = local.tm_min;
  time.second = local.tm_sec;
}

std::string PlatformDescription() {
  struct utsname names {};
  if (::uname(&names) != 0) return "POSIX";
  return std::string(names.sysname) + " " + names.machine;
}

const char* SystemFamily() { return "UNIX"; }

namespace {

// The n-th entry (1-based) not beginning with "=", or null; counts them all
// when n is 0 (result in count).
const char* WalkEnvironment(int32_t n, int32_t& count) {
  count = 0;
  if (environ == nullptr) return nullptr;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if ((*entry)[0] == '\0' || (*entry)[0] == '=') continue;
    if (++count == n) return *entry;
  }
  return nullptr;
}

}  // namespace

int32_t EnvironmentCount() {
  int32_t count = 0;
  WalkEnvironment(0, count);
  return count;
}

std::string EnvironmentEntry(int32_t index) {
  int32_t count = 0;
  const char* entry = index > 0 ? WalkEnvironment(index, count) : nullptr;
  return entry ? ShortString(entry) : std::string();
}

}  // namespace qm
