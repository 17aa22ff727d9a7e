// file_faults.cpp -- the installed fault plan of the platform file layer and
// its call counters.
#include "support/file_faults.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qm::fs {

namespace detail {
bool g_fileFaultsArmed = false;
}

namespace {

struct Plan {
  std::vector<FileFault> faults;
  std::array<int64_t, kFileOpKinds> calls{};
  int64_t failed = 0;
  bool passing = false;  // a faulted call makes its short transfer
};

Plan g_plan;

}  // namespace

// The plan is replaced as a whole, so call counts start from zero, and it is armed only once it is
// complete.
ScopedFileFaults::ScopedFileFaults(std::vector<FileFault> faults) {
  g_plan = Plan{};
  g_plan.faults = std::move(faults);
  detail::g_fileFaultsArmed = true;
}

ScopedFileFaults::~ScopedFileFaults() {
  detail::g_fileFaultsArmed = false;
  g_plan = Plan{};
}

int64_t ScopedFileFaults::Calls(FileOp op) const { return g_plan.calls[static_cast<size_t>(op)]; }

int64_t ScopedFileFaults::Failed() const { return g_plan.failed; }

// The first matching fault in the list wins. With nth 2, call 2 fails and call 3 goes through; if
// persistent, call 3 fails too. The pointer leads into the plan and holds only while that plan is
// installed.
const FileFault* TakeFileFault(FileOp op) {
  if (g_plan.passing) return nullptr;
  const int64_t call = ++g_plan.calls[static_cast<size_t>(op)];
  for (const FileFault& fault : g_plan.faults) {
    if (fault.op != op) continue;
    if (call == fault.nth || (fault.persistent && call > fault.nth)) {
      ++g_plan.failed;
      errno = fault.error;
      return &fault;
    }
  }
  return nullptr;
}

int64_t FaultedRead(const FileFault& fault, ReadCall read, Handle handle, void* dest, size_t count,
                    int64_t offset) {
  if (fault.shortCount < 0) return -1;
  // The call made here enters the layer's hook again. The flag lets it through uncounted; without
  // it, a persistent fault would be met again and again without end.
  g_plan.passing = true;
  const int64_t got =
      read(handle, dest, std::min(count, static_cast<size_t>(fault.shortCount)), offset);
  g_plan.passing = false;
  return got;
}

bool FaultedWrite(const FileFault& fault, WriteCall write, Handle handle, const void* src,
                  size_t count, int64_t offset) {
  if (fault.shortCount > 0) {
    g_plan.passing = true;
    (void)write(handle, src, std::min(count, static_cast<size_t>(fault.shortCount)), offset);
    g_plan.passing = false;
  }
  // The partial write may have changed errno since TakeFileFault set it.
  errno = fault.error;
  return false;
}

}  // namespace qm::fs
