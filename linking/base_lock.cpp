// base_lock.cpp -- the lock-with-wait loop of every base format.
#include "linking/base_lock.h"

#include <thread>

namespace qm {
namespace {

constexpr auto kLockRetryInterval = std::chrono::milliseconds(100);
constexpr int64_t kLockOffset = 0;
constexpr int64_t kLockLength = 1;

}  // namespace

bool AcquireBaseLock(BufferedFile& file, std::chrono::milliseconds patience) {
  return AcquireBaseLock(file, patience, kLockOffset);
}

void ReleaseBaseLock(BufferedFile& file) { ReleaseBaseLock(file, kLockOffset); }

// The first attempt comes before any look at the clock, so zero patience still tries once. The
// sleep is not cut to the time left, so a failing wait can outlast patience by about one interval.
bool AcquireBaseLock(BufferedFile& file, std::chrono::milliseconds patience, int64_t offset) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!file.LockRange(offset, kLockLength)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kLockRetryInterval);
  }
  file.Fill();
  return true;
}

void ReleaseBaseLock(BufferedFile& file, int64_t offset) {
  // Flushed while the lock is still held, so that the next holder cannot read the bytes from
  // before these writes.
  file.Flush();
  file.UnlockRange(offset, kLockLength);
}

}  // namespace qm
