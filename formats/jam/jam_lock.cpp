// jam_lock.cpp -- the JAM base's write lock (the engine's lock on byte 0 of
// the header file), the raise of ModCounter before a run's first write, and
// the way a header is written back.
#include "formats/jam/jam_linker.h"
#include "linking/base_lock.h"
#include "support/endian.h"

namespace qm {

bool AcquireJamLock(JamBase& base, BufferedFile& file) {
  if (base.locked) return true;
  if (!AcquireBaseLock(file, base.context.lockPatience)) return false;
  base.locked = true;
  return true;
}

// ModCounter is raised and handed to the system before the first header of
// the run is written (the engine calls this once, before that write): a run
// that dies after that point (a failed write, a kill) leaves the links it
// wrote announced, and the rerun, which finds nothing to write, need not
// raise it.
void RaiseJamModCounter(BufferedFile& file) {
  uint8_t counter[4];
  file.Seek(kFromStart, static_cast<int64_t>(kJamBaseModCounterOffset));
  if (file.Read(counter, 4) == 4) {
    PutU32LE(counter, GetU32LE(counter) + 1);
    file.Seek(kFromStart, static_cast<int64_t>(kJamBaseModCounterOffset));
    file.Write(counter, 4);
    file.Flush();
  }
}

void WriteJamHeaderBack(BufferedFile& file, int64_t offset,
                        const uint8_t (&bytes)[kJamFixedHeaderSize]) {
  file.Seek(kFromStart, offset);
  file.Write(bytes, kJamFixedHeaderSize);
}

void ReleaseJamLock(JamBase& base, BufferedFile& file) {
  if (!base.locked) return;
  ReleaseBaseLock(file);
  base.locked = false;
}

}  // namespace qm
