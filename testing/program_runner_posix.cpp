// program_runner_posix.cpp -- fork/exec with captured output, and scratch
// directories, on POSIX systems.
#include "testing/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace qm::testing {

namespace {

// Reads both pipes to their ends. While `killNow` is given it is asked
// between short waits, and the child gets SIGKILL when it says so.
void ReadBoth(int outFd, int errFd, std::string& out, std::string& err, pid_t child,
              const std::function<bool()>* killNow) {
  // Both pipes are watched in one loop because a child blocked on a full stderr pipe would hang
  // for good if stdout were read to its end first.
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  char buffer[4096];
  while (open > 0) {
    // 20000 nanoseconds are 20 microseconds, finer than the milliseconds poll can express, hence
    // ppoll. Without killNow the timeout is null and the call sleeps until a pipe has something to
    // report.
    timespec wait{0, 20000};
    if (::ppoll(fds, 2, killNow != nullptr ? &wait : nullptr, nullptr) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (killNow != nullptr && (*killNow)()) {
      ::kill(child, SIGKILL);
      // With the question dropped after the kill, the loop goes back to untimed waits and still
      // collects what the child wrote before it died.
      killNow = nullptr;
    }
    for (int i = 0; i < 2; ++i) {
      // The test is for a nonzero revents, not for POLLIN alone, so a bare hang-up also reaches
      // read, which then reports the end of the pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // ppoll skips negative descriptors, so the slot stays in the array while the other pipe is
        // still read.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

#ifdef QM_PROGRAM_EMULATOR
// The first bytes of an ELF file that tell its machine: class, byte order
// and machine number; empty for any other file.
std::string MachineOf(const std::string& path) {
  char header[20] = {};
  std::ifstream file(path, std::ios::binary);
  // A file shorter than 20 bytes fails the read and counts as no ELF file, just as a missing one
  // does.
  if (!file.read(header, sizeof header) || std::string(header, 4) != "\177ELF") return std::string();
  return std::string{header[4], header[5], header[18], header[19]};
}
#endif

}  // namespace

std::vector<std::string> EmulatorFor(const std::string& program) {
#ifdef QM_PROGRAM_EMULATOR
  // A program of the machine this test runs on (its own machine, as the
  // emulator shows it) is started through the emulator.
  static const std::string own = MachineOf("/proc/self/exe");
  // A script or an unreadable program gives an empty machine, which must not match; the check on
  // `own` keeps two empty strings from comparing equal.
  if (!own.empty() && MachineOf(program) == own) {
    std::vector<std::string> words;
    std::istringstream list(QM_PROGRAM_EMULATOR);
    // Words are split at '|', so they may hold blanks: "emu|-L|/my root" gives three words.
    for (std::string word; std::getline(list, word, '|');) words.push_back(word);
    return words;
  }
#else
  (void)program;
#endif
  return {};
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workDir,
                         const std::vector<std::string>& extraEnvironment) {
  // nullptr becomes an empty std::function, which the callee takes as a run without a kill
  // question.
  return RunProgramKilled(program, args, workDir, nullptr, extraEnvironment);
}

ProgramResult RunProgramKilled(const std::string& program, const std::vector<std::string>& args,
                               const std::string& workDir, const std::function<bool()>& killNow,
                               const std::vector<std::string>& extraEnvironment) {
  int outPipe[2], errPipe[2];
  if (::pipe(outPipe) != 0) throw std::runtime_error("pipe failed");
  if (::pipe(errPipe) != 0) throw std::runtime_error("pipe failed");

  // The emulator's words go in front of the program: with "emu|-q", program p and argument a, the
  // file executed is emu and argv is emu, -q, p, a. Without an emulator, file and argv[0] are both
  // p.
  std::vector<std::string> argStore = EmulatorFor(program);
  const std::string file = argStore.empty() ? program : argStore.front();
  argStore.push_back(program);
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers are taken only once argStore is complete, since a later push_back could move the
  // strings they point into.
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore = extraEnvironment;

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    // The directory changes before execv, so a relative program path is looked up from workDir.
    // Exit code 126 reports a failed chdir and 127 a failed execv; _exit leaves the stdio buffers
    // copied from the parent unflushed, so their text is not written twice.
    if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) ::_exit(126);
    // putenv keeps the pointer itself, so envStore has to stay alive until execv replaces the
    // process.
    for (std::string& entry : envStore) ::putenv(entry.data());
    ::execv(file.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ProgramResult result;
  // The parent has closed its write ends by now; otherwise the reads would never see the end.
  // Reading also comes before waitpid, because a child stuck on a full pipe would not exit.
  ReadBoth(outPipe[0], errPipe[0], result.output, result.errors, pid, killNow ? &killNow : nullptr);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // As shells do it, a death by signal becomes 128 plus its number: SIGKILL, 9, gives 137.
    result.exitCode = 128 + WTERMSIG(status);
  }
  return result;
}

void SetVariable(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void UnsetVariable(const std::string& name) { ::unsetenv(name.c_str()); }

// localtime_r fills the caller's own struct, not the static one that localtime shares between
// callers.
std::tm LocalTime(std::time_t t) {
  std::tm local{};
  ::localtime_r(&t, &local);
  return local;
}

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillmar-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  // The closing slash lets the other methods build a path by plain concatenation of path_ and
  // name.
  path_ = pattern + "/";
}

}  // namespace qm::testing
