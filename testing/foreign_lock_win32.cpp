// foreign_lock_win32.cpp -- the lock holder on Windows. There is no fork:
// the test program starts itself again with QM_FOREIGN_LOCK naming the file.
// Before main runs, that second process takes LockFile on the byte asked
// (byte 0 is the lock Windows JAM tossers take), writes 'y' or 'n' to its standard output, which
// is a pipe to the first, holds the lock for the time asked and then waits
// to be ended.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "testing/foreign_lock.h"

namespace qm::testing {
namespace {

constexpr char kPathVariable[] = "QM_FOREIGN_LOCK";
constexpr char kHoldVariable[] = "QM_FOREIGN_LOCK_MS";
constexpr char kOffsetVariable[] = "QM_FOREIGN_LOCK_AT";

[[noreturn]] void HoldLock(const char* path) {
  HANDLE file = ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  const char* at = std::getenv(kOffsetVariable);
  const DWORD offset = at ? static_cast<DWORD>(std::strtoul(at, nullptr, 10)) : 0;
  const bool locked = file != INVALID_HANDLE_VALUE && ::LockFile(file, offset, 0, 1, 0);
  const char ok = locked ? 'y' : 'n';
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), &ok, 1, &written, nullptr);
  const char* hold = std::getenv(kHoldVariable);
  ::Sleep(hold ? static_cast<DWORD>(std::strtoul(hold, nullptr, 10)) : 60000);
  if (locked) ::UnlockFile(file, offset, 0, 1, 0);
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  ::Sleep(INFINITE);  // until ended
  ::ExitProcess(0);
}

// Runs before main in every program that holds a ForeignLock.
const bool g_holder = [] {
  if (const char* path = std::getenv(kPathVariable)) HoldLock(path);
  return false;
}();

}  // namespace

ForeignLock::ForeignLock(const std::string& path, std::chrono::milliseconds holdFor,
                         int64_t offset) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return;
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  char self[MAX_PATH + 1] = {};
  const DWORD length = ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string commandLine = "\"" + std::string(self, length) + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  // The child inherits this process's environment with the three variables.
  ::SetEnvironmentVariableA(kPathVariable, path.c_str());
  ::SetEnvironmentVariableA(kHoldVariable, std::to_string(holdFor.count()).c_str());
  ::SetEnvironmentVariableA(kOffsetVariable, std::to_string(offset).c_str());
  const BOOL started = ::CreateProcessA(self, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
  ::SetEnvironmentVariableA(kPathVariable, nullptr);
  ::SetEnvironmentVariableA(kHoldVariable, nullptr);
  ::SetEnvironmentVariableA(kOffsetVariable, nullptr);
  ::CloseHandle(writeEnd);
  if (started) {
    char ok = 0;
    DWORD got = 0;
    held_ = ::ReadFile(readEnd, &ok, 1, &got, nullptr) && got == 1 && ok == 'y';
    ::CloseHandle(process.hThread);
    process_ = reinterpret_cast<intptr_t>(process.hProcess);
  }
  ::CloseHandle(readEnd);
}

ForeignLock::~ForeignLock() {
  if (process_ == -1) return;
  const auto process = reinterpret_cast<HANDLE>(process_);
  ::TerminateProcess(process, 0);
  ::WaitForSingleObject(process, INFINITE);
  ::CloseHandle(process);
}

}  // namespace qm::testing
