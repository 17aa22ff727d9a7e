// system_services_win32.cpp -- memory, local time and the environment on
// Windows (GlobalMemoryStatusEx, GetLocalTime, the environment block).
#include <windows.h>

#include <cstring>

#include "support/system_services.h"
#include "support/text.h"

namespace qm {

int32_t MemoryAvailable() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return 0;
  // ullAvailPageFile is the commit charge still available, which counts
  // physical memory and the page file together; the two are added as
  // the 32-bit program did, and the sum is capped the same way.
  const unsigned long long bytes = status.ullAvailPhys + status.ullAvailPageFile;
  return bytes > 2147483647ULL ? 2147483647 : static_cast<int32_t>(bytes);
}

int32_t ProcessorsAvailable() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return 1;
  int32_t count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count > 0 ? count : 1;
}

void LocalDateTime(CalendarDate& date, ClockTime& time) {
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  date.year = local.wYear;
  date.month = local.wMonth;
  date.day = local.wDay;
  time.hour = local.wHour;
  time.minute = local.wMinute;
  time.second = local.wSecond;
}

std::string PlatformDescription() {
  SYSTEM_INFO info{};
  ::GetNativeSystemInfo(&info);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64: return "Windows x86_64";
    case PROCESSOR_ARCHITECTURE_ARM64: return "Windows arm64";
    case PROCESSOR_ARCHITECTURE_INTEL: return "Windows x86";
    default: return "Windows";
  }
}

const char* SystemFamily() { return "WIN"; }

namespace {

// The process's environment block, given back when the walk ends.
class EnvironmentBlock {
 public:
  EnvironmentBlock() : block_(::GetEnvironmentStringsA()) {}
  ~EnvironmentBlock() {
    if (block_ != nullptr) ::FreeEnvironmentStringsA(block_);
  }
  EnvironmentBlock(const EnvironmentBlock&) = delete;
  EnvironmentBlock& operator=(const EnvironmentBlock&) = delete;

  // The n-th entry (1-based) not beginning with "=" (Windows keeps the
  // current directories of the drives there), or null; counts them all when
  // n is 0 (result in count).
  const char* Walk(int32_t n, int32_t& count) const {
    count = 0;
    if (block_ == nullptr) return nullptr;
    for (const char* entry = block_; *entry != '\0'; entry += std::strlen(entry) + 1) {
      if (entry[0] == '=') continue;
      if (++count == n) return entry;
    }
    return nullptr;
  }

 private:
  char* block_;
};

}  // namespace

int32_t EnvironmentCount() {
  int32_t count = 0;
  EnvironmentBlock().Walk(0, count);
  return count;
}

std::string EnvironmentEntry(int32_t index) {
  if (index <= 0) return std::string();
  EnvironmentBlock block;
  int32_t count = 0;
  const char* entry = block.Walk(index, count);
  return entry ? ShortString(entry) : std::string();
}

}  // namespace qm
