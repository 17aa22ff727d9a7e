// program_runner_win32.cpp -- CreateProcessA with captured output, and
// scratch directories, on Windows.
#include <windows.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testing/program_runner.h"

namespace qm::testing {

namespace {

// One argument quoted so that the C runtime's parser gives it back
// unchanged: backslashes are literal unless they precede a double quote.
std::string QuoteArgument(const std::string& arg) {
  // An empty argument must be quoted, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string quoted = "\"";
  // Backslashes are counted, not copied, until the next character shows whether they need
  // doubling.
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Before a quote the run is doubled and one more backslash escapes the quote itself: \"
      // becomes \\\" (one backslash in, three out).
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  // A run at the end stands before the closing quote, so it is doubled too: `a b\` becomes `"a
  // b\\"`.
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::string UpperName(const std::string& entry) {
  // The search starts at position 1 because Windows keeps entries such as "=C:=C:\work", whose
  // name itself begins with '='.
  std::string name = entry.substr(0, entry.find('=', 1));
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// This process's environment with the extra entries added or replaced
// (names compared without case, as Windows does), as an environment block.
std::string EnvironmentBlock(const std::vector<std::string>& extra) {
  std::vector<std::string> entries;
  if (char* block = ::GetEnvironmentStringsA()) {
    // The system's block is a row of NUL-terminated strings closed by an empty one, so the step is
    // the length plus one.
    for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) {
      entries.emplace_back(entry);
    }
    ::FreeEnvironmentStringsA(block);
  }
  for (const std::string& add : extra) {
    const std::string name = UpperName(add);
    // Earlier entries of the same name go first, so "path=x" replaces "Path=y", and of two extra
    // entries with one name the later wins.
    std::erase_if(entries, [&](const std::string& e) { return UpperName(e) == name; });
    entries.push_back(add);
  }
  std::string result;
  for (const std::string& entry : entries) {
    result += entry;
    result += '\0';
  }
  // One more NUL after the last entry's own marks the end of the block.
  result += '\0';
  return result;
}

// ReadFile fails once the pipe is empty and its last write handle is closed, which ends the loop
// like an end of file.
void ReadAll(HANDLE pipe, std::string& sink) {
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) sink.append(buffer, got);
}

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workDir,
                         const std::vector<std::string>& extraEnvironment) {
  // Handles made with this are inheritable, as the child's standard handles must be. The read ends
  // are taken out of inheritance again below, since the child has no use for them.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (!::CreatePipe(&outRead, &outWrite, &inherit, 0) ||
      !::CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE null = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);

  // The program name is quoted as the first word, because the child's runtime takes argv[0] from
  // the command line.
  std::string commandLine = QuoteArgument(program);
  for (const std::string& arg : args) commandLine += " " + QuoteArgument(arg);
  std::string environment = EnvironmentBlock(extraEnvironment);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process{};
  // Inheritance is switched on (TRUE) so that the three standard handles reach the child. The
  // command line is passed as a writable buffer, which is why data() of a non-const string is
  // used.
  const BOOL started = ::CreateProcessA(
      program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, environment.data(),
      workDir.empty() ? nullptr : workDir.c_str(), &startup, &process);
  ::CloseHandle(outWrite);
  ::CloseHandle(errWrite);
  if (null != INVALID_HANDLE_VALUE) ::CloseHandle(null);

  // This process's write ends are closed by now. Were they still open, ReadAll would wait forever
  // after the child had ended.
  ProgramResult result;
  if (!started) {
    ::CloseHandle(outRead);
    ::CloseHandle(errRead);
    // A program that cannot be started is reported as 127 and not by an exception, matching a
    // failed execv on POSIX. An unusable workDir ends up here as well.
    result.exitCode = 127;
    return result;
  }
  // The second thread drains stderr while this one drains stdout, so the child cannot block on one
  // full pipe while the other is being waited for. The threads fill different strings, and the
  // join comes before the result is used.
  std::thread errors([&] { ReadAll(errRead, result.errors); });
  ReadAll(outRead, result.output);
  errors.join();
  ::CloseHandle(outRead);
  ::CloseHandle(errRead);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  // Codes above 0x7FFFFFFF turn negative: an access violation, 0xC0000005, is seen as -1073741819.
  result.exitCode = static_cast<int>(code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return result;
}

// Through the C runtime, which keeps getenv's copy and the system's
// environment block in step.
void SetVariable(const std::string& name, const std::string& value) {
  ::_putenv_s(name.c_str(), value.c_str());
}

void UnsetVariable(const std::string& name) { ::_putenv_s(name.c_str(), ""); }

// Microsoft's localtime_s takes the destination first, the reverse of the C standard's function of
// that name.
std::tm LocalTime(std::time_t t) {
  std::tm local{};
  ::localtime_s(&local, &t);
  return local;
}

ScratchDirectory::ScratchDirectory() {
  // Shared by the objects of this process, so that two directories created within the same clock
  // tick still get different numbers.
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Short names: a tosser's record files give a base path 80 bytes at most.
    char name[16];
    // "qm" and eight hex digits make ten characters, which fit the buffer with their NUL.
    std::snprintf(name, sizeof name, "qm%08lx",
                  static_cast<unsigned long>(::GetCurrentProcessId() * 2654435761u +
                                             ::GetTickCount() + counter++ * 40503u));
    const std::string candidate = (temp / name).string();
    // The call fails when the name already exists, so success means this object created the
    // directory and may delete it later. Otherwise the next attempt tries a new number.
    if (::CreateDirectoryA(candidate.c_str(), nullptr)) {
      path_ = candidate + "/";
      return;
    }
  }
  throw std::runtime_error("no scratch directory");
}

}  // namespace qm::testing
