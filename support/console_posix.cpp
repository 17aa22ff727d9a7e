// console_posix.cpp -- the Escape key and the console title on a POSIX
// terminal. The terminal is switched to non-canonical, no-echo input only
// while the program runs and is restored on every way out (exit, SIGINT,
// SIGTERM); those signals count as an Escape press. They are taken only on
// the run's own thread: every other thread blocks them when it starts.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "support/system_services.h"

namespace qm {
namespace {

// Title push/pop and set sequences of xterm-compatible terminals.
constexpr char kTitlePush[] = "\033[22;0t";
constexpr char kTitlePop[] = "\033[23;0t";

struct ConsoleState {
  bool started = false;
  bool rawInput = false;  // stdin is a terminal in non-canonical mode
  termios savedTerminal{};
  int titleFd = -1;       // copy of stdout, kept even if stdout is redirected
  struct sigaction savedInt {};
  struct sigaction savedTerm {};
  std::deque<int> keys;   // decoded key presses not yet read
};

ConsoleState g_console;
// Written by the signal handler, read by the run: a signal handler may only
// touch atomics that take no lock.
std::atomic<int> g_signalEscape{0};
std::atomic<int> g_escapeEndsProgram{1};
static_assert(std::atomic<int>::is_always_lock_free);

// Kept off every thread but the run's: the two the handler takes, and
// SIGHUP, whose default end should come from the run's thread as well.
constexpr int kRunSignals[] = {SIGINT, SIGTERM, SIGHUP};

void WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t put = ::write(fd, data, length);
    if (put <= 0) return;
    data += put;
    length -= static_cast<size_t>(put);
  }
}

// Only async-signal-safe calls: used from the signal handler too.
void RestoreTerminal() {
  if (g_console.rawInput) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_console.savedTerminal);
    g_console.rawInput = false;
  }
  if (g_console.titleFd >= 0) {
    WriteAll(g_console.titleFd, kTitlePop, sizeof kTitlePop - 1);
    ::close(g_console.titleFd);
    g_console.titleFd = -1;
  }
}

void OnSignal(int signal) {
  g_signalEscape.store(1);
  if (g_escapeEndsProgram.load() != 0) {
    RestoreTerminal();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
}

// Moves waiting terminal input into the key queue. An escape sequence (ESC
// followed by "[" or "O" in the same read) is one key that is not Escape.
void CollectInput() {
  if (!g_console.rawInput) return;
  pollfd waiting{STDIN_FILENO, POLLIN, 0};
  if (::poll(&waiting, 1, 0) <= 0 || (waiting.revents & POLLIN) == 0) return;
  unsigned char bytes[64];
  const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
  for (ssize_t i = 0; i < got; ++i) {
    if (bytes[i] == kEscapeKey && i + 1 < got && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
      i += 2;
      while (i < got && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
      g_console.keys.push_back(0);
      continue;
    }
    g_console.keys.push_back(bytes[i]);
  }
}

}  // namespace

void ConsoleStart() {
  if (g_console.started) return;
  g_console.started = true;
  if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &g_console.savedTerminal) == 0) {
    termios raw = g_console.savedTerminal;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    g_console.rawInput = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  const char* term = std::getenv("TERM");
  if (::isatty(STDOUT_FILENO) && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0) {
    g_console.titleFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (g_console.titleFd >= 0) WriteAll(g_console.titleFd, kTitlePush, sizeof kTitlePush - 1);
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &g_console.savedInt);
  ::sigaction(SIGTERM, &action, &g_console.savedTerm);
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(ConsoleRestore);
  }
}

void ConsoleRestore() {
  if (!g_console.started) return;
  g_console.started = false;
  RestoreTerminal();
  ::sigaction(SIGINT, &g_console.savedInt, nullptr);
  ::sigaction(SIGTERM, &g_console.savedTerm, nullptr);
  g_console.keys.clear();
}

void SetEscapeEndsProgram(bool ends) { g_escapeEndsProgram.store(ends ? 1 : 0); }

// A signal the process gets is handled by some thread that does not block
// it: blocked everywhere else, it always lands on the run's thread, where
// the Escape flag is read and the terminal may be restored.
void BlockRunSignalsInThisThread() {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (const int signal : kRunSignals) sigaddset(&blocked, signal);
  ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

bool KeyPressed() {
  if (g_signalEscape.load() != 0) return true;
  if (g_console.keys.empty()) CollectInput();
  return !g_console.keys.empty();
}

int ReadKey() {
  while (true) {
    if (g_signalEscape.exchange(0) != 0) return kEscapeKey;
    if (KeyPressed() && !g_console.keys.empty()) {
      const int key = g_console.keys.front();
      g_console.keys.pop_front();
      return key;
    }
    pollfd waiting{STDIN_FILENO, POLLIN, 0};
    ::poll(&waiting, g_console.rawInput ? 1 : 0, 100);
  }
}

void ShowConsoleTitle(const std::string& title) {
  if (g_console.titleFd < 0) return;
  const std::string sequence = "\033]0;" + title + '\007';
  WriteAll(g_console.titleFd, sequence.data(), sequence.size());
}

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace qm
