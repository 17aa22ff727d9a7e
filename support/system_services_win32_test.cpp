// system_services_win32_test.cpp -- Ctrl-C and Ctrl-Break count as Escape;
// the console title is set while the program runs and put back at the end;
// available memory is physical memory plus page file, capped.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support/system_services.h"

namespace qm {
namespace {

// The tests run with their output in a pipe and perhaps no console at all:
// they get one of their own.
bool HaveConsole() { return ::GetConsoleWindow() != nullptr || ::AllocConsole(); }

// Waits (at most two seconds) for the handler, which the system runs on a
// thread of its own.
bool EscapeArrives() {
  for (int i = 0; i < 200; ++i) {
    if (KeyPressed()) return true;
    ::Sleep(10);
  }
  return false;
}

TEST(SystemServicesTest, ControlCAndControlBreakCountAsEscape) {
  if (!HaveConsole()) GTEST_SKIP() << "no console for this process";
  ConsoleStart();
  SetEscapeEndsProgram(false);
  for (const DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}}) {
    SCOPED_TRACE(event == CTRL_C_EVENT ? "Ctrl-C" : "Ctrl-Break");
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(event, 0));
    EXPECT_TRUE(EscapeArrives());
    EXPECT_TRUE(KeyPressed());  // stays pending until read
    EXPECT_EQ(ReadKey(), kEscapeKey);
  }
  ConsoleRestore();
  SetEscapeEndsProgram(true);
}

TEST(SystemServicesTest, ConsoleTitleIsPutBack) {
  if (!HaveConsole()) GTEST_SKIP() << "no console for this process";
  ASSERT_TRUE(::SetConsoleTitleA("sysop's title"));
  ConsoleStart();
  SetTitleFirst("Quillmar");
  SetTitleSecond("FIDO.TEST");
  char title[256] = {};
  ::GetConsoleTitleA(title, sizeof title);
  EXPECT_EQ(std::string(title), "Quillmar - FIDO.TEST");
  ConsoleRestore();
  ::GetConsoleTitleA(title, sizeof title);
  EXPECT_EQ(std::string(title), "sysop's title");
  SetTitleFirst("");
  SetTitleSecond("");
}

TEST(SystemServicesTest, MemoryIsPhysicalPlusPageFileCapped) {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  ASSERT_TRUE(::GlobalMemoryStatusEx(&status));
  const unsigned long long sum = status.ullAvailPhys + status.ullAvailPageFile;
  const int32_t memory = MemoryAvailable();
  if (sum >= 2147483647ULL) {
    EXPECT_EQ(memory, 2147483647);
  } else {
    EXPECT_GT(memory, 0);  // the figures move between the two readings
  }
}

}  // namespace
}  // namespace qm
