// jam_lock.cpp -- the JAM base's write lock: an exclusive lock on byte 0 of
// the header file, the convention JAM writers share on this platform.
#include <chrono>
#include <thread>

#include "linking/jam_linker.h"
#include "support/endian.h"

namespace qm {
namespace {

constexpr auto kLockRetryInterval = std::chrono::milliseconds(100);
constexpr int64_t kLockOffset = 0;
constexpr int64_t kLockLength = 1;

}  // namespace

bool AcquireJamLock(JamBase& base, BufferedFile& file) {
  if (base.locked) return true;
  const auto deadline = std::chrono::steady_clock::now() + base.context.lockPatience;
  while (!file.LockRange(kLockOffset, kLockLength)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kLockRetryInterval);
  }
  base.locked = true;
  // What the window holds was read before the lock: read it again.
  file.Fill();
  return true;
}

void ReleaseJamLock(JamBase& base, BufferedFile& file) {
  if (!base.locked) return;
  if (base.modified) {
    uint8_t counter[4];
    file.Seek(kFromStart, static_cast<int64_t>(kJamBaseModCounterOffset));
    if (file.Read(counter, 4) == 4) {
      PutU32LE(counter, GetU32LE(counter) + 1);
      file.Seek(kFromStart, static_cast<int64_t>(kJamBaseModCounterOffset));
      file.Write(counter, 4);
    }
    base.modified = false;
  }
  file.Flush();
  file.UnlockRange(kLockOffset, kLockLength);
  base.locked = false;
}

}  // namespace qm
