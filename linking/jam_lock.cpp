// jam_lock.cpp -- the JAM base's write lock (an exclusive lock on byte 0 of
// the header file, the convention JAM writers share on this platform) and the
// one way a header is written back: ModCounter first, once per run.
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

// ModCounter is raised and handed to the system before the first header of
// the run is written: a run that dies after that point (a failed write, a
// kill) leaves the links it wrote announced, and the rerun, which finds
// nothing to write, need not raise it.
void WriteJamHeaderBack(JamBase& base, BufferedFile& file, int64_t offset,
                        const uint8_t (&bytes)[kJamFixedHeaderSize]) {
  if (!base.modified) {
    uint8_t counter[4];
    file.Seek(kFromStart, static_cast<int64_t>(kJamBaseModCounterOffset));
    if (file.Read(counter, 4) == 4) {
      PutU32LE(counter, GetU32LE(counter) + 1);
      file.Seek(kFromStart, static_cast<int64_t>(kJamBaseModCounterOffset));
      file.Write(counter, 4);
      file.Flush();
    }
    base.modified = true;
  }
  file.Seek(kFromStart, offset);
  file.Write(bytes, kJamFixedHeaderSize);
}

void ReleaseJamLock(JamBase& base, BufferedFile& file) {
  if (!base.locked) return;
  file.Flush();
  file.UnlockRange(kLockOffset, kLockLength);
  base.locked = false;
}

}  // namespace qm
