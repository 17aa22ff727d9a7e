// system_services_posix.cpp -- memory, processors, local time and the
// environment on POSIX systems. Memory and processors are asked of the
// system's own sources first (system_probes.h: /proc/meminfo, cgroups and the
// affinity mask on Linux) and of sysconf where those have no answer.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sys/utsname.h>

#include "support/system_figures.h"
#include "support/system_probes.h"
#include "support/system_services.h"
#include "support/text.h"

extern char** environ;

namespace qm {

namespace {

// The free physical pages as sysconf counts them (glibc asks the kernel
// directly, without /proc); nothing where the system has no such count.
std::optional<int64_t> FreePages() {
#ifdef _SC_AVPHYS_PAGES
  const long pages = ::sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) {
    return std::min<int64_t>(int64_t{pages}, kLargestMemoryCount) * pageSize;
  }
#endif
  return std::nullopt;
}

}  // namespace

int32_t MemoryAvailable() {
  if (const int32_t faked = MemoryAvailableForTests(); faked >= 0) return faked;
  const std::optional<int64_t> system = probes::SystemMemoryAvailable();
  return ChooseMemoryAvailable(system, system ? std::nullopt : FreePages(),
                               probes::ControlGroupMemoryRoom());
}

int32_t ProcessorsAvailable() {
  if (const std::optional<int32_t> mask = probes::AffinityProcessors()) return *mask;
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int32_t>(std::min<long>(online, 4096)) : 1;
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
