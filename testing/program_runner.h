// program_runner.h -- runs a built program (normally quillmar) in a scratch
// directory and captures what it printed and its exit code; scratch
// directories that clean up after themselves. For end-to-end tests.
#pragma once

#include <functional>
#include <ctime>
#include <string>
#include <vector>

namespace qm::testing {

struct ProgramResult {
  int exitCode = -1;   // the exit code; 128 + signal number when killed
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Runs program with args (argv[1]...) in workDir, standard input from
// /dev/null. extraEnvironment holds "NAME=value" entries set for the child.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workDir,
                         const std::vector<std::string>& extraEnvironment = {});

// The words to put before a program's path to start it: the emulator (with
// its arguments) when this test runs under qemu-user and the program is
// built for the same machine, else none.
std::vector<std::string> EmulatorFor(const std::string& program);

// As RunProgram; while the program runs, `killNow` (when not empty) is asked
// every few microseconds, and the program gets SIGKILL the first time it
// answers true (its exit code is then 128 + 9).
ProgramResult RunProgramKilled(const std::string& program, const std::vector<std::string>& args,
                               const std::string& workDir, const std::function<bool()>& killNow,
                               const std::vector<std::string>& extraEnvironment = {});

#ifdef QM_BINARY_DIR
// The quillmar built beside the test binaries.
inline std::string QuillmarBinary() { return std::string(QM_BINARY_DIR) + "/quillmar" QM_EXE_SUFFIX; }
inline ProgramResult RunQuillmar(const std::vector<std::string>& args, const std::string& workDir,
                                 const std::vector<std::string>& extraEnvironment = {}) {
  return RunProgram(QuillmarBinary(), args, workDir, extraEnvironment);
}
#endif

// Sets or removes a variable of this process's environment (for the
// program's own environment lookups and for the programs it runs).
void SetVariable(const std::string& name, const std::string& value);
void UnsetVariable(const std::string& name);
// The local calendar time of t.
std::tm LocalTime(std::time_t t);

// A fresh, empty directory under the system's temporary directory, removed
// with everything in it when the object goes.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // The directory, with a trailing "/".
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + name; }
  // Writes bytes to Path() + name (subdirectories are created); false on failure.
  bool WriteFile(const std::string& name, const std::string& bytes) const;
  // The file's bytes; empty when it does not exist.
  std::string ReadFile(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace qm::testing
