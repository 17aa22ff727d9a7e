// console_win32.cpp -- the Escape key and the console title on a Windows
// console. Keys come from the console input buffer; Ctrl-C and Ctrl-Break
// count as an Escape press. The title the console had at the start is put
// back on every way out. Without a console (output to a file or a pipe, no
// input console) all of this quietly does nothing.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <deque>

#include "support/system_services.h"

namespace qm {
namespace {

// GetConsoleTitleA's longest title.
constexpr DWORD kMaxTitle = 1024;

struct ConsoleState {
  bool started = false;
  HANDLE input = nullptr;  // the console input buffer, when stdin is one
  bool titleSaved = false;
  std::string savedTitle;
  std::deque<int> keys;    // key presses not yet read
};

ConsoleState g_console;
volatile LONG g_signalEscape = 0;
volatile LONG g_escapeEndsProgram = 1;

void RestoreTitle() {
  if (g_console.titleSaved) ::SetConsoleTitleA(g_console.savedTitle.c_str());
}

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  ::InterlockedExchange(&g_signalEscape, 1);
  if (g_escapeEndsProgram) {
    RestoreTitle();
    return FALSE;  // the next handler, the system's, ends the process
  }
  return TRUE;
}

// Moves waiting key presses from the console input buffer into the queue;
// other events (key releases, mouse, focus, size) are dropped. A key without
// a character (arrows, function keys) is one key that is not Escape.
void CollectInput() {
  if (g_console.input == nullptr) return;
  while (true) {
    DWORD waiting = 0;
    if (!::GetNumberOfConsoleInputEvents(g_console.input, &waiting) || waiting == 0) return;
    INPUT_RECORD records[32];
    DWORD got = 0;
    if (!::ReadConsoleInputA(g_console.input, records, 32, &got) || got == 0) return;
    for (DWORD i = 0; i < got; ++i) {
      if (records[i].EventType != KEY_EVENT || !records[i].Event.KeyEvent.bKeyDown) continue;
      const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      const int character = static_cast<unsigned char>(key.uChar.AsciiChar);
      if (character == 0 && (key.wVirtualKeyCode == VK_SHIFT || key.wVirtualKeyCode == VK_CONTROL ||
                             key.wVirtualKeyCode == VK_MENU)) {
        continue;  // a modifier on its own is no key press
      }
      for (WORD n = 0; n < (key.wRepeatCount == 0 ? 1 : key.wRepeatCount); ++n) {
        g_console.keys.push_back(character);
      }
    }
  }
}

}  // namespace

void ConsoleStart() {
  if (g_console.started) return;
  g_console.started = true;
  // The program's lines end in "\n" alone, as on Linux: the console starts a
  // new line for it, and output sent to a file or a pipe holds the same bytes
  // on both systems (the C runtime's text mode would add a "\r" to each).
  std::fflush(stdout);
  std::fflush(stderr);
  ::_setmode(_fileno(stdout), _O_BINARY);
  ::_setmode(_fileno(stderr), _O_BINARY);
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  g_console.input =
      input != nullptr && input != INVALID_HANDLE_VALUE && ::GetConsoleMode(input, &mode) ? input
                                                                                         : nullptr;
  // Only a process with a console has a title; GetConsoleTitleA fails
  // without one (and returns 0 for an empty title, which is kept then).
  char title[kMaxTitle] = {};
  const DWORD length = ::GetConsoleTitleA(title, kMaxTitle);
  g_console.titleSaved = length > 0 || ::GetConsoleWindow() != nullptr;
  g_console.savedTitle.assign(title, length < kMaxTitle ? length : kMaxTitle - 1);
  ::SetConsoleCtrlHandler(OnControl, TRUE);
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(ConsoleRestore);
  }
}

void ConsoleRestore() {
  if (!g_console.started) return;
  g_console.started = false;
  RestoreTitle();
  g_console.titleSaved = false;
  ::SetConsoleCtrlHandler(OnControl, FALSE);
  g_console.input = nullptr;
  g_console.keys.clear();
}

// Console control events come on a thread the system starts for them; no
// thread of the program's own needs keeping them off.
void BlockRunSignalsInThisThread() {}

void SetEscapeEndsProgram(bool ends) { ::InterlockedExchange(&g_escapeEndsProgram, ends ? 1 : 0); }

bool KeyPressed() {
  if (g_signalEscape) return true;
  if (g_console.keys.empty()) CollectInput();
  return !g_console.keys.empty();
}

int ReadKey() {
  while (true) {
    if (::InterlockedExchange(&g_signalEscape, 0) != 0) return kEscapeKey;
    if (KeyPressed() && !g_console.keys.empty()) {
      const int key = g_console.keys.front();
      g_console.keys.pop_front();
      return key;
    }
    if (g_console.input != nullptr) {
      ::WaitForSingleObject(g_console.input, 100);
    } else {
      ::Sleep(100);
    }
  }
}

void ShowConsoleTitle(const std::string& title) {
  if (g_console.titleSaved) ::SetConsoleTitleA(title.c_str());
}

// A console handle answers GetConsoleMode; a file, a pipe or NUL does not.
bool StandardOutputIsTerminal() {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return output != nullptr && output != INVALID_HANDLE_VALUE && ::GetConsoleMode(output, &mode);
}

}  // namespace qm
