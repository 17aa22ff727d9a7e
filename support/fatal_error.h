// fatal_error.h -- the one exception of the fatal path: an I/O error on a file
// that is already open, exhausted memory or an internal error. main() catches
// it, writes the run-time error report and exits with `code`.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace qm {

// Run-time error numbers; the exit code of a fatal end equals the number.
constexpr int kReadFault = 100;
constexpr int kWriteFault = 101;
constexpr int kSeekFault = 102;
constexpr int kFileNotOpen = 103;
constexpr int kOutOfMemory = 203;
constexpr int kInternalError = 204;

struct FatalError : std::exception {
  int code = kInternalError;
  std::string detail;  // for diagnostics only (file name, system message)

  FatalError(int errorCode, std::string text) : code(errorCode), detail(std::move(text)) {}
  const char* what() const noexcept override { return detail.c_str(); }
};

}  // namespace qm
