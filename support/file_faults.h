// file_faults.h -- failures on demand in the platform file layer, for tests:
// the N-th open, read, write, size query, lock or close fails with a chosen
// system error, or a read or write moves only some of its bytes. Every
// function of the layer asks TakeFileFault first; nothing is asked while no
// plan is installed, so the program itself pays one well-predicted branch
// per call. Not for use from more than one thread.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/file_system.h"

namespace qm::fs {

// The kinds of calls the layer counts. There is no seek of its own: reads
// and writes carry their positions.
enum class FileOp : uint8_t { kOpen, kRead, kWrite, kSize, kLock, kClose };
inline constexpr size_t kFileOpKinds = 6;

struct FileFault {
  FileOp op = FileOp::kWrite;
  int64_t nth = 1;          // the call of that kind that fails, counted from 1 at installing
  int error = EIO;          // the system error number it fails with
  // Reads: the call returns this many bytes (as at the end of the file)
  // instead of failing. Writes: this many bytes reach the file before the
  // call fails. Negative: none of that.
  int64_t shortCount = -1;
  bool persistent = false;  // every later call of that kind fails the same way
};

// Installs a plan for the lifetime of the object (plans do not nest): from
// here on the layer counts its calls per kind, and the calls the faults
// name fail as they say.
class ScopedFileFaults {
 public:
  explicit ScopedFileFaults(std::vector<FileFault> faults = {});
  ~ScopedFileFaults();
  ScopedFileFaults(const ScopedFileFaults&) = delete;
  ScopedFileFaults& operator=(const ScopedFileFaults&) = delete;

  // Calls of a kind seen so far, and calls that failed (any kind).
  int64_t Calls(FileOp op) const;
  int64_t Failed() const;
};

namespace detail {
extern bool g_fileFaultsArmed;
}

// True while a plan is installed.
inline bool FileFaultsArmed() { return detail::g_fileFaultsArmed; }

// Counts a call of the layer; the fault it meets (errno set to its error),
// or null when it goes through.
const FileFault* TakeFileFault(FileOp op);

// The hook at the top of each function of the layer.
inline const FileFault* ArmedFault(FileOp op) {
  return FileFaultsArmed() ? TakeFileFault(op) : nullptr;
}

// What a read or write that met its fault does: with a short count the call
// itself (`read`, `write`) is made for that many bytes, uncounted, and a
// write still fails; without one it fails at once.
using ReadCall = int64_t (*)(Handle, void*, size_t, int64_t);
using WriteCall = bool (*)(Handle, const void*, size_t, int64_t);
int64_t FaultedRead(const FileFault& fault, ReadCall read, Handle handle, void* dest, size_t count,
                    int64_t offset);
bool FaultedWrite(const FileFault& fault, WriteCall write, Handle handle, const void* src,
                  size_t count, int64_t offset);

}  // namespace qm::fs
